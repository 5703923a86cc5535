#!/usr/bin/env bash
# Follows README.md and HACKING.md as their readers would: in a fresh clone
# of this checkout's last commit, runs every command block as written, the
# packages' users' blocks among the packages and cmd's under Wine, and fails
# naming the document and line of any that fails or prints other than what
# the text shows (scripts/run_docs.py has the rules).
set -euo pipefail
source "$(dirname "$0")/need-checkout.sh" "the documents are followed in a fresh clone of it"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
git clone --quiet "$root" "$scratch/countloop"
cd "$scratch/countloop"
python3 -m scripts.run_docs . "$@"
