#!/usr/bin/env bash
# Makes the source release from the default preset's build, building it
# first if need be, and checks it: exactly the files git tracks but the
# distributions' packaging in tests/distros, under
# countloop-VERSION/; unpacked where there is no git, it builds and passes
# every test, and the packages it makes are the same bytes as this
# checkout's.
set -euo pipefail
source "$(dirname "$0")/need-checkout.sh" "the source release is checked against its tracked files"

# cpack needs a configured tree, and the packages a built one.
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
cpack --preset default >/dev/null
cpack --preset source >/dev/null
release=build/default/$(python3 -m pylib.facts build/default source_release)
top=$(basename "$release" .tar.gz)
(cd build/default && sha256sum --check --quiet "$top.tar.gz.sha256")
# The default preset's packages, as the build names them.
mapfile -t packages < <(python3 -m pylib.facts build/default packages)

listed=$(tar --list --file="$release" | grep -v '/$' | sed "s|^$top/||" | sort)
# The distributions' packaging stays with the tests that build the release.
tracked=$(git ls-files ':!tests/distros/' | sort)
if [ "$listed" != "$tracked" ]; then
    echo "check-source-release.sh: $release does not hold exactly the tracked files:" >&2
    diff <(echo "$tracked") <(echo "$listed") >&2 || true
    exit 1
fi

away=$(mktemp -d)
trap 'rm -rf "$away"' EXIT
tar --extract --file="$release" --directory="$away"
cd "$away/$top"
if [ -e .git ]; then
    echo "check-source-release.sh: the release holds .git" >&2
    exit 1
fi
cmake --workflow --preset default
cpack --preset default | grep "every file time" | sort -u
for package in "${packages[@]}"; do
    cmp "build/default/$package" "$root/build/default/$package"
    echo "same as the checkout's: $package"
done
