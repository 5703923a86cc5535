# Sourced by the scripts that need a git checkout of countloop, with why as
# its argument: goes to the top of the tree the script is in and sets root,
# or exits 2 saying why where that is not the top of a checkout, as in a
# source release or an unpacked copy.
cd "$(dirname "$0")/.."
root=$(pwd -P)
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" != "$root" ]; then
    echo "$(basename "$0"): needs a git checkout of countloop, since $1; $root is not one" >&2
    exit 2
fi
