#!/usr/bin/env bash
# Large sources on both roads: a generated classic PDF of image pages
# (bench/make_big_pdf.py; 15 pages of 4000 x 8000 random RGB, 1.44 GB) is
# opened, split at one page and split into every page by foliocli (the
# console reader), by the document class (bench/large_source and
# bench/document_split, as the desktop program runs it), by qpdf and by
# mutool.  A copy of the file is then stamped in place (bench/stamp_bench:
# page 1 only, then every page) through mode 1 (the file opened for
# rewriting, foliocli's engine) and through the document class, each
# writing its incremental update through the guarded update; the stamped
# copy must pass qpdf --check, show every page and keep the original bytes
# in front.  Each line gives wall seconds and peak RSS (GNU time '%e %M').
# Then both roads split and stamp the file again in a memory control group
# of 512 MB (systemd-run --scope -p MemoryMax=512M where that works, else a
# cgroup v2 or v1 folder made under this process's own group; skipped with a
# message where there is none) and must succeed with every page written.
# With --kills N, mode 1 stamping every page is then killed (SIGKILL) N
# times at a random moment of the update, and the file must each time be
# the original or the complete update.
#
#   bash bench/large_source.sh [--pages N] [--size W H] [--build DIR] [--no-peers] [--no-cgroup] [--cgroup-only] [--kills N]
#
# --build takes a build folder that already has foliocli, document_split,
# large_source and stamp_bench (for before/after); by default build-bench is
# configured and built.  The file is kept in ${TMPDIR:-/tmp}/folio-large/
# for later runs; outputs and the stamped copy are removed after each step.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
pages=15 width=4000 height=8000 build="" peers=1 cgroup=1 main=1 kills=0
while [ $# -gt 0 ]; do
  case $1 in
    --pages) pages=$2; shift ;;
    --size) width=$2 height=$3; shift 2 ;;
    --build) build=$2; shift ;;
    --no-peers) peers=0 ;;
    --no-cgroup) cgroup=0 ;;
    --cgroup-only) main=0 ;;
    --kills) kills=$2; shift ;;
    *) echo "usage: bash bench/large_source.sh [--pages N] [--size W H] [--build DIR] [--no-peers] [--no-cgroup] [--cgroup-only] [--kills N]" >&2; exit 2 ;;
  esac
  shift
done

if [ -z "$build" ]; then
  build=$root/build-bench
  [ -f "$build/build.ninja" ] ||
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLIO_TESTS=OFF >/dev/null
  cmake --build "$build" -j4 --target foliocli document_split large_source stamp_bench >/dev/null
fi
cli=$build/console/foliocli
docsplit=$build/bench/document_split
large=$build/bench/large_source
stamper=$build/bench/stamp_bench
for b in "$cli" "$docsplit" "$large" "$stamper"; do
  [ -x "$b" ] || { echo "large_source: $b is missing" >&2; exit 2; }
done

work=${TMPDIR:-/tmp}/folio-large
mkdir -p "$work"
src=$work/big-$pages-${width}x$height.pdf
if [ ! -s "$src" ]; then
  echo "writing $src ..."
  python3 "$root/bench/make_big_pdf.py" "$src" "$pages" "$width" "$height"
fi
bytes=$(stat -c %s "$src")
out=$work/out
echo "source: $src, $pages pages, $bytes bytes"

# Checks that OUT holds `want` PDFs that qpdf accepts.
check_outputs() {  # dir want
  local n bad=0 f
  n=$(find "$1" -name '*.pdf' | wc -l)
  for f in "$1"/*.pdf; do
    [ -e "$f" ] || continue
    qpdf --check "$f" >/dev/null 2>&1 || bad=$((bad + 1))
  done
  [ "$n" = "$2" ] && [ "$bad" = 0 ]
}

# The stamped copy: the original bytes in front, qpdf --check passes and
# every page is there.
stamped=$work/stamped.pdf
check_stamped() {
  cmp -s -n "$bytes" "$src" "$stamped" && [ "$(stat -c %s "$stamped")" -gt "$bytes" ] &&
    qpdf --check "$stamped" >/dev/null 2>&1 && [ "$(qpdf --show-npages "$stamped")" = "$pages" ]
}
fresh_copy() { rm -f "$stamped" && cp --reflink=auto "$src" "$stamped" && sync; }

row() {  # road step want-outputs command...
  local road=$1 step=$2 want=$3
  shift 3
  rm -rf "$out" && mkdir -p "$out"
  sync
  local tf status=ok
  tf=$(mktemp)
  if ! /usr/bin/time -f "%e %M" -o "$tf" "$@" >/dev/null 2>"$work/stderr"; then status=failed; fi
  if [ "$want" != - ] && ! check_outputs "$out" "$want"; then status="failed (outputs)"; fi
  read -r secs kb < <(tail -n 1 "$tf") || true
  printf "%-10s %-14s %8s s %8s MB  %s\n" "$road" "$step" "$secs" "$((kb / 1024))" "$status"
  rm -f "$tf"
}

if [ "$main" = 1 ]; then
  echo
  printf "%-10s %-14s %10s %11s\n" road step time "peak RSS"
  row foliocli open - "$large" cli-open "$src"
  row foliocli split-one 1 "$cli" -SPR "$src" "$pages" "$out/p"
  row foliocli split-all "$pages" "$cli" -SPE "$src" "$out/p"
  row document open - "$large" doc-open "$src"
  row document split-one 1 "$large" doc-page "$src" "$pages" "$out/p.pdf"
  row document split-all "$pages" "$docsplit" split "$src" "$out"
  srow() {  # road step command... (on the fresh copy)
    local road=$1 step=$2 tf status=ok
    shift 2
    fresh_copy
    tf=$(mktemp)
    if ! /usr/bin/time -f "%e %M" -o "$tf" "$@" >/dev/null 2>"$work/stderr"; then status=failed
    elif ! check_stamped; then status="failed (stamped file)"; fi
    read -r secs kb < <(tail -n 1 "$tf") || true
    printf "%-10s %-14s %8s s %8s MB  %s\n" "$road" "$step" "$secs" "$((kb / 1024))" "$status"
    rm -f "$tf" "$stamped"
  }
  srow rewrite stamp-one "$stamper" rewrite "$stamped" --page 1
  srow rewrite stamp-all "$stamper" rewrite "$stamped"
  srow document stamp-one "$stamper" document "$stamped" --page 1
  srow document stamp-all "$stamper" document "$stamped"
  if [ "$peers" = 1 ]; then
    row qpdf open - qpdf --show-npages "$src"
    row qpdf split-one 1 qpdf --empty --pages "$src" "$pages" -- "$out/p.pdf"
    row qpdf split-all "$pages" qpdf --split-pages "$src" "$out/p.pdf"
    if command -v mutool >/dev/null; then
      row mutool open - mutool show "$src" trailer
      row mutool split-one 1 mutool merge -o "$out/p.pdf" "$src" "$pages"
      row mutool split-all "$pages" bash "$root/bench/mutool_split.sh" "$src" "$pages" "$out"
    fi
  fi
  rm -rf "$out"
fi

# ---- mode 1 killed at random moments of the update ----
if [ "$kills" -gt 0 ]; then
  echo
  fresh_copy
  t0=$(date +%s%N)
  "$stamper" rewrite "$stamped" >/dev/null
  full=$(( ($(date +%s%N) - t0) / 1000000 ))
  echo "mode 1 stamping every page killed $kills times at random moments of its $full ms:"
  bad=0 whole=0 done_=0
  for k in $(seq "$kills"); do
    fresh_copy
    wait_ms=$(( RANDOM * RANDOM % (full + 1) ))
    "$stamper" rewrite "$stamped" >/dev/null 2>&1 &
    pid=$!
    sleep "$(printf '%d.%03d' $((wait_ms / 1000)) $((wait_ms % 1000)))"
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    if [ "$(stat -c %s "$stamped")" = "$bytes" ] && cmp -s "$src" "$stamped"; then
      left=original; whole=$((whole + 1))
    elif check_stamped; then
      left=complete; done_=$((done_ + 1))
    else
      left="NEITHER ORIGINAL NOR COMPLETE"; bad=1
    fi
    leftover=$(find "$work" -maxdepth 1 -name '.stamped.pdf.*' | wc -l) extra=""
    [ "$leftover" = 0 ] || extra=", $leftover hidden copy left beside it"
    echo "  kill $k at $wait_ms ms: $left$extra"
    find "$work" -maxdepth 1 -name '.stamped.pdf.*' -delete
  done
  rm -f "$stamped"
  echo "original $whole, complete $done_ of $kills"
  [ "$bad" = 0 ] || exit 1
fi

[ "$cgroup" = 1 ] || exit 0

# ---- both roads in a memory control group of 512 MB ----
limit=$((512 * 1024 * 1024))
group="" kind=""
cleanup_group() { [ -n "$group" ] && [ -d "$group" ] && rmdir "$group" 2>/dev/null; true; }
trap cleanup_group EXIT
if command -v systemd-run >/dev/null && systemd-run --scope --quiet -p MemoryMax=512M true >/dev/null 2>&1; then
  kind=systemd-run
elif [ -f /sys/fs/cgroup/cgroup.controllers ]; then
  # cgroup v2: a folder below this process's own group.
  own=$(awk -F: '$1 == "0" {print $3}' /proc/self/cgroup)
  g=/sys/fs/cgroup${own%/}/folio-large-$$
  if grep -qw memory "/sys/fs/cgroup${own%/}/cgroup.subtree_control" 2>/dev/null && mkdir "$g" 2>/dev/null; then
    group=$g
    if echo "$limit" >"$g/memory.max" 2>/dev/null; then
      echo 0 >"$g/memory.swap.max" 2>/dev/null || true
      kind="cgroup v2 $g"
    fi
  fi
else
  # cgroup v1: a folder below this process's own memory group.
  own=$(awk -F: '$2 ~ /(^|,)memory(,|$)/ {print $3}' /proc/self/cgroup)
  g=/sys/fs/cgroup/memory${own%/}/folio-large-$$
  if [ -n "$own" ] && mkdir "$g" 2>/dev/null; then
    group=$g
    if echo "$limit" >"$g/memory.limit_in_bytes" 2>/dev/null; then
      echo "$limit" >"$g/memory.memsw.limit_in_bytes" 2>/dev/null || true
      kind="cgroup v1 $g"
    fi
  fi
fi
if [ -z "$kind" ]; then
  echo
  echo "memory cgroup: none can be made here (no systemd-run scope, no writable cgroup folder): step skipped"
  exit 0
fi

limited() {  # command... : runs it in the 512 MB group
  if [ "$kind" = systemd-run ]; then
    systemd-run --scope --quiet -p MemoryMax=512M -p MemorySwapMax=0 "$@"
  else
    sh -c 'echo $$ >"$0/cgroup.procs" && exec "$@"' "$group" "$@"
  fi
}

echo
echo "in a memory cgroup of 512 MB ($kind):"
failed=0
crow() {  # road step want command...
  local road=$1 step=$2 want=$3 status=ok rc=0 tf
  shift 3
  rm -rf "$out" && mkdir -p "$out"
  tf=$(mktemp)
  limited /usr/bin/time -f "%e %M" -o "$tf" "$@" >/dev/null 2>"$work/stderr" || rc=$?
  if [ "$rc" != 0 ]; then status="failed (exit $rc)"; failed=1
  elif [ "$want" != - ] && ! check_outputs "$out" "$want"; then status="failed (outputs)"; failed=1; fi
  local secs="" kb=0
  read -r secs kb < <(tail -n 1 "$tf" 2>/dev/null) || true
  case $kb in ''|*[!0-9]*) kb=0 ;; esac
  rm -f "$tf"
  printf "%-10s %-14s %8s s %8s MB  %s\n" "$road" "$step" "${secs:--}" "$((kb / 1024))" "$status"
}
crow foliocli split-one 1 "$cli" -SPR "$src" "$pages" "$out/p"
crow foliocli split-all "$pages" "$cli" -SPE "$src" "$out/p"
crow document open - "$large" doc-open "$src"
crow document split-one 1 "$large" doc-page "$src" "$pages" "$out/p.pdf"
crow document split-all "$pages" "$docsplit" split "$src" "$out"
scrow() {  # road step command... (on the fresh copy)
  local road=$1 step=$2 status=ok rc=0 tf
  shift 2
  fresh_copy
  tf=$(mktemp)
  limited /usr/bin/time -f "%e %M" -o "$tf" "$@" >/dev/null 2>"$work/stderr" || rc=$?
  if [ "$rc" != 0 ]; then status="failed (exit $rc)"; failed=1
  elif ! check_stamped; then status="failed (stamped file)"; failed=1; fi
  local secs="" kb=0
  read -r secs kb < <(tail -n 1 "$tf" 2>/dev/null) || true
  case $kb in ''|*[!0-9]*) kb=0 ;; esac
  rm -f "$tf" "$stamped"
  printf "%-10s %-14s %8s s %8s MB  %s\n" "$road" "$step" "${secs:--}" "$((kb / 1024))" "$status"
}
scrow rewrite stamp-one "$stamper" rewrite "$stamped" --page 1
scrow rewrite stamp-all "$stamper" rewrite "$stamped"
scrow document stamp-one "$stamper" document "$stamped" --page 1
scrow document stamp-all "$stamper" document "$stamped"
rm -rf "$out"
[ "$failed" = 0 ] && echo "both roads succeeded within 512 MB" || { echo "a road failed within 512 MB"; exit 1; }
