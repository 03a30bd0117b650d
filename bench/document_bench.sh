#!/usr/bin/env bash
# Split per page and merge through the document class (bench/document_split)
# against qpdf and mutool, on the cases of the console bench (bench/run.sh):
# generated plain and TeX-shaped files, the Debian manuals octave.pdf and
# refman.pdf as installed (object streams and all: the document class reads
# them as they are), and a merge of 16 generated files.
#
#   bash bench/document_bench.sh [--only REGEX]   (GNU time and mutool: bash scripts/bench-deps.sh)
#
# Also gnutls.pdf (gnutls-doc) and an AES-128 copy of it, and
# auto-multiple-choice.ja.pdf (auto-multiple-choice-doc-pdf: large embedded
# CJK fonts), and refman.pdf rewritten without object streams.
#
#   bash bench/document_bench.sh [--only REGEX] [--runs N] [--doc PATH] [--no-peers]
#
# Per case and tool: the best of N runs (default 1) of wall seconds and of
# CPU seconds (user + system: on a machine busy with other work the CPU time
# is the steadier measure), the peak RSS (GNU time), after `sync`, with
# inputs in the page cache, and the output bytes.  --doc times another
# document_split binary (for before/after).  Inputs are shared with
# bench/run.sh in ${TMPDIR:-/tmp}/folio-bench/in; the table is printed at
# the end and kept in ${TMPDIR:-/tmp}/folio-bench/document.tsv.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
only="" runs=1 doc="" peers=1
while [ $# -gt 0 ]; do
  case $1 in
    --only) only=$2; shift ;;
    --runs) runs=$2; shift ;;
    --doc) doc=$2; shift ;;
    --no-peers) peers=0 ;;
    *) echo "usage: bash bench/document_bench.sh [--only REGEX] [--runs N] [--doc PATH] [--no-peers]" >&2; exit 2 ;;
  esac
  shift
done

work=${TMPDIR:-/tmp}/folio-bench
mkdir -p "$work/in" "$work/dout"
build=$root/build-bench
[ -f "$build/build.ninja" ] ||
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLIO_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target make_pdf document_split >/dev/null
make_pdf=$build/bench/make_pdf
docsplit=${doc:-$build/bench/document_split}

gen() { [ -s "$1" ] || "$make_pdf" "${@:2}" >/dev/null; }
want() { [ -z "$only" ] || echo "$1" | grep -Eq "$only"; }
results=$work/document.tsv
printf "case\ttool\tseconds\tcpu_seconds\tpeak_kb\toutput_bytes\n" >"$results"

timed() {  # case tool outdir command...
  local c=$1 t=$2 o=$3
  shift 3
  local tf best_w="" best_c="" kb=- i
  tf=$(mktemp)
  for i in $(seq 1 "$runs"); do
    rm -rf "$o" && mkdir -p "$o"
    sync
    if /usr/bin/time -f "%e %U %S %M" -o "$tf" "$@" >/dev/null 2>&1; then
      read -r secs user sys kb <"$tf"
      best_w=$(python3 -c "import sys; a=sys.argv[1]; print(min(float(a), float(sys.argv[2])) if a else sys.argv[2])" "$best_w" "$secs")
      best_c=$(python3 -c "import sys; a=sys.argv[1]; c=float(sys.argv[2])+float(sys.argv[3]); print('%.2f' % (min(float(a), c) if a else c))" "$best_c" "$user" "$sys")
    else
      best_w=fail best_c=fail
      break
    fi
  done
  rm -f "$tf"
  printf "%s\t%s\t%s\t%s\t%s\t%s\n" "$c" "$t" "$best_w" "$best_c" "$kb" "$(du -sb "$o" | cut -f1)" >>"$results"
}

split_case() {  # case source
  local c=$1 s=$2 o=$work/dout
  want "$c" || return 0
  local n
  n=$(qpdf --show-npages "$s")
  timed "$c" document "$o/doc" "$docsplit" split "$s" "$o/doc"
  if [ "$peers" = 1 ]; then
    timed "$c" qpdf "$o/qpdf" qpdf --split-pages "$s" "$o/qpdf/p.pdf"
    timed "$c" mutool "$o/mutool" bash "$root/bench/mutool_split.sh" "$s" "$n" "$o/mutool"
  fi
  echo "$c: $n pages; document class wrote $(ls "$o/doc" | wc -l) files" >&2
}

gen "$work/in/plain-1000.pdf" "$work/in/plain-1000.pdf" 1000 Page
split_case split-plain-1000 "$work/in/plain-1000.pdf"
for n in 500 2000; do
  gen "$work/in/tex-$n.pdf" --tex "$work/in/tex-$n.pdf" "$n" 1
  split_case "split-tex-$n" "$work/in/tex-$n.pdf"
done
[ -f /usr/share/doc/octave/octave.pdf ] && split_case split-octave /usr/share/doc/octave/octave.pdf
if [ -f /usr/share/R/doc/manual/refman.pdf ]; then
  split_case split-refman /usr/share/R/doc/manual/refman.pdf
  classic=$work/in/real-refman.pdf
  [ -s "$classic" ] || qpdf --object-streams=disable /usr/share/R/doc/manual/refman.pdf "$classic"
  split_case split-refman-classic "$classic"
fi
gnutls=/usr/share/doc/gnutls-doc/gnutls.pdf
if [ -f "$gnutls" ]; then
  split_case split-gnutls "$gnutls"
  aes=$work/in/gnutls-aes128.pdf
  [ -s "$aes" ] || qpdf --encrypt "" "" 128 --use-aes=y -- "$gnutls" "$aes"
  split_case split-gnutls-aes128 "$aes"
fi
amc=/usr/share/doc/auto-multiple-choice/auto-multiple-choice.ja.pdf
[ -f "$amc" ] && split_case split-amc-ja "$amc"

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
  if [ "$peers" = 1 ]; then
    timed merge-tex-16 qpdf "$o/qpdf" qpdf --empty --pages "${files[@]}" -- "$o/qpdf/m.pdf"
    timed merge-tex-16 mutool "$o/mutool" mutool merge -o "$o/mutool/m.pdf" "${files[@]}"
  fi
fi
if want merge-real; then
  files=()
  for f in /usr/share/R/doc/manual/refman.pdf /usr/share/doc/octave/octave.pdf /usr/share/doc/gnutls-doc/gnutls.pdf \
           /usr/share/doc/auto-multiple-choice/auto-multiple-choice.ja.pdf; do
    [ -f "$f" ] && files+=("$f")
  done
  if [ ${#files[@]} -gt 0 ]; then
    o=$work/dout
    timed merge-real document "$o/doc" "$docsplit" merge "$o/doc/m.pdf" "${files[@]}"
    if [ "$peers" = 1 ]; then
      timed merge-real qpdf "$o/qpdf" qpdf --empty --pages "${files[@]}" -- "$o/qpdf/m.pdf"
      timed merge-real mutool "$o/mutool" mutool merge -o "$o/mutool/m.pdf" "${files[@]}"
    fi
  fi
fi
column -t -s $'\t' "$results"
