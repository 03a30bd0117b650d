#!/usr/bin/env bash
# Where foliocli spends its time on one split or merge: resource use
# (/usr/bin/time -v), system calls (strace -c -f), the sizes of its reads
# and writes, and the hottest functions with their callers (perf record
# with DWARF call graphs; the VM may offer the cpu-clock event only).
#
#   bash bench/profile.sh [--rev REV | --cli PATH] split SOURCE.pdf
#   bash bench/profile.sh [--rev REV | --cli PATH] merge IN1.pdf IN2.pdf ...
#
# --rev builds a clean export of that git revision with frame pointers and
# debug information (the default is the working tree, in build-bench-prof).
# Reports go to ${TMPDIR:-/tmp}/folio-bench/profile/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
rev="" cli=""
while [ $# -gt 0 ]; do
  case $1 in
    --rev) rev=$2; shift 2 ;;
    --cli) cli=$2; shift 2 ;;
    *) break ;;
  esac
done
if [ $# -lt 2 ] || { [ "$1" != split ] && [ "$1" != merge ]; }; then
  echo "usage: bash bench/profile.sh [--rev REV | --cli PATH] split|merge INPUT.pdf..." >&2
  exit 2
fi
kind=$1
shift
inputs=()
for f in "$@"; do inputs+=("$(realpath "$f")"); done

work=${TMPDIR:-/tmp}/folio-bench
rep=$work/profile
mkdir -p "$rep"
flags=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLIO_TESTS=OFF "-DCMAKE_CXX_FLAGS=-g -fno-omit-frame-pointer")
if [ -z "$cli" ]; then
  if [ -n "$rev" ]; then
    sha=$(git rev-parse --short "$rev^{commit}")
    src=$work/prof-$sha
    if [ ! -x "$src/build/console/foliocli" ]; then
      rm -rf "$src"
      mkdir -p "$src/src"
      git archive "$sha" | tar -x -C "$src/src"
      cmake -S "$src/src" -B "$src/build" "${flags[@]}" >"$rep/build.log" 2>&1
      cmake --build "$src/build" -j4 --target foliocli >>"$rep/build.log" 2>&1 ||
        { cat "$rep/build.log" >&2; exit 1; }
    fi
    cli=$src/build/console/foliocli
    echo "foliocli: commit $sha (clean export, -g -fno-omit-frame-pointer)"
  else
    cmake -S "$root" -B "$root/build-bench-prof" "${flags[@]}" >"$rep/build.log" 2>&1
    cmake --build "$root/build-bench-prof" -j4 --target foliocli >>"$rep/build.log" 2>&1 ||
      { cat "$rep/build.log" >&2; exit 1; }
    cli=$root/build-bench-prof/console/foliocli
    echo "foliocli: working tree at $(git rev-parse --short HEAD)"
  fi
fi

cd "$work"
out=$work/out/profile
if [ "$kind" = split ]; then
  cmd=("$cli" -SPE "${inputs[0]}" "$out/p")
else
  cmd=("$cli" -MER)
  for f in "${inputs[@]}"; do cmd+=(-I "$f"); done
  cmd+=(-O "$out/m.pdf")
fi
fresh() { rm -rf "$out"; mkdir -p "$out"; sync; }
cat "${inputs[@]}" >/dev/null
pages=0 bytes=0
for f in "${inputs[@]}"; do
  pages=$((pages + $(qpdf --show-npages "$f")))
  bytes=$((bytes + $(stat -c %s "$f")))
done
echo "$kind of ${#inputs[@]} file(s): $pages pages, $bytes bytes"

echo
echo "== /usr/bin/time -v"
fresh
/usr/bin/time -v "${cmd[@]}" 2>"$rep/time.txt" >/dev/null || true
grep -E "Elapsed|User time|System time|Maximum resident|page faults|context switches|File system outputs" "$rep/time.txt" |
  sed 's/^\t*/  /'
echo "  output bytes: $(du -sb "$out" | cut -f1)"

if command -v strace >/dev/null; then
  echo
  echo "== strace -c -f (the system calls; strace slows each call down)"
  fresh
  strace -c -f -o "$rep/strace-c.txt" "${cmd[@]}" >/dev/null 2>&1 || true
  head -n 14 "$rep/strace-c.txt" | sed 's/^/  /'
  echo
  echo "== reads and writes by size"
  fresh
  strace -f -e trace=openat,read,write,pread64,lseek -o "$rep/strace.txt" "${cmd[@]}" >/dev/null 2>&1 || true
  python3 - "$rep/strace.txt" "${inputs[@]}" <<'EOF'
import collections, re, sys
trace, inputs = sys.argv[1], set(sys.argv[2:])
fd_name = {}
reads = collections.Counter(); read_bytes = collections.Counter()
writes = collections.Counter(); write_bytes = 0; seeks = 0
def bucket(n):
    for b in (512, 4096, 65536, 131072, 1 << 20, 4 << 20, 10 << 20):
        if n <= b: return b
    return 1 << 62
names = {512: "<=512", 4096: "<=4K", 65536: "<=64K", 131072: "<=128K", 1 << 20: "<=1M", 4 << 20: "<=4M", 10 << 20: "<=10M", 1 << 62: ">10M"}
pending = {}  # pid -> the start of a call that another thread interrupted
for line in open(trace):
    line = line.rstrip("\n")
    pid = line.split(" ", 1)[0]
    if line.endswith("<unfinished ...>"):
        pending[pid] = line[: -len("<unfinished ...>")]
        continue
    m = re.match(r'(\d+)\s+<\.\.\. \w+ resumed>(.*)$', line)
    if m and pid in pending:
        line = pending.pop(pid) + m.group(2)
    m = re.search(r'openat\([^"]*"([^"]+)".*= (\d+)$', line)
    if m:
        fd_name[m.group(2)] = m.group(1); continue
    m = re.search(r'\b(read|pread64)\((\d+), .*= (\d+)$', line)
    if m and fd_name.get(m.group(2)) in inputs:
        n = int(m.group(3)); reads[bucket(n)] += 1; read_bytes[bucket(n)] += n; continue
    m = re.search(r'\bwrite\((\d+), .*= (\d+)$', line)
    if m:
        n = int(m.group(2)); writes[bucket(n)] += 1; write_bytes += n; continue
    if re.search(r'\blseek\(', line): seeks += 1
total = sum(read_bytes.values())
print("  reads of the source(s): %d calls, %d bytes (%.1fx the input)" % (sum(reads.values()), total, total / max(1, sum(__import__('os').path.getsize(f) for f in inputs))))
for b in sorted(reads):
    print("    %-7s %8d calls %14d bytes" % (names[b], reads[b], read_bytes[b]))
print("  writes: %d calls, %d bytes, %.0f bytes a call" % (sum(writes.values()), write_bytes, write_bytes / max(1, sum(writes.values()))))
for b in sorted(writes):
    print("    %-7s %8d calls" % (names[b], writes[b]))
print("  lseek: %d calls" % seeks)
EOF
fi

if command -v perf >/dev/null; then
  echo
  echo "== perf record (cpu-clock, DWARF call graphs): functions by share of samples, with callees"
  fresh
  perf record -F 999 --call-graph dwarf,16384 -o "$rep/perf.data" "${cmd[@]}" >/dev/null 2>"$rep/perf-record.log" || true
  perf report -i "$rep/perf.data" --children --stdio -g none --percent-limit 2 2>/dev/null |
    grep -v '^#' | grep -v '^$' | grep -v '\[k\] \(entry_SYSCALL\|do_syscall\)' | head -n 40 | sed 's/^/  /'
  echo "  (full report: perf report -i $rep/perf.data)"
fi
rm -rf "$out"
