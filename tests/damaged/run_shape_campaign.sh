#!/bin/bash
# The kinds made on sources of other shapes (token_variants.py and
# value_variants.py, on the sources of shape_sources.py and the campaign's
# small self-made files and manuals), over one or more seeds, with a bounded
# sample of the older kinds and mutations, then OK / clean failure / BAD
# counts per road over all.
#
#   bash tests/damaged/run_shape_campaign.sh BUILD_DIR OUTDIR [options]
#     --only KINDS   the kinds made, comma-separated, of token, object and
#                    value (default token,object; --kinds is the same)
#     --seed N[,N]   their seeds (default 36,37 for token and object, 39
#                    when --only names value alone)
#     --jobs N       variants checked at once (default 3)
#     --old N        variants of the older kinds checked, spread over all
#                    of seed 33's (default 600; 0 leaves them out)
#     --new N        only N variants of the kinds asked for per seed,
#                    spread over all made (default all)
#     --cli PATH     foliocli to run (default BUILD_DIR/console/foliocli)
#     --doc PATH     document-class driver (default
#                    BUILD_DIR/tests/damaged/split_merge_document)
#
# OUTDIR keeps new/ (new/seed-N with several seeds) and old/ (each a
# campaign of run_campaign.sh, its report.txt listing the BAD cases) and
# summary.txt.  About 5,700 token and object variants and the sample: about
# 40 minutes on 3 jobs; the value kind on seed 39 (about 1,500 variants):
#   bash tests/damaged/run_shape_campaign.sh BUILD_DIR OUTDIR --only value --seed 39 --old 0 --jobs 4
# Exit 1 when any case is BAD.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 2 ] || { sed -n 2,27p "$0"; exit 2; }
build=$1 out=$2
shift 2
jobs=3 seed="" kinds=token,object old=600 new=() tools=()
while [ $# -gt 0 ]; do
    case $1 in
        --only|--kinds) kinds=$2; shift ;;
        --jobs) jobs=$2; shift ;;
        --seed) seed=$2; shift ;;
        --old) old=$2; shift ;;
        --new) new=(--sample "$2"); shift ;;
        --cli|--doc) tools+=("$1" "$2"); shift ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
if [ -z "$seed" ]; then
    seed=36,37
    [ "$kinds" != value ] || seed=39
fi
mkdir -p "$out"
py=${PYTHON:-$(command -v /usr/bin/python3 || command -v python3)}
dirs=()
bash "$here/run_campaign.sh" "$build" "$out/new" --only "$kinds" --seed "$seed" --jobs "$jobs" \
    "${new[@]}" "${tools[@]}" > "$out/new.log" 2>&1
case $seed in
    *,*) IFS=, read -r -a seeds <<< "$seed"; for s in "${seeds[@]}"; do dirs+=("$out/new/seed-$s"); done ;;
    *) dirs+=("$out/new") ;;
esac
if [ "$old" -gt 0 ]; then
    bash "$here/run_campaign.sh" "$build" "$out/old" --seed 33 --sample "$old" --jobs "$jobs" \
        "${tools[@]}" > "$out/old.log" 2>&1
    dirs+=("$out/old")
fi
"$py" "$here/report_damaged_results.py" --roads "${dirs[@]}" | tee "$out/summary.txt"
