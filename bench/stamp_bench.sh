#!/usr/bin/env bash
# Puts the same stamp on every page of existing PDF files with folio and with
# qpdf, pdftk and mutool, in one run, on the same inputs.
#
# The stamp: "Page \p of \c" at the bottom centre, a turned "CONFIDENTIAL" in
# outline over the middle and a line under the top edge (bench/stamp_bench.cpp).
#
# folio stamps the file in place with an incremental update: the new bytes
# (the stamp's content streams, the pages written again, a cross-reference
# section) follow the original bytes in a private copy of the file (a reflink
# clone where the file system offers one, else a kernel copy), which is
# fsynced and renamed over the file, so the original bytes stay a prefix.  The peers read the file and write the whole stamped file
# anew.  So each folio road is timed on a copy of the input (the copy not
# timed), and again as `cp` of the input followed by the stamping, which is
# what "a new stamped file" costs with folio.
#
#   folio-rewrite     mode 1: the file opened for rewriting through the job
#                     interface, the stamps drawn from the job's stamp table
#   folio-document    the document class: the file opened as an input, the
#                     same stamp as page items drawn over every page
#   +cp               the same, timed together with the `cp` of the input
#   qpdf-overlay      qpdf IN --overlay stamp.pdf --repeat=1 -- OUT
#   qpdf-underlay     qpdf IN --underlay stamp.pdf --repeat=1 -- OUT
#   pdftk-stamp       pdftk IN stamp stamp.pdf output OUT
#   pdftk-multistamp  pdftk IN multistamp stampN.pdf output OUT
#   qpdf-overlay-N    qpdf IN --overlay stampN.pdf -- OUT
#   mutool-js         mutool run bench/stamp_bench.js IN stamp.pdf OUT: the
#                     stamp page as one form XObject drawn on every page,
#                     the whole file saved anew
#   mutool-js-incr    the same saved as an incremental update (the input's
#                     bytes followed by the changes, written to OUT)
#
# stamp.pdf is one page made once by the engine (stamp_bench stamp) at the
# input's page size; its page text is the fixed "Page 1 of 1", since a page
# laid over every page cannot number them.  stampN.pdf has one page per input
# page, page i reading "Page i of N": laid page by page (pdftk multistamp,
# qpdf --overlay without --repeat) it numbers the pages as folio's stamp
# does.  Making the stamp files is not timed.
#
# Inputs: the Debian manuals (octave refcard-a4.pdf, r-doc-pdf R-FAQ.pdf,
# R-intro.pdf, refman.pdf) and TeX-shaped files made by bench/make_pdf --tex
# (default 1,000, 4,000 and 8,000 pages, 7 to 54 MB).  Every input is first
# rewritten with `qpdf --object-streams=disable --force-version=1.4`, since
# rewriting accepts headers 1.2 to 1.4 and classic cross-reference tables.
# Missing manuals are skipped (bash scripts/bench-deps.sh installs them).
#
#   bash bench/stamp_bench.sh [--runs N] [--sizes "N..."] [--only REGEX] [--no-peers]
#
# Per case and tool: the median wall time and peak RSS of N runs (default 3,
# GNU time), each after `sync` with the input in the page cache, and the
# output bytes (for folio the whole stamped file; the appended bytes are
# listed too).  Every output is checked with qpdf --check and its page count
# with pdfinfo, and folio's for the input's bytes as its prefix.  The table is printed at the end and kept in
# ${TMPDIR:-/tmp}/folio-bench/stamp/results.tsv.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

runs=3 sizes="1000 4000 8000" only="" peers=1
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift ;;
    --sizes) sizes=$2; shift ;;
    --only) only=$2; shift ;;
    --no-peers) peers=0 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

work=${TMPDIR:-/tmp}/folio-bench/stamp
mkdir -p "$work/in" "$work/out"
build=${BUILD:-$root/build-sbench}
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
[ -f "$build/CMakeCache.txt" ] ||
  cmake -S "$root" -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"${JOBS:-4}" --target make_pdf stamp_bench >/dev/null
make_pdf=$build/bench/make_pdf
stamper=$build/bench/stamp_bench
for t in qpdf pdfinfo /usr/bin/time; do
  command -v "$t" >/dev/null || { echo "$t is missing: bash scripts/deps.sh" >&2; exit 1; }
done

want() { [ -z "$only" ] || echo "$1" | grep -Eq "$only"; }
results=$work/results.tsv
printf "case\tpages\tinput_bytes\ttool\tseconds\tpeak_kb\toutput_bytes\tappended_bytes\tcheck\n" >"$results"

# Median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else print v[int((NR + 1) / 2)] }'; }

# The check of a written file: qpdf --check and the page count.
check() {  # file pages
  local got
  if ! qpdf --check "$1" >/dev/null 2>&1; then echo "qpdf-FAILED"; return; fi
  got=$(pdfinfo "$1" 2>/dev/null | awk '/^Pages:/ {print $2}')
  if [ "$got" = "$2" ]; then echo ok; else echo "pages-$got"; fi
}

# One tool on one case, N runs.  In the command, IN is the input, W a copy of
# it made before each run (not timed) and OUT the output.
timed() {  # case pages input tool command...
  local c=$1 pages=$2 in=$3 tool=$4
  shift 4
  local out=$work/out/$c.$tool.pdf w=$work/out/$c.$tool.work.pdf
  local secs=() kbs=() tf failed=0 bytes appended status
  tf=$(mktemp)
  for ((r = 0; r < runs; ++r)); do
    rm -f "$out" "$w"
    case $tool in *+cp) ;; folio-*) cp "$in" "$w" ;; esac
    cat "$in" >/dev/null
    sync
    local cmd=()
    for a in "$@"; do
      a=${a//@IN@/$in}
      a=${a//@W@/$w}
      a=${a//@OUT@/$out}
      cmd+=("$a")
    done
    if /usr/bin/time -f "%e %M" -o "$tf" "${cmd[@]}" >/dev/null 2>"$tf.err"; then
      read -r s k <"$tf"
      secs+=("$s")
      kbs+=("$k")
    else
      failed=1
      sed 's/^/    /' "$tf.err" | head -5 >&2
      break
    fi
  done
  rm -f "$tf" "$tf.err"
  case $tool in folio-*) [ -f "$w" ] && mv "$w" "$out" ;; esac
  if [ "$failed" = 1 ] || [ ! -f "$out" ]; then
    printf "%s\t%s\t%s\t%s\tfail\t-\t-\t-\t-\n" "$c" "$pages" "$(stat -c %s "$in")" "$tool" >>"$results"
    return
  fi
  bytes=$(stat -c %s "$out")
  appended=-
  case $tool in folio-*) appended=$((bytes - $(stat -c %s "$in"))) ;; esac
  status=$(check "$out" "$pages")
  # folio's update follows the original bytes, which stay a prefix.
  case $tool in folio-*) cmp -s -n "$(stat -c %s "$in")" "$in" "$out" || status="$status,not-a-prefix" ;; esac
  printf "%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n" "$c" "$pages" "$(stat -c %s "$in")" "$tool" \
    "$(printf "%s\n" "${secs[@]}" | median)" "$(printf "%s\n" "${kbs[@]}" | median)" "$bytes" "$appended" \
    "$status" >>"$results"
  rm -f "$out"
}

run_case() {  # case input
  local c=$1 in=$2 pages size
  want "$c" || return 0
  pages=$(pdfinfo "$in" | awk '/^Pages:/ {print $2}')
  echo "== $c: $pages pages, $(stat -c %s "$in") bytes" >&2
  timed "$c" "$pages" "$in" folio-rewrite "$stamper" rewrite @W@
  timed "$c" "$pages" "$in" folio-rewrite+cp sh -c 'cp "$1" "$2" && "$3" rewrite "$2"' - @IN@ @W@ "$stamper"
  timed "$c" "$pages" "$in" folio-document "$stamper" document @W@
  timed "$c" "$pages" "$in" folio-document+cp sh -c 'cp "$1" "$2" && "$3" document "$2"' - @IN@ @W@ "$stamper"
  timed "$c" "$pages" "$in" cp cp @IN@ @OUT@
  [ "$peers" = 1 ] || return 0
  size=$("$stamper" size "$in")
  local stamp=$work/in/$c.stamp.pdf stampn=$work/in/$c.stamp-n.pdf
  # shellcheck disable=SC2086
  [ -s "$stamp" ] || "$stamper" stamp "$stamp" $size 1
  # shellcheck disable=SC2086
  [ -s "$stampn" ] || "$stamper" stamp "$stampn" $size "$pages"
  timed "$c" "$pages" "$in" qpdf-overlay qpdf @IN@ --overlay "$stamp" --repeat=1 -- @OUT@
  timed "$c" "$pages" "$in" qpdf-underlay qpdf @IN@ --underlay "$stamp" --repeat=1 -- @OUT@
  timed "$c" "$pages" "$in" qpdf-overlay-N qpdf @IN@ --overlay "$stampn" -- @OUT@
  if command -v pdftk >/dev/null; then
    timed "$c" "$pages" "$in" pdftk-stamp pdftk @IN@ stamp "$stamp" output @OUT@
    timed "$c" "$pages" "$in" pdftk-multistamp pdftk @IN@ multistamp "$stampn" output @OUT@
  fi
  if command -v mutool >/dev/null; then
    timed "$c" "$pages" "$in" mutool-js mutool run "$root/bench/stamp_bench.js" @IN@ "$stamp" @OUT@
    timed "$c" "$pages" "$in" mutool-js-incr mutool run "$root/bench/stamp_bench.js" @IN@ "$stamp" @OUT@ incremental
  fi
}

# Inputs, made once and reused.
prepare() {  # name source
  local dst=$work/in/$1.pdf
  [ -s "$dst" ] || qpdf --object-streams=disable --force-version=1.4 "$2" "$dst" || [ -s "$dst" ]
}
for m in /usr/share/doc/octave/refcard-a4.pdf /usr/share/doc/r-doc-pdf/manual/R-FAQ.pdf \
  /usr/share/doc/r-doc-pdf/manual/R-intro.pdf /usr/share/doc/r-doc-pdf/manual/refman.pdf; do
  name=$(basename "$m" .pdf)
  want "$name" || continue
  if [ -f "$m" ]; then prepare "$name" "$m" && run_case "$name" "$work/in/$name.pdf"
  else echo "skipped $name: $m is missing" >&2; fi
done
for n in $sizes; do
  want "tex-$n" || continue
  raw=$work/in/tex-$n.raw.pdf
  [ -s "$raw" ] || "$make_pdf" --tex "$raw" "$n" 7 >/dev/null
  prepare "tex-$n" "$raw"
  run_case "tex-$n" "$work/in/tex-$n.pdf"
done

echo
echo "Stamping every page ($runs runs, median), $(date -u +%Y-%m-%d), $(nproc) cores"
column -t -s $'\t' "$results"
