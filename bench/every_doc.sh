#!/usr/bin/env bash
# Splits every PDF under /usr/share/doc (symlinks followed, .pdf.gz files
# decompressed) one file per page through both roads, against qpdf and mutool
# on the same files:
#   console   `foliocli -SPE` on copies rewritten with
#             `qpdf --object-streams=disable` (the console reads classic
#             cross-reference tables only); qpdf and mutool on the same copies
#   document  `bench/document_split split` (the desktop program's road) on the
#             files as installed; qpdf and mutool on the same files
#
#   bash bench/every_doc.sh [--runs N] [--roads "console document"] [--cli PATH] [--doc PATH]
#                           [--match REGEX]   (only the files whose path matches)
#
# Per file, road and tool: the best of N runs (default 1) of wall seconds and
# CPU seconds (user + system) from GNU time, after `sync` with the input in the
# page cache, and the peak RSS; each output folder must hold one file per page,
# and the first, middle and last of folio's outputs must pass `qpdf --check`.
# Per-file rows go to ${TMPDIR:-/tmp}/folio-bench/every_doc.tsv; the totals, and
# the worst ratio among the files where the fastest peer needs 0.5 s or more,
# are printed at the end.  --cli and --doc time other binaries (for before and
# after).  Commands are not pinned or reniced: run the script under
# `taskset` to keep other work off its cores.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
runs=1 roads="console document" cli="" doc="" match=""
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift ;;
    --roads) roads=$2; shift ;;
    --cli) cli=$2; shift ;;
    --doc) doc=$2; shift ;;
    --match) match=$2; shift ;;
    *) echo "usage: bash bench/every_doc.sh [--runs N] [--roads \"console document\"] [--cli PATH] [--doc PATH] [--match REGEX]" >&2; exit 2 ;;
  esac
  shift
done
for t in qpdf mutool python3 /usr/bin/time; do
  command -v "$t" >/dev/null 2>&1 || { echo "every_doc: $t is missing (bash scripts/bench-deps.sh)" >&2; exit 1; }
done

work=${TMPDIR:-/tmp}/folio-bench
src=$work/every_doc
out=$work/every_doc_out
mkdir -p "$src/installed" "$src/classic"
build=$root/build-bench
[ -f "$build/build.ninja" ] ||
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLIO_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target foliocli document_split >/dev/null
cli=${cli:-$build/console/foliocli}
doc=${doc:-$build/bench/document_split}

# ---- inputs: one installed copy and one classic copy of each file, named by its path ----
mapfile -t found < <(find -L /usr/share/doc \( -name '*.pdf' -o -name '*.pdf.gz' \) -type f 2>/dev/null | sort)
names=()
for f in "${found[@]}"; do
  [ -z "$match" ] || grep -qE "$match" <<<"$f" || continue
  n=${f#/usr/share/doc/}
  n=${n//\//_}
  n=${n%.gz}
  if [ ! -s "$src/installed/$n" ]; then
    case $f in
      *.gz) gzip -dc "$f" >"$src/installed/$n" ;;
      *) cp "$f" "$src/installed/$n" ;;
    esac
  fi
  if ! qpdf --show-npages "$src/installed/$n" >/dev/null 2>&1; then
    echo "every_doc: skipped $f (qpdf cannot read it)" >&2
    continue
  fi
  [ -s "$src/classic/$n" ] ||
    qpdf --object-streams=disable "$src/installed/$n" "$src/classic/$n" 2>/dev/null || true
  names+=("$n")
done

results=$work/every_doc.tsv
printf 'road\tfile\tpages\tsource_bytes\ttool\twall_s\tcpu_s\tpeak_kb\tcheck\n' >"$results"

# Best of $runs: prints "wall cpu peak_kb", or "fail".
timed() {  # outdir command...
  local o=$1
  shift
  local tf w c kb best_w="" best_c="" best_kb=0 i user sys
  tf=$(mktemp)
  for i in $(seq 1 "$runs"); do
    rm -rf "$o" && mkdir -p "$o"
    sync
    if ! /usr/bin/time -f "%e %U %S %M" -o "$tf" "$@" >/dev/null 2>&1; then
      rm -f "$tf"
      echo fail
      return
    fi
    read -r w user sys kb <"$tf"
    c=$(python3 -c "import sys; print('%.2f' % (float(sys.argv[1]) + float(sys.argv[2])))" "$user" "$sys")
    if [ -z "$best_w" ] || python3 -c "import sys; sys.exit(float(sys.argv[1]) >= float(sys.argv[2]))" "$w" "$best_w"; then
      best_w=$w
    fi
    if [ -z "$best_c" ] || python3 -c "import sys; sys.exit(float(sys.argv[1]) >= float(sys.argv[2]))" "$c" "$best_c"; then
      best_c=$c
    fi
    [ "$kb" -gt "$best_kb" ] && best_kb=$kb
  done
  rm -f "$tf"
  echo "$best_w $best_c $best_kb"
}

check() {  # tool folder pages
  local n files f
  n=$(find "$2" -name '*.pdf' | wc -l)
  [ "$n" -eq "$3" ] || { echo "WRONG:$n-files"; return; }
  if [ "$1" != qpdf ] && [ "$1" != mutool ]; then
    mapfile -t files < <(find "$2" -name '*.pdf' | sort)
    for f in "${files[0]}" "${files[$(($3 / 2))]}" "${files[$(($3 - 1))]}"; do
      qpdf --check "$f" >/dev/null 2>&1 || { echo "WRONG:qpdf-check"; return; }
    done
  fi
  echo ok
}

for road in $roads; do
  case $road in
    console) dir=$src/classic folio=foliocli ;;
    document) dir=$src/installed folio=document ;;
    *) echo "every_doc: unknown road $road" >&2; exit 2 ;;
  esac
  for n in "${names[@]}"; do
    s=$dir/$n
    [ -s "$s" ] || continue
    pages=$(qpdf --show-npages "$s")
    cat "$s" >/dev/null
    for tool in "$folio" qpdf mutool; do
      o=$out/$tool
      case $tool in
        foliocli) r=$(timed "$o" "$cli" -SPE "$s" "$o/p") ;;
        document) r=$(timed "$o" "$doc" split "$s" "$o") ;;
        qpdf) r=$(timed "$o" qpdf --split-pages "$s" "$o/p-%d.pdf") ;;
        mutool) r=$(timed "$o" bash "$root/bench/mutool_split.sh" "$s" "$pages" "$o") ;;
      esac
      if [ "$r" = fail ]; then
        printf '%s\t%s\t%s\t%s\t%s\tfail\tfail\t-\tfail\n' "$road" "$n" "$pages" "$(stat -c %s "$s")" "$tool" >>"$results"
      else
        read -r w c kb <<<"$r"
        printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$road" "$n" "$pages" "$(stat -c %s "$s")" "$tool" "$w" "$c" "$kb" \
          "$(check "$tool" "$o" "$pages")" >>"$results"
      fi
      rm -rf "$o"
    done
    echo "every_doc: $road $n done" >&2
  done
done

python3 - "$results" <<'EOF'
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter='\t'))
by = {}
for r in rows:
    by.setdefault((r['road'], r['file']), {})[r['tool']] = r
print('| road | files | pages | folio wall (CPU) s | qpdf s | mutool s | fastest peer per file s | ratio of totals | worst ratio (peer >= 0.5 s) | largest peak above source MB | failures |')
print('|---|---|---|---|---|---|---|---|---|---|---|')
for road, folio in (('console', 'foliocli'), ('document', 'document')):
    files = [(k[1], v) for k, v in by.items() if k[0] == road]
    if not files:
        continue
    fw = fc = q = m = best = 0.0
    pages = 0
    worst = None
    above = 0.0
    fails = []
    for name, t in files:
        f = t.get(folio)
        if not f or f['wall_s'] == 'fail' or f['check'] != 'ok':
            fails.append(name)
            continue
        pages += int(f['pages'])
        fw += float(f['wall_s']); fc += float(f['cpu_s'])
        peers = [float(t[p]['wall_s']) for p in ('qpdf', 'mutool') if p in t and t[p]['wall_s'] != 'fail']
        if 'qpdf' in t and t['qpdf']['wall_s'] != 'fail': q += float(t['qpdf']['wall_s'])
        if 'mutool' in t and t['mutool']['wall_s'] != 'fail': m += float(t['mutool']['wall_s'])
        if peers:
            b = min(peers)
            best += b
            if b >= 0.5:
                ratio = b / max(float(f['wall_s']), 0.01)
                if worst is None or ratio < worst[0]:
                    worst = (ratio, name)
        above = max(above, int(f['peak_kb']) / 1024 - int(f['source_bytes']) / 1048576)
    w = '%.2f (%s)' % worst if worst else '-'
    print('| %s | %d | %d | %.2f (%.2f) | %.2f | %.2f | %.2f | %.1f | %s | %.1f | %s |' % (
        road, len(files), pages, fw, fc, q, m, best, best / fw if fw else 0, w, above, ', '.join(fails) or 'none'))
EOF
