#!/bin/sh
# Opening a 2,000-page file with cross-reference and object streams and
# walking every page: the file layer (bench/filelayer_open) against
# `qpdf --show-npages` and `mutool info` on the same file.  Best of RUNS
# wall times in milliseconds.
#
#   bench/filelayer_open.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR (default build) must hold bench/make_pdf and bench/filelayer_open
# (cmake --build BUILD_DIR --target make_pdf filelayer_open).
set -eu
BUILD=${1:-build}
RUNS=${2:-5}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT INT TERM

"$BUILD/bench/make_pdf" --tex "$WORK/classic.pdf" 2000 7 >/dev/null
qpdf --object-streams=generate "$WORK/classic.pdf" "$WORK/xrefstm.pdf"
echo "file: $(wc -c < "$WORK/xrefstm.pdf") bytes, $(qpdf --show-npages "$WORK/xrefstm.pdf") pages (cross-reference stream, object streams)"

# Best wall time of RUNS runs of a command, in milliseconds.
best_ms() {
    best=
    i=0
    while [ $i -lt "$RUNS" ]; do
        t0=$(date +%s%N)
        "$@" >/dev/null 2>&1
        t1=$(date +%s%N)
        t=$(( (t1 - t0) / 1000 ))
        if [ -z "$best" ] || [ $t -lt $best ]; then best=$t; fi
        i=$((i + 1))
    done
    awk -v us="$best" 'BEGIN { printf "%.1f", us / 1000 }'
}

fl=$("$BUILD/bench/filelayer_open" "$WORK/xrefstm.pdf" "$RUNS" | awk '/best_ms/ { print $2 }')
flproc=$(best_ms "$BUILD/bench/filelayer_open" "$WORK/xrefstm.pdf" 1)
q=$(best_ms qpdf --show-npages "$WORK/xrefstm.pdf")
if command -v mutool >/dev/null 2>&1; then m=$(best_ms mutool info "$WORK/xrefstm.pdf"); else m=n/a; fi
printf '%-44s %10s ms\n' "file layer: open + walk pages (in process)" "$fl"
printf '%-44s %10s ms\n' "file layer: whole process" "$flproc"
printf '%-44s %10s ms\n' "qpdf --show-npages" "$q"
printf '%-44s %10s ms\n' "mutool info" "$m"
