#!/usr/bin/env bash
# Builds the help file files/Help.chm from the HTML sources in docs/help.
#
# The compiled file is committed, so neither the build nor CI needs a help compiler; run
# this after every change to docs/help and commit both. It also records a digest of the
# sources in docs/help/Help.sources.sha256, which the tests compare with the sources to
# catch a help file that was not rebuilt.
#
# Needs chmcmd, the CHM compiler of Free Pascal (Debian package fp-utils). Set CHMCMD to
# use another copy of it.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
src=$root/docs/help
out=$root/files/Help.chm
stamp_name=Help.sources.sha256
project=Tolvane.hhp
chmcmd=${CHMCMD:-chmcmd}

if ! command -v "$chmcmd" >/dev/null 2>&1; then
  cat >&2 <<EOF
make_help.sh: the help compiler '$chmcmd' was not found.
It comes with Free Pascal's utilities; on Debian install it with

    sudo apt-get install fp-utils

then run tools/make_help.sh again. files/Help.chm was left unchanged.
EOF
  exit 2
fi

# The digest of the sources: sha256sum of every file below docs/help (except the digest
# itself) in byte order of their relative paths, then the digest of that listing.
sources_digest() {
  (cd "$src" &&
    find . -type f ! -name "$stamp_name" -printf '%P\n' | LC_ALL=C sort |
    while IFS= read -r f; do sha256sum -- "$f"; done) | sha256sum | cut -d' ' -f1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$src"/. "$work"/
rm -f "$work/$stamp_name"

log=$work/chmcmd.log
if ! (cd "$work" && "$chmcmd" "$project") >"$log" 2>&1; then
  cat "$log" >&2
  echo "make_help.sh: chmcmd failed; files/Help.chm was left unchanged." >&2
  exit 1
fi
# chmcmd reports missing pages, pictures and anchors only as warnings and still writes a
# file; a help with broken links is not delivered.
if grep -E '^(Warning|Error)' "$log" >&2; then
  echo "make_help.sh: fix the problems above; files/Help.chm was left unchanged." >&2
  exit 1
fi

built=$work/Help.chm
if [ ! -s "$built" ] || [ "$(head -c 4 "$built")" != "ITSF" ]; then
  cat "$log" >&2
  echo "make_help.sh: chmcmd wrote no compiled help file; files/Help.chm was left unchanged." >&2
  exit 1
fi

# Replace the delivered file in one step, so that a failed copy never leaves half a file.
cp "$built" "$out.tmp"
mv -f "$out.tmp" "$out"
sources_digest >"$src/$stamp_name"

pages=$(find "$src" -maxdepth 1 -name '*.html' | wc -l)
echo "Wrote $out ($(stat -c %s "$out") bytes) from $pages pages."
