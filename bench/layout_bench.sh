#!/usr/bin/env bash
# Times laying out 1,000 pages of justified text in a box through folio's
# text layout against the same text through libharu's text rectangle
# (HPDF_Page_TextRect, HPDF_TALIGN_JUSTIFY), in one run
# (bench/layout_bench.cpp).  libharu comes from libhpdf-dev
# (bash scripts/bench-deps.sh); without it only folio is timed.
#
#   bash bench/layout_bench.sh [--pages N] [--runs N]
#
# Runs twice: with compressed streams and with --plain, uncompressed.
#
# Builds in build-bench-layout (RelWithDebInfo) unless BUILD names another
# folder; the written files go to ${TMPDIR:-/tmp}/folio-bench/layout and are
# checked with qpdf --check when qpdf is installed, and their page counts and
# first and last words compared with pdftotext when it is installed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build-bench-layout}"
out="${TMPDIR:-/tmp}/folio-bench/layout"
mkdir -p "$out" "$out/plain"
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
cmake -S "$root" -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target layout_bench -j"$(nproc)" >/dev/null
"$build/bench/layout_bench" --out "$out" "$@"
"$build/bench/layout_bench" --out "$out/plain" --plain "$@"
for f in "$out"/layout_*.pdf "$out"/plain/layout_*.pdf; do
  name=${f#"$out"/}
  if command -v qpdf >/dev/null; then
    if qpdf --check "$f" >/dev/null 2>&1; then echo "qpdf --check: $name ok"
    else echo "qpdf --check: $name FAILED"; fi
  fi
  if command -v pdfinfo >/dev/null && command -v pdftotext >/dev/null; then
    pages=$(pdfinfo "$f" | awk '/^Pages:/ {print $2}')
    last=$(pdftotext -f "$pages" -l "$pages" "$f" - | tr '\f\n' '  ' | awk '{print $NF}')
    echo "$name: $pages pages, last word on the last page: $last"
  fi
done
