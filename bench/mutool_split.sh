#!/usr/bin/env bash
# One file per page with mutool.  `mutool run` with mutool_split.js opens the
# source once and writes every page; a mutool without JavaScript falls back to
# one `mutool merge` run per page, as a user would script it (much slower).
#   bash bench/mutool_split.sh SOURCE PAGES OUTDIR
set -eu
src=$1 pages=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
if mutool run "$here/mutool_split.js" "$src" "$out"; then
  exit 0
fi
echo "mutool_split: mutool run failed, one mutool merge per page" >&2
for i in $(seq 1 "$pages"); do
  mutool merge -o "$out/p-$i.pdf" "$src" "$i"
done
