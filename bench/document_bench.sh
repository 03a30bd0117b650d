#!/usr/bin/env bash
# Split per page and merge through the document class (bench/document_split)
# against qpdf and mutool, on the cases of the console bench (bench/run.sh):
# generated plain and TeX-shaped files, the Debian manuals octave.pdf and
# refman.pdf as installed (object streams and all: the document class reads
# them as they are), and a merge of 16 generated files.
#
#   bash bench/document_bench.sh [--only REGEX]   (GNU time and mutool: bash scripts/bench-deps.sh)
#
# Per case and tool: wall seconds and peak RSS of one run (GNU time), after
# `sync`, with inputs in the page cache, and the output bytes.  Inputs are
# shared with bench/run.sh in ${TMPDIR:-/tmp}/folio-bench/in; the table is
# printed at the end and kept in ${TMPDIR:-/tmp}/folio-bench/document.tsv.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
only=""
[ "${1:-}" = "--only" ] && only=$2

work=${TMPDIR:-/tmp}/folio-bench
mkdir -p "$work/in" "$work/dout"
build=$root/build-bench
[ -f "$build/build.ninja" ] ||
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLIO_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target make_pdf document_split >/dev/null
make_pdf=$build/bench/make_pdf
docsplit=$build/bench/document_split

gen() { [ -s "$1" ] || "$make_pdf" "${@:2}" >/dev/null; }
want() { [ -z "$only" ] || echo "$1" | grep -Eq "$only"; }
results=$work/document.tsv
printf "case\ttool\tseconds\tpeak_kb\toutput_bytes\n" >"$results"

timed() {  # case tool outdir command...
  local c=$1 t=$2 o=$3
  shift 3
  rm -rf "$o" && mkdir -p "$o"
  sync
  local tf
  tf=$(mktemp)
  if /usr/bin/time -f "%e %M" -o "$tf" "$@" >/dev/null 2>&1; then
    read -r secs kb <"$tf"
  else
    secs=fail kb=-
  fi
  rm -f "$tf"
  printf "%s\t%s\t%s\t%s\t%s\n" "$c" "$t" "$secs" "$kb" "$(du -sb "$o" | cut -f1)" >>"$results"
}

split_case() {  # case source
  local c=$1 s=$2 o=$work/dout
  want "$c" || return 0
  local n
  n=$(qpdf --show-npages "$s")
  timed "$c" document "$o/doc" "$docsplit" split "$s" "$o/doc"
  timed "$c" qpdf "$o/qpdf" qpdf --split-pages "$s" "$o/qpdf/p.pdf"
  timed "$c" mutool "$o/mutool" bash "$root/bench/mutool_split.sh" "$s" "$n" "$o/mutool"
  echo "$c: $n pages; document class wrote $(ls "$o/doc" | wc -l) files" >&2
}

gen "$work/in/plain-1000.pdf" "$work/in/plain-1000.pdf" 1000 Page
split_case split-plain-1000 "$work/in/plain-1000.pdf"
for n in 500 2000; do
  gen "$work/in/tex-$n.pdf" --tex "$work/in/tex-$n.pdf" "$n" 1
  split_case "split-tex-$n" "$work/in/tex-$n.pdf"
done
[ -f /usr/share/doc/octave/octave.pdf ] && split_case split-octave /usr/share/doc/octave/octave.pdf
[ -f /usr/share/R/doc/manual/refman.pdf ] && split_case split-refman /usr/share/R/doc/manual/refman.pdf

if want merge-tex-16; then
  files=()
  for i in $(seq 1 16); do
    p=$((250 + (i - 1) * 40))
    f=$work/in/tex-m$i-$p.pdf
    gen "$f" --tex "$f" "$p" $((100 + i))
    files+=("$f")
  done
  o=$work/dout
  timed merge-tex-16 document "$o/doc" "$docsplit" merge "$o/doc/m.pdf" "${files[@]}"
  timed merge-tex-16 qpdf "$o/qpdf" qpdf --empty --pages "${files[@]}" -- "$o/qpdf/m.pdf"
  timed merge-tex-16 mutool "$o/mutool" mutool merge -o "$o/mutool/m.pdf" "${files[@]}"
fi
column -t -s $'\t' "$results"
