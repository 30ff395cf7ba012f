#!/usr/bin/env bash
# The README's first command as a new user runs it: scripts/try --screenshots, with its kept prefix,
# sample files and pictures in a throwaway folder, then the pictures that the README and the docs
# pages show are checked.
# Usage: check-try.sh
set -euo pipefail
source "$(dirname "$0")/common.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/sufima-try-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
SUFIMA_TRY_HOME=$work/home "$repo/scripts/try" --screenshots "$work/shots" >"$work/try.log" 2>&1 || {
  echo "scripts/try --screenshots failed:" >&2
  cat "$work/try.log" >&2
  exit 1
}

# Pictures made otherwise: the count mid-run by hand, the setup program's by its own script.
made_elsewhere='^(change-progress|setup.*|uninstall.*)$'
failed=0
# The READMEs name them docs/images/NAME.png, the pages in docs/ images/NAME.png.
shown=$(grep -ohE '(docs/)?images/[A-Za-z0-9_-]+\.png' "$repo/README.md" "$repo/README.ja.md" "$repo"/docs/*.md |
  sed -E 's|^(docs/)?images/||; s|\.png$||' | sort -u)
for name in $shown; do
  [[ $name =~ $made_elsewhere ]] && continue
  png=$work/shots/$name.png
  if [ ! -s "$png" ] || ! identify "$png" >/dev/null 2>&1; then
    echo "scripts/try --screenshots wrote no picture $name.png, which the README or docs/ shows" >&2
    failed=1
  fi
done
if [ $failed -ne 0 ]; then
  cat "$work/try.log" >&2
  exit 1
fi
echo "scripts/try --screenshots: $(find "$work/shots" -name '*.png' | wc -l) pictures, every one the README and docs/ show"
