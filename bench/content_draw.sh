#!/usr/bin/env bash
# Times building a 1,000-page document with 200 path and colour operations
# per page through folio's content module against the same drawing through
# libharu, in one run (bench/content_draw.cpp).  libharu comes from
# libhpdf-dev (bash scripts/bench-deps.sh); without it only folio is timed.
#
#   bash bench/content_draw.sh [--pages N] [--runs N]
#
# Runs twice: with compressed streams (both tools at deflate level 6, where
# zlib takes most of the time) and with --plain, uncompressed.
#
# Builds in build-bench-content (RelWithDebInfo) unless BUILD names another
# folder; the written files go to ${TMPDIR:-/tmp}/folio-bench/content and are
# checked with qpdf --check when qpdf is installed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build-bench-content}"
out="${TMPDIR:-/tmp}/folio-bench/content"
mkdir -p "$out" "$out/plain"
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
cmake -S "$root" -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target content_draw -j"$(nproc)" >/dev/null
"$build/bench/content_draw" --out "$out" "$@"
"$build/bench/content_draw" --out "$out/plain" --plain "$@"
if command -v qpdf >/dev/null; then
  for f in "$out"/content_draw_*.pdf "$out"/plain/content_draw_*.pdf; do
    if qpdf --check "$f" >/dev/null 2>&1; then echo "qpdf --check: ${f#"$out"/} ok"
    else echo "qpdf --check: ${f#"$out"/} FAILED"; fi
  done
fi
