#!/bin/bash
# Copies every page of each source in several orders within one open of the
# document class (split_merge_document --orders) and fails when a page's
# verdict depends on the order, or when the driver crashes.  A page refused
# in every order is no fault here: damaged sources may lose pages.
#
#   bash tests/damaged/copy_orders.sh DRIVER OUTDIR [--variants] SOURCE_OR_FOLDER...
#
# --variants first writes the quick set of damaged variants of the small
# generated sources (make_damaged_variants.py) into OUTDIR and checks them
# too.  The outputs of each source go to a folder of their own under OUTDIR.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 2 ] || { sed -n 2,11p "$0"; exit 2; }
driver=$1 out=$2
shift 2
[ -x "$driver" ] || { echo "not built: $driver" >&2; exit 2; }
rm -rf "$out"
mkdir -p "$out"
py=${PYTHON:-$(command -v /usr/bin/python3 || command -v python3)}
sources=()
for a in "$@"; do
    if [ "$a" = --variants ]; then
        "$py" "$here/make_damaged_variants.py" "$out/made" --quick --no-manuals >/dev/null || exit 2
        while IFS= read -r f; do sources+=("$f"); done < <(find "$out/made" -name '*.pdf' | sort)
    elif [ -d "$a" ]; then
        while IFS= read -r f; do sources+=("$f"); done < <(find "$a" -maxdepth 1 -type f ! -name '.*' | sort)
    else
        sources+=("$a")
    fi
done
[ ${#sources[@]} -gt 0 ] || { echo "no sources" >&2; exit 2; }
bad=0 i=0
for f in "${sources[@]}"; do
    i=$((i + 1))
    dir=$out/runs/$i
    mkdir -p "$dir"
    "$driver" --orders "$f" "$dir" > "$dir/stdout" 2> "$dir/stderr"
    rc=$?
    case $rc in
        0 | 1) ;;
        3) echo "ORDER-DEPENDENT $f"; grep '^ORDERS page' "$dir/stdout"; bad=$((bad + 1)) ;;
        *) echo "FAILED (exit $rc) $f"; tail -3 "$dir/stderr"; bad=$((bad + 1)) ;;
    esac
done
echo "${#sources[@]} sources, $bad whose pages depend on the copy order or that crashed"
[ $bad -eq 0 ]
