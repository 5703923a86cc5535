#!/usr/bin/env bash
# Follows README.md and HACKING.md as their readers would: in a fresh clone
# of this checkout's last commit, runs every command block as written, the
# packages' users' blocks among the packages and cmd's under Wine, and fails
# naming the document and line of any that fails or prints other than what
# the text shows (scripts/run_docs.py has the rules). Neither document asks
# for a path or a locale of the reader's, so the clone's path holds a space
# and is 200 characters long or more, and the commands run in the Turkish
# locale, whose dotless i has broken tools that read other tools' words;
# scripts/install-tools.sh makes it.
set -euo pipefail
source "$(dirname "$0")/need-checkout.sh" "the documents are followed in a fresh clone of it"

locale=tr_TR.UTF-8
if locale -a | grep -qix 'tr_TR\.utf-\?8'; then
    export LC_ALL=$locale
elif [[ " $* " == *" --fail-on-skip "* ]]; then
    echo "check-docs.sh: there is no $locale locale to run the commands in" >&2
    exit 1
else
    echo "check-docs.sh: there is no $locale locale, so the commands run in this one" >&2
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
clone="$scratch/My Projects/countloop-"
while [ ${#clone} -lt 200 ]; do clone+=d; done
mkdir -p "$(dirname "$clone")"
git clone --quiet "$root" "$clone"
cd "$clone"
python3 -m scripts.run_docs . "$@"
