#!/bin/bash
# Makes the damaged variants, runs both roads on each in parallel and sums up.
#
#   bash tests/damaged/run_campaign.sh BUILD_DIR [OUTDIR] [options]
#     --quick        about 70 variants of the small generated sources
#     --jobs N       variants checked at once (default 4)
#     --cli PATH     foliocli to run (default BUILD_DIR/console/foliocli)
#     --doc PATH     document-class driver (default
#                    BUILD_DIR/tests/damaged/split_merge_document)
#     --seed N[,N..] generator seed (default 33); with several seeds, one
#                    campaign per seed in OUTDIR/seed-N, the seeds after the
#                    first making the mutation kind only
#     --only KINDS   make only these kinds (comma-separated, e.g. mutation;
#                    the token, object and value kinds are made only when
#                    named, apart from the others: --only token,object or
#                    --only value)
#     --sample N     check only N of the variants made, spread over them
#
# OUTDIR (default a new folder under /tmp) keeps variants/, results/, the
# runs of BAD cases (runs/) and report.txt.  Exit 1 when any case is BAD.
# The whole campaign, both seeds:
#   bash tests/damaged/run_campaign.sh BUILD_DIR OUTDIR --seed 33,34 --jobs 6
# The token and object kinds with a sample of the others, summed per road:
#   bash tests/damaged/run_shape_campaign.sh BUILD_DIR OUTDIR
# The value kind (seed 39) alone, summed per road:
#   bash tests/damaged/run_shape_campaign.sh BUILD_DIR OUTDIR --only value --seed 39 --old 0
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 1 ] || { sed -n 2,28p "$0"; exit 2; }
build=$1
shift
out=""
if [ $# -ge 1 ] && [ "${1#--}" = "$1" ]; then
    out=$1
    shift
fi
jobs=4 quick="" seed=33 only=() sample=()
cli="$build/console/foliocli"
doc="$build/tests/damaged/split_merge_document"
while [ $# -gt 0 ]; do
    case $1 in
        --quick) quick=--quick ;;
        --jobs) jobs=$2; shift ;;
        --cli) cli=$2; shift ;;
        --doc) doc=$2; shift ;;
        --seed) seed=$2; shift ;;
        --only) only=(--only "$2"); shift ;;
        --sample) sample=(--sample "$2"); shift ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
[ -n "$out" ] || out=$(mktemp -d /tmp/damaged-campaign.XXXXXX)
for p in "$cli" "$doc"; do
    [ -x "$p" ] || { echo "not built: $p" >&2; exit 2; }
done
# The system interpreter when there is one: a version manager's shim can cost
# seconds per start, and every variant starts one.
py=${PYTHON:-$(command -v /usr/bin/python3 || command -v python3)}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
IFS=, read -r -a seeds <<< "$seed"
rc=0
for s in "${seeds[@]}"; do
    dir=$out
    [ ${#seeds[@]} -eq 1 ] || dir=$out/seed-$s
    rm -rf "$dir/variants" "$dir/results" "$dir/runs" "$dir/sources"
    mkdir -p "$dir"
    kinds=("${only[@]}")
    [ "$s" = "${seeds[0]}" ] || [ ${#kinds[@]} -gt 0 ] || kinds=(--only mutation)
    "$py" "$here/make_damaged_variants.py" "$dir" --seed "$s" $quick "${kinds[@]}" "${sample[@]}"
    ls "$dir/variants" | xargs -P "$jobs" -n 1 "$py" "$here/check_damaged_variant.py" \
        --cli "$cli" --doc "$doc" --campaign "$dir" > "$dir/progress.txt"
    [ ${#seeds[@]} -eq 1 ] || echo "== seed $s"
    "$py" "$here/report_damaged_results.py" "$dir" | tee "$dir/report.txt" || rc=1
done
exit $rc
