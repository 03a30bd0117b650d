#!/usr/bin/env bash
# How the time of a per-page split grows with the source, on both roads:
# `foliocli -SPE` (console) and `bench/document_split split` (the desktop
# program's road), on generated TeX-shaped files (`make_pdf --tex FILE N 1`,
# the inputs of bench/run.sh's split-tex cases).
#
#   bash bench/growth.sh [--sizes "250 1000 5000 20000"] [--runs N] [--cli PATH] [--doc PATH]
#
# Per size and road: the best of N runs (default 3) of wall and CPU seconds
# (user + system) from GNU time, after `sync` with the input in the page
# cache, the milliseconds per page of the best wall time, and the peak RSS.
# Time grows linearly when the cost per page stays flat as the pages grow.
# Rows go to ${TMPDIR:-/tmp}/folio-bench/growth.tsv; a table is printed at the
# end.  Commands are not pinned or reniced: run the script under `taskset`.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
sizes="250 1000 5000 20000" runs=3 cli="" doc=""
while [ $# -gt 0 ]; do
  case $1 in
    --sizes) sizes=$2; shift ;;
    --runs) runs=$2; shift ;;
    --cli) cli=$2; shift ;;
    --doc) doc=$2; shift ;;
    *) echo "usage: bash bench/growth.sh [--sizes \"N...\"] [--runs N] [--cli PATH] [--doc PATH]" >&2; exit 2 ;;
  esac
  shift
done
work=${TMPDIR:-/tmp}/folio-bench
mkdir -p "$work/in"
build=$root/build-bench
[ -f "$build/build.ninja" ] ||
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLIO_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target foliocli document_split make_pdf >/dev/null
cli=${cli:-$build/console/foliocli}
doc=${doc:-$build/bench/document_split}
out=$work/growth_out
results=$work/growth.tsv
printf 'pages\tsource_bytes\troad\twall_s\tcpu_s\tpeak_kb\tfiles\n' >"$results"

for n in $sizes; do
  s=$work/in/tex-$n.pdf
  [ -s "$s" ] || "$build/bench/make_pdf" --tex "$s" "$n" 1 >/dev/null
  cat "$s" >/dev/null
  for road in console document; do
    best_w="" best_c="" peak=0
    for i in $(seq 1 "$runs"); do
      rm -rf "$out" && mkdir -p "$out"
      sync
      if [ "$road" = console ]; then
        /usr/bin/time -f "%e %U %S %M" -o "$work/growth.time" "$cli" -SPE "$s" "$out/p" >/dev/null 2>&1
      else
        /usr/bin/time -f "%e %U %S %M" -o "$work/growth.time" "$doc" split "$s" "$out" >/dev/null 2>&1
      fi
      read -r w u y kb <"$work/growth.time"
      read -r best_w best_c <<<"$(python3 -c "
import sys
w, c, bw, bc = float(sys.argv[1]), float(sys.argv[2]) + float(sys.argv[3]), sys.argv[4], sys.argv[5]
print(min(w, float(bw)) if bw else w, '%.2f' % (min(c, float(bc)) if bc else c))" "$w" "$u" "$y" "$best_w" "$best_c")"
      [ "$kb" -gt "$peak" ] && peak=$kb
    done
    files=$(find "$out" -name '*.pdf' | wc -l)
    [ "$files" -eq "$n" ] || echo "growth: $road wrote $files files for $n pages" >&2
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$n" "$(stat -c %s "$s")" "$road" "$best_w" "$best_c" "$peak" "$files" >>"$results"
    echo "growth: $n pages, $road: $best_w s" >&2
  done
done
rm -rf "$out" "$work/growth.time"

python3 - "$results" <<'EOF'
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter='\t'))
by = {}
for r in rows:
    by.setdefault(r['pages'], {})[r['road']] = r
print('| pages | source MB | console wall (CPU) s | console ms/page | console peak MB | document wall (CPU) s | document ms/page | document peak MB |')
print('|---|---|---|---|---|---|---|---|')
for n in sorted(by, key=int):
    c, d = by[n]['console'], by[n]['document']
    cell = lambda r: '%s (%s) | %.3f | %.1f' % (r['wall_s'], r['cpu_s'], 1000 * float(r['wall_s']) / int(n), int(r['peak_kb']) / 1024)
    print('| %s | %.1f | %s | %s |' % (n, int(c['source_bytes']) / 1e6, cell(c), cell(d)))
EOF
