#!/bin/bash
# The token and object kinds (token_variants.py on the sources of
# shape_sources.py) over two seeds, with a bounded sample of the older kinds
# and mutations, then OK / clean failure / BAD counts per road over all.
#
#   bash tests/damaged/run_shape_campaign.sh BUILD_DIR OUTDIR [options]
#     --jobs N       variants checked at once (default 3)
#     --seed N,N     seeds of the token and object kinds (default 36,37)
#     --old N        variants of the older kinds checked, spread over all
#                    of seed 33's (default 600; 0 leaves them out)
#     --new N        only N token and object variants per seed, spread over
#                    all made (default all)
#
# OUTDIR keeps new/seed-N and old/ (each a campaign of run_campaign.sh, its
# report.txt listing the BAD cases) and summary.txt.  About 5,700 token and
# object variants and the sample: about 40 minutes on 3 jobs.  Exit 1 when
# any case is BAD.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 2 ] || { sed -n 2,17p "$0"; exit 2; }
build=$1 out=$2
shift 2
jobs=3 seed=36,37 old=600 new=()
while [ $# -gt 0 ]; do
    case $1 in
        --jobs) jobs=$2; shift ;;
        --seed) seed=$2; shift ;;
        --old) old=$2; shift ;;
        --new) new=(--sample "$2"); shift ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
mkdir -p "$out"
py=${PYTHON:-$(command -v /usr/bin/python3 || command -v python3)}
dirs=()
bash "$here/run_campaign.sh" "$build" "$out/new" --only token,object --seed "$seed" --jobs "$jobs" \
    "${new[@]}" > "$out/new.log" 2>&1
case $seed in
    *,*) IFS=, read -r -a seeds <<< "$seed"; for s in "${seeds[@]}"; do dirs+=("$out/new/seed-$s"); done ;;
    *) dirs+=("$out/new") ;;
esac
if [ "$old" -gt 0 ]; then
    bash "$here/run_campaign.sh" "$build" "$out/old" --seed 33 --sample "$old" --jobs "$jobs" > "$out/old.log" 2>&1
    dirs+=("$out/old")
fi
"$py" "$here/report_damaged_results.py" --roads "${dirs[@]}" | tee "$out/summary.txt"
