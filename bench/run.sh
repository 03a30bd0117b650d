#!/usr/bin/env bash
# Times foliocli against qpdf (and mutool, pdftk where installed) on the same
# inputs in one run: a split into one file per page of a classic-xref PDF of
# 1,000 pages, and a merge of 20 files.  Prints wall time (hyperfine mean, or
# one /usr/bin/time run), peak memory (/usr/bin/time -f %M) and the ratios
# peer / foliocli.
#
#   bash bench/run.sh [PAGES] [MERGE_INPUTS]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
pages=${1:-1000}
inputs=${2:-20}
build=$root/build-release

if [ ! -x "$build/console/foliocli" ] || [ ! -x "$build/bench/make_pdf" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLIO_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target foliocli make_pdf >/dev/null
cli=$build/console/foliocli

work=${TMPDIR:-/tmp}/folio-bench
rm -rf "$work"
mkdir -p "$work/in"
"$build/bench/make_pdf" "$work/big.pdf" "$pages" Page
merge_args=()
qpdf_pages=()
files=()
for i in $(seq -w 1 "$inputs"); do
  "$build/bench/make_pdf" "$work/in/in$i.pdf" 50 "Input $i"
  merge_args+=(-I "$work/in/in$i.pdf")
  qpdf_pages+=("$work/in/in$i.pdf")
  files+=("$work/in/in$i.pdf")
done
echo "inputs: $work/big.pdf ($(qpdf --show-npages "$work/big.pdf") pages, $(stat -c %s "$work/big.pdf") bytes)," \
     "$inputs merge inputs of 50 pages"

have() { command -v "$1" >/dev/null 2>&1; }

# name|prepare|command, one per tool, for each task.
split_cmds=(
  "foliocli|rm -rf $work/s && mkdir -p $work/s|$cli -SPE $work/big.pdf $work/s/p"
  "qpdf|rm -rf $work/s && mkdir -p $work/s|qpdf --split-pages $work/big.pdf $work/s/p-%d.pdf"
)
merge_cmds=(
  "foliocli|rm -f $work/m.pdf|$cli -MER ${merge_args[*]} -O $work/m.pdf"
  "qpdf|rm -f $work/m.pdf|qpdf --empty --pages ${qpdf_pages[*]} -- $work/m.pdf"
)
if have mutool; then
  # "mutool convert" writes one file whatever the name pattern; a per-page
  # split takes one run per page.
  split_cmds+=("mutool|rm -rf $work/s && mkdir -p $work/s|bash $root/bench/mutool_split.sh $work/big.pdf $pages $work/s")
  merge_cmds+=("mutool|rm -f $work/m.pdf|mutool merge -o $work/m.pdf ${files[*]}")
fi
if have pdftk; then
  split_cmds+=("pdftk|rm -rf $work/s && mkdir -p $work/s|pdftk $work/big.pdf burst output $work/s/p_%04d.pdf")
  merge_cmds+=("pdftk|rm -f $work/m.pdf|pdftk ${files[*]} cat output $work/m.pdf")
fi

# Mean wall time in seconds of a command.
wall() {
  local prepare=$1 cmd=$2
  if have hyperfine; then
    hyperfine --warmup 1 --min-runs 5 --prepare "$prepare" --export-json "$work/h.json" "$cmd" >/dev/null
    python3 -c 'import json,sys; print("%.4f" % json.load(open(sys.argv[1]))["results"][0]["mean"])' "$work/h.json"
  else
    bash -c "$prepare"
    /usr/bin/time -f %e -o "$work/t.txt" bash -c "$cmd" >/dev/null 2>&1
    cat "$work/t.txt"
  fi
}

# Peak resident memory in KB of one run.
peak() {
  local prepare=$1 cmd=$2
  bash -c "$prepare"
  # shellcheck disable=SC2086
  /usr/bin/time -f %M -o "$work/m.txt" $cmd >/dev/null 2>&1
  cat "$work/m.txt"
}

run_task() {
  local title=$1
  shift
  local base_wall="" base_mem=""
  printf '\n%s\n' "$title"
  printf '  %-10s %12s %14s %12s %12s\n' tool "wall (s)" "peak (KB)" "time ratio" "mem ratio"
  for entry in "$@"; do
    IFS='|' read -r name prepare cmd <<<"$entry"
    local w m
    w=$(wall "$prepare" "$cmd")
    m=$(peak "$prepare" "$cmd")
    if [ -z "$base_wall" ]; then base_wall=$w; base_mem=$m; fi
    # A split that did not write one file per page is not comparable.
    if [ -d "$work/s" ] && [ "$(find "$work/s" -name '*.pdf' | wc -l)" -ne "$pages" ] && [[ $title == split* ]]; then
      echo "  $name wrote $(find "$work/s" -name '*.pdf' | wc -l) files instead of $pages" >&2
    fi
    printf '  %-10s %12s %14s %11sx %11sx\n' "$name" "$w" "$m" \
      "$(python3 -c "print('%.2f' % ($w / $base_wall))")" "$(python3 -c "print('%.2f' % ($m / $base_mem))")"
  done
}

run_task "split into one file per page ($pages pages); ratio = tool / foliocli" "${split_cmds[@]}"
run_task "merge of $inputs files; ratio = tool / foliocli" "${merge_cmds[@]}"
