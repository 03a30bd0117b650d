#!/usr/bin/env bash
# One file per page with mutool, which has no single command for it: one
# `mutool merge` run per page, as a user would script it.
#   bash bench/mutool_split.sh SOURCE PAGES OUTDIR
set -eu
src=$1 pages=$2 out=$3
for i in $(seq 1 "$pages"); do
  mutool merge -o "$out/p-$i.pdf" "$src" "$i"
done
