#!/usr/bin/env bash
# Instructions that foliocli executes on cases of bench/run.sh, counted by
# callgrind: an exact measure on a machine busy with other work, for
# comparing two builds (a change that costs 1% shows as 1%).
#
#   bash bench/instructions.sh --cli PATH [--only REGEX] [--tag NAME]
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
# One run each; the counts ("Ir" of the whole process) are printed as a
# table and kept in ${TMPDIR:-/tmp}/folio-bench/instructions[-TAG].tsv.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
cli="" only="" tag=""
while [ $# -gt 0 ]; do
  case $1 in
    --cli) cli=$2; shift ;;
    --only) only=$2; shift ;;
    --tag) tag=$2; shift ;;
    *) echo "usage: bash bench/instructions.sh --cli PATH [--only REGEX] [--tag NAME]" >&2; exit 2 ;;
  esac
  shift
done
[ -n "$cli" ] && [ -x "$cli" ] || { echo "instructions: --cli PATH of a foliocli binary is needed" >&2; exit 2; }
command -v valgrind >/dev/null 2>&1 || { echo "instructions: valgrind is missing" >&2; exit 1; }
cli=$(realpath "$cli")

work=${TMPDIR:-/tmp}/folio-bench
mkdir -p "$work/in" "$work/icount"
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
count() {  # case, foliocli arguments...
  local c=$1 out=$work/icount/out
  shift
  rm -rf "$out" "$work/icount/cg.out"
  mkdir -p "$out"
  valgrind --tool=callgrind --callgrind-out-file="$work/icount/cg.out" "$cli" "$@" >/dev/null 2>"$work/icount/vg.log" ||
    { echo "instructions: $c failed (see $work/icount/vg.log)" >&2; return; }
  local ir
  ir=$(grep -m1 '^summary:' "$work/icount/cg.out" | awk '{print $2}')
  printf '%s\t%s\n' "$c" "$ir" >>"$results"
  echo "instructions: $c: $ir" >&2
  rm -rf "$out"
}

if want merge-real-15; then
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
  count merge-real-15 -MER "${args[@]}" -O "$work/icount/out/m.pdf"
fi
want split-octave && [ -f /usr/share/doc/octave/octave.pdf ] &&
  count split-octave -SPE "$(real /usr/share/doc/octave/octave.pdf)" "$work/icount/out/p"
want split-refman && [ -f /usr/share/R/doc/manual/refman.pdf ] &&
  count split-refman -SPE "$(real /usr/share/R/doc/manual/refman.pdf)" "$work/icount/out/p"
if want split-tex-2000; then
  gen "$work/in/tex-2000.pdf" --tex "$work/in/tex-2000.pdf" 2000 1
  count split-tex-2000 -SPE "$work/in/tex-2000.pdf" "$work/icount/out/p"
fi
if want merge-tex-16; then
  args=()
  for i in $(seq 1 16); do
    p=$((250 + (i - 1) * 40))
    f=$work/in/tex-m$i-$p.pdf
    gen "$f" --tex "$f" "$p" $((100 + i))
    args+=(-I "$f")
  done
  count merge-tex-16 -MER "${args[@]}" -O "$work/icount/out/m.pdf"
fi
python3 - "$results" <<'EOF'
import csv, sys
print("| case | instructions |")
print("|---|---|")
for r in csv.DictReader(open(sys.argv[1]), delimiter="\t"):
    print("| %s | {:,} |".replace("{:,}", "{:,}".format(int(r["instructions"]))) % r["case"])
EOF
