#!/usr/bin/env bash
# Instructions that foliocli executes on cases of bench/run.sh, and that the
# document class (bench/document_split) executes on cases of
# bench/document_bench.sh, counted by callgrind: an exact measure on a
# machine busy with other work, for comparing two builds (a change that
# costs 1% shows as 1%).
#
#   bash bench/instructions.sh [--cli PATH] [--doc PATH] [--only REGEX] [--tag NAME]
#
# Cases (inputs shared with bench/run.sh in ${TMPDIR:-/tmp}/folio-bench/in:
# the Debian manuals rewritten with `qpdf --object-streams=disable`, the
# TeX-shaped file made by make_pdf --tex):
#   merge-real-15   foliocli -MER of the 15 manuals of r-doc-pdf, octave-doc
#                   and gnuplot-doc (7,042 pages)
#   split-octave    foliocli -SPE of octave.pdf (1,158 files)
#   split-refman    foliocli -SPE of refman.pdf (2,415 files)
#   split-tex-2000  foliocli -SPE of a 2,000-page TeX-shaped file
#   merge-tex-16    foliocli -MER of 16 TeX-shaped files (8,800 pages)
# and with --doc, document_split on
#   doc-split-plain-1000, doc-split-tex-500, doc-split-octave (as installed),
#   doc-split-gnutls-aes128, doc-split-refman-classic, doc-merge-tex-16
# (the inputs of bench/document_bench.sh).
# One run each; the counts ("Ir" of the whole process) are printed as a
# table and kept in ${TMPDIR:-/tmp}/folio-bench/instructions[-TAG].tsv; runs
# with different tags may go at once, on cores of their own.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
cli="" doc="" only="" tag=""
while [ $# -gt 0 ]; do
  case $1 in
    --cli) cli=$2; shift ;;
    --doc) doc=$2; shift ;;
    --only) only=$2; shift ;;
    --tag) tag=$2; shift ;;
    *) echo "usage: bash bench/instructions.sh [--cli PATH] [--doc PATH] [--only REGEX] [--tag NAME]" >&2; exit 2 ;;
  esac
  shift
done
[ -n "$cli$doc" ] || { echo "instructions: --cli PATH (foliocli) or --doc PATH (document_split) is needed" >&2; exit 2; }
for b in $cli $doc; do [ -x "$b" ] || { echo "instructions: $b is not a program" >&2; exit 2; }; done
command -v valgrind >/dev/null 2>&1 || { echo "instructions: valgrind is missing" >&2; exit 1; }
[ -z "$cli" ] || cli=$(realpath "$cli")
[ -z "$doc" ] || doc=$(realpath "$doc")

work=${TMPDIR:-/tmp}/folio-bench
icount=$work/icount${tag:+-$tag}
mkdir -p "$work/in" "$icount"
build=$root/build-bench
[ -f "$build/build.ninja" ] ||
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLIO_TESTS=OFF >/dev/null
cmake --build "$build" -j3 --target make_pdf >/dev/null
make_pdf=$build/bench/make_pdf
want() { [ -z "$only" ] || grep -qE "$only" <<<"$1"; }
# The same inputs as bench/run.sh makes (the same names, so either script
# reuses the other's).
real() {
  local out=$work/in/real-$(basename "$1")
  [ -s "$out" ] || qpdf --object-streams=disable "$1" "$out"
  echo "$out"
}
gen() { [ -s "$1" ] && ! [ "$make_pdf" -nt "$1" ] || "$make_pdf" "${@:2}" >/dev/null; }

results=$work/instructions${tag:+-$tag}.tsv
printf 'case\tinstructions\n' >"$results"
count() {  # case, program, arguments...
  local c=$1 out=$icount/out
  shift
  rm -rf "$out" "$icount/cg.out"
  mkdir -p "$out"
  valgrind --tool=callgrind --callgrind-out-file="$icount/cg.out" "$@" >/dev/null 2>"$icount/vg.log" ||
    { echo "instructions: $c failed (see $icount/vg.log)" >&2; return; }
  local ir
  ir=$(grep -m1 '^summary:' "$icount/cg.out" | awk '{print $2}')
  printf '%s\t%s\n' "$c" "$ir" >>"$results"
  echo "instructions: $c: $ir" >&2
  rm -rf "$out"
}

merge_tex_16() {
  tex16=()
  for i in $(seq 1 16); do
    p=$((250 + (i - 1) * 40))
    f=$work/in/tex-m$i-$p.pdf
    gen "$f" --tex "$f" "$p" $((100 + i))
    tex16+=("$f")
  done
}
if [ -n "$cli" ] && want merge-real-15; then
  args=()
  for f in /usr/share/R/doc/manual/R-FAQ.pdf /usr/share/R/doc/manual/R-admin.pdf \
           /usr/share/R/doc/manual/R-data.pdf /usr/share/R/doc/manual/R-exts.pdf \
           /usr/share/R/doc/manual/R-intro.pdf /usr/share/R/doc/manual/R-ints.pdf \
           /usr/share/R/doc/manual/R-lang.pdf /usr/share/R/doc/manual/fullrefman.pdf \
           /usr/share/R/doc/manual/refman.pdf /usr/share/doc/gnuplot/gnuplot.pdf \
           /usr/share/doc/octave/liboctave.pdf /usr/share/doc/octave/octave.pdf \
           /usr/share/doc/octave/refcard-a4.pdf /usr/share/doc/octave/refcard-legal.pdf \
           /usr/share/doc/octave/refcard-letter.pdf; do
    [ -f "$f" ] && args+=(-I "$(real "$f")")
  done
  count merge-real-15 "$cli" -MER "${args[@]}" -O "$icount/out/m.pdf"
fi
if [ -n "$cli" ]; then
  want split-octave && [ -f /usr/share/doc/octave/octave.pdf ] &&
    count split-octave "$cli" -SPE "$(real /usr/share/doc/octave/octave.pdf)" "$icount/out/p"
  want split-refman && [ -f /usr/share/R/doc/manual/refman.pdf ] &&
    count split-refman "$cli" -SPE "$(real /usr/share/R/doc/manual/refman.pdf)" "$icount/out/p"
  if want split-tex-2000; then
    gen "$work/in/tex-2000.pdf" --tex "$work/in/tex-2000.pdf" 2000 1
    count split-tex-2000 "$cli" -SPE "$work/in/tex-2000.pdf" "$icount/out/p"
  fi
  if want merge-tex-16; then
    merge_tex_16
    args=()
    for f in "${tex16[@]}"; do args+=(-I "$f"); done
    count merge-tex-16 "$cli" -MER "${args[@]}" -O "$icount/out/m.pdf"
  fi
fi
if [ -n "$doc" ]; then
  if want doc-split-plain-1000; then
    gen "$work/in/plain-1000.pdf" "$work/in/plain-1000.pdf" 1000 Page
    count doc-split-plain-1000 "$doc" split "$work/in/plain-1000.pdf" "$icount/out"
  fi
  if want doc-split-tex-500; then
    gen "$work/in/tex-500.pdf" --tex "$work/in/tex-500.pdf" 500 1
    count doc-split-tex-500 "$doc" split "$work/in/tex-500.pdf" "$icount/out"
  fi
  want doc-split-octave && [ -f /usr/share/doc/octave/octave.pdf ] &&
    count doc-split-octave "$doc" split /usr/share/doc/octave/octave.pdf "$icount/out"
  if want doc-split-gnutls-aes128 && [ -f /usr/share/doc/gnutls-doc/gnutls.pdf ]; then
    aes=$work/in/gnutls-aes128.pdf
    [ -s "$aes" ] || qpdf --encrypt "" "" 128 --use-aes=y -- /usr/share/doc/gnutls-doc/gnutls.pdf "$aes"
    count doc-split-gnutls-aes128 "$doc" split "$aes" "$icount/out"
  fi
  want doc-split-refman-classic && [ -f /usr/share/R/doc/manual/refman.pdf ] &&
    count doc-split-refman-classic "$doc" split "$(real /usr/share/R/doc/manual/refman.pdf)" "$icount/out"
  if want doc-merge-tex-16; then
    merge_tex_16
    count doc-merge-tex-16 "$doc" merge "$icount/out/m.pdf" "${tex16[@]}"
  fi
fi
python3 - "$results" <<'EOF'
import csv, sys
print("| case | instructions |")
print("|---|---|")
for r in csv.DictReader(open(sys.argv[1]), delimiter="\t"):
    print("| %s | {:,} |".replace("{:,}", "{:,}".format(int(r["instructions"]))) % r["case"])
EOF
