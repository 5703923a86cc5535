#!/usr/bin/env bash
# Makes NEW the project's version everywhere it is written, and checks that
# no tracked file names the old one but NEWS.md's history:
#
#     scripts/bump-version.sh NEW      edits, then checks
#     scripts/bump-version.sh --check  checks that every place names the version
#
# The places: CMakeLists.txt's project(), which the build takes the version
# from; the distributions' recipes under tests/distros/; README.md's and
# HACKING.md's package names and folders; and a new entry at the top of
# NEWS.md, dated today (UTC), to be written before the release, with the RPM
# recipe's %changelog made again from it.
set -euo pipefail
cd "$(dirname "$0")/.."

version_pattern='[0-9]+\.[0-9]+\.[0-9]+'
current=$(sed -nE "s/^  VERSION ($version_pattern)\$/\1/p" CMakeLists.txt)
[ -n "$current" ] || { echo "bump-version.sh: CMakeLists.txt's project() gives no VERSION" >&2; exit 1; }

# Every place, a line a place: the file and the pattern of the version in it,
# whose first group is the version.
places() {
  printf '%s\n' \
    "CMakeLists.txt|^  VERSION ($version_pattern)\$" \
    "tests/distros/arch/PKGBUILD|^pkgver=($version_pattern)\$" \
    "tests/distros/fedora/countloop.rpm-recipe|^Version: +($version_pattern)\$" \
    "NEWS.md|^## ($version_pattern) \\(" \
    "README.md|countloop[-_]($version_pattern)" \
    "HACKING.md|countloop[-_]($version_pattern)" \
    "HACKING.md|/($version_pattern)/?\$"
}

check() {
  local wanted=$1 failed=0 file pattern found
  while IFS='|' read -r file pattern; do
    if [ "$file" = NEWS.md ]; then
      found=$(grep -oE "$pattern" "$file" | head -n 1 | grep -oE "$version_pattern")
    else
      found=$(grep -oE "$pattern" "$file" | grep -oE "$version_pattern" | sort -u)
    fi
    if [ "$found" != "$wanted" ]; then
      echo "bump-version.sh: $file names version ${found:-none} where $wanted belongs" >&2
      failed=1
    fi
  done < <(places)
  return $failed
}

if [ "${1:-}" = --check ] && [ $# -eq 1 ]; then
  check "$current" && echo "every place names version $current"
  exit
fi
if [ $# -ne 1 ] || ! [[ $1 =~ ^$version_pattern$ ]]; then
  echo "usage: scripts/bump-version.sh NEW | --check   (NEW as 1.2.3)" >&2
  exit 2
fi
new=$1
[ "$new" != "$current" ] || { echo "bump-version.sh: the version is $new already" >&2; exit 1; }
old=${current//./\\.}
sed -E -i "s/^  VERSION $old\$/  VERSION $new/" CMakeLists.txt
sed -E -i "s/^pkgver=$old\$/pkgver=$new/" tests/distros/arch/PKGBUILD
sed -E -i "s/^(Version: +)$old\$/\1$new/" tests/distros/fedora/countloop.rpm-recipe
sed -E -i "s/countloop([-_])$old/countloop\1$new/g" README.md HACKING.md
sed -E -i "s#/$old(/?)\$#/$new\1#; s#/$old/#/$new/#g" HACKING.md
today=$(date -u +%Y-%m-%d)
awk -v entry="## $new ($today)" -v item="- Version $new." \
  '!done && /^## / { print entry; print ""; print item; print ""; done = 1 } { print }' \
  NEWS.md > NEWS.md.new && mv NEWS.md.new NEWS.md

# The RPM recipe's %changelog is NEWS.md's, in RPM's words, so it is made
# again from it.
recipe=tests/distros/fedora/countloop.rpm-recipe
contact=$(sed -nE 's/^set\(COUNTLOOP_CONTACT "(.*)"\)$/\1/p' CMakeLists.txt)
made=$(mktemp -d)
trap 'rm -rf "$made"' EXIT
cmake -DSTYLE=rpm -DSOURCE_DIR=. "-DMAINTAINER=$contact" -DREVISION=1 "-DOUT_DIR=$made" \
  -P tests/distros/packaging_files.cmake
sed -n '1,/^%changelog$/p' "$recipe" > "$made/recipe"
cat "$made/changelog" >> "$made/recipe"
cat "$made/recipe" > "$recipe"

check "$new"
# Nothing tracked names the old version any more, but NEWS.md's history and
# the recipe's %changelog, which is made from it, and the README's pictures
# of the installer, which only a run of its pages makes again.
history=$(grep -n '^%changelog$' "$recipe" | cut -d: -f1)
if left=$(git grep -n -F "$current" -- ':!NEWS.md' ':!doc/installer-*.png' 2>/dev/null |
  awk -F: -v recipe="$recipe" -v from="$history" '!($1 == recipe && $2 > from)' | grep .); then
  echo "bump-version.sh: still naming $current:" >&2
  echo "$left" >&2
  exit 1
fi
echo "version $current is now $new; write its entry in NEWS.md, and remake the installer's"
echo "pictures under Wine: python3 -m scripts.make_screenshots installer"
