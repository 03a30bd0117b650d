#!/usr/bin/env bash
# Times foliocli against qpdf, mutool and pdftk on the same inputs in one run.
#
# Cases (quick mode, the default, takes a few minutes):
#   split-plain-1000   one file per page of a generated plain file (1.9 MB)
#   split-tex-500      one file per page of a generated TeX-shaped file
#   split-tex-2000       (make_pdf --tex: shared embedded fonts, compressed
#                         kerned text, link annotations; 2,000 pages = 13.5 MB)
#   split-octave       octave.pdf from octave-doc (1,158 pages, 7 MB)
#   split-refman       refman.pdf from r-doc-pdf (2,415 pages, 13.6 MB)
#   merge-tex-16       16 generated TeX-shaped files of 250-850 pages, 8,800 pages
#   merge-real-15      the 15 PDF manuals of r-doc-pdf, octave-doc and
#                      gnuplot-doc, 7,042 pages
#   merge-amc-ja-16    16 copies of auto-multiple-choice.ja.pdf (its large
#                      embedded CJK fonts: the output is mostly stream data)
#   merge-images-8     8 generated files of 6 pages, each page one 768 KB
#                      image (make_pdf --images: nearly all stream data)
# --full adds:
#   split-tex-8000, split-tex-20000 (54 and 135 MB), split-real-all (the 15
#   manuals in one file, 7,042 pages), merge-tex-16-big (16 x 1,250 pages).
#
# The Debian manuals are rewritten with `qpdf --object-streams=disable`, since
# foliocli reads classic cross-reference tables only; cases whose packages are
# missing are skipped (bash scripts/bench-deps.sh installs them).  Inputs are
# made once into ${TMPDIR:-/tmp}/folio-bench/in and reused; outputs go to
# ${TMPDIR:-/tmp}/folio-bench/out.
#
# Per case and tool: wall time (hyperfine median for cp and for a tool whose
# first run took under 2 s, 10 s for foliocli; else that one run), peak RSS, the output bytes and whether one file per page was
# written.  The floor is `cp -r` of foliocli's output folder (`cp` of its
# merged file); a merge also times `cp` of its input files into a folder (the
# same input bytes) and shows how much of foliocli's output is stream data.
# Ratios: best peer / foliocli (goal >= 3) and foliocli / cp (goal <= 2, for a
# merge against the cp of its inputs).  Every run starts after `sync`, with
# the inputs in the page cache.  A summary table is printed at the end and kept in
# ${TMPDIR:-/tmp}/folio-bench/results.tsv.
#
#   bash bench/run.sh [--full] [--only REGEX] [--sizes "N..."] [--rev REV | --cli PATH] [--runs N] [--no-peers]
#                      [--normal-priority]
#
#   --only REGEX  run only the cases whose name matches REGEX (grep -E)
#   --sizes "N.." page counts of the split-tex cases (default "500 2000",
#                 --full "500 2000 8000 20000"); with --only split-tex and
#                 --no-peers a quick series for the growth of foliocli's time
#   --rev REV     build foliocli from a clean export of git revision REV
#                 (default: the working tree, in build-bench)
#   --cli PATH    use this foliocli binary
#   --runs N      hyperfine runs of foliocli and cp (default 3, --full 5)
#   --no-peers    time foliocli and cp only
#   --normal-priority
#                 run peers and cp at normal priority.  foliocli lowers its
#                 own priority (nice 19, SCHED_IDLE) when a job starts, so by
#                 default every tool runs that way, which keeps the comparison
#                 fair on a machine that is busy with other work.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

full=0 only="" rev="" cli="" runs="" peers=1 sizes_arg="" low="chrt --idle 0 nice -n 19 "
while [ $# -gt 0 ]; do
  case $1 in
    --full) full=1 ;;
    --only) only=$2; shift ;;
    --sizes) sizes_arg=$2; shift ;;
    --rev) rev=$2; shift ;;
    --cli) cli=$2; shift ;;
    --runs) runs=$2; shift ;;
    --no-peers) peers=0 ;;
    --normal-priority) low="" ;;
    *) echo "usage: bash bench/run.sh [--full] [--only REGEX] [--sizes \"N...\"] [--rev REV | --cli PATH] [--runs N] [--no-peers] [--normal-priority]" >&2
       exit 2 ;;
  esac
  shift
done
[ -n "$runs" ] || runs=$((full ? 5 : 3))

work=${TMPDIR:-/tmp}/folio-bench
mkdir -p "$work/in" "$work/out"
have() { command -v "$1" >/dev/null 2>&1; }
for t in qpdf python3; do
  have "$t" || { echo "bench: $t is missing (bash scripts/deps.sh)" >&2; exit 1; }
done

# ---- programs ---------------------------------------------------------------------------

build=$root/build-bench
# Builds quietly; the build's output is shown when it fails.
quiet() {
  "$@" >"${TMPDIR:-/tmp}/folio-bench-build.log" 2>&1 ||
    { cat "${TMPDIR:-/tmp}/folio-bench-build.log" >&2; echo "bench: build failed: $*" >&2; exit 1; }
}
configure() {  # source folder, build folder
  [ -f "$2/build.ninja" ] ||
    quiet cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLIO_TESTS=OFF
}
configure "$root" "$build"
# The generator needs zlib only and builds whatever state the engine is in.
quiet cmake --build "$build" -j4 --target make_pdf
make_pdf=$build/bench/make_pdf

version=""
if [ -n "$cli" ]; then
  version="binary $cli"
elif [ -n "$rev" ]; then
  sha=$(git rev-parse --short "$rev^{commit}")
  src=$work/rev-$sha
  if [ ! -x "$src/build/console/foliocli" ]; then
    rm -rf "$src"
    mkdir -p "$src/src"
    git archive "$sha" | tar -x -C "$src/src"
    configure "$src/src" "$src/build"
    quiet cmake --build "$src/build" -j4 --target foliocli
  fi
  cli=$src/build/console/foliocli
  version="commit $sha (clean export)"
else
  quiet cmake --build "$build" -j4 --target foliocli
  cli=$build/console/foliocli
  changed=$(git status --porcelain -- engine console platform CMakeLists.txt | wc -l)
  version="working tree at $(git rev-parse --short HEAD), $changed changed engine/console/platform files"
fi

# ---- inputs -----------------------------------------------------------------------------

# Peers run in the work folder: pdftk burst leaves doc_data.txt in the
# current folder.
cd "$work"

# A generated input is made again when the generator is newer than it.
gen() {  # out, make_pdf arguments...
  local out=$1
  shift
  if [ ! -s "$out" ] || [ "$make_pdf" -nt "$out" ]; then
    "$make_pdf" "$@" || { echo "bench: make_pdf $* failed" >&2; exit 1; }
  fi
}
real_sources=(
  /usr/share/R/doc/manual/R-FAQ.pdf /usr/share/R/doc/manual/R-admin.pdf
  /usr/share/R/doc/manual/R-data.pdf /usr/share/R/doc/manual/R-exts.pdf
  /usr/share/R/doc/manual/R-intro.pdf /usr/share/R/doc/manual/R-ints.pdf
  /usr/share/R/doc/manual/R-lang.pdf /usr/share/R/doc/manual/fullrefman.pdf
  /usr/share/R/doc/manual/refman.pdf /usr/share/doc/gnuplot/gnuplot.pdf
  /usr/share/doc/octave/liboctave.pdf /usr/share/doc/octave/octave.pdf
  /usr/share/doc/octave/refcard-a4.pdf /usr/share/doc/octave/refcard-legal.pdf
  /usr/share/doc/octave/refcard-letter.pdf
)
# The classic-xref copy of a Debian manual; empty when it is not installed.
real() {  # source path -> prints the converted path
  local src=$1 out=$work/in/real-$(basename "$1")
  [ -f "$src" ] || return 0
  [ -s "$out" ] || qpdf --object-streams=disable "$src" "$out" || [ -s "$out" ] ||
    { echo "bench: qpdf could not rewrite $src" >&2; return 0; }
  echo "$out"
}
npages() { qpdf --show-npages "$1"; }

# ---- timing -----------------------------------------------------------------------------

# Each run starts with an empty output place and no dirty pages pending.
prep() { printf 'rm -rf %q %q; mkdir -p %q; sync' "$1" "$work/out/cp" "$(dirname "$1")"; }

# hyperfine median (or one timed run) in seconds of a command: the median
# shrugs off a run that waited behind other work.
mean_time() {  # prepare, command
  if have hyperfine; then
    hyperfine --warmup 1 --runs "$runs" --prepare "$1" --export-json "$work/h.json" "$2" >/dev/null 2>&1 ||
      { echo "fail"; return; }
    python3 -c 'import json,sys; print("%.3f" % json.load(open(sys.argv[1]))["results"][0]["median"])' "$work/h.json"
  else
    one_run "$1" "$2" | cut -d' ' -f1
  fi
}
# One run: "wall_seconds peak_kb", or "fail".
one_run() {  # prepare, command
  bash -c "$1"
  local start=$EPOCHREALTIME end
  if /usr/bin/time -f '%M' -o "$work/t.txt" bash -c "$2" >"$work/run.log" 2>&1; then
    end=$EPOCHREALTIME
    echo "$(python3 -c "import sys; print('%.3f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$start" "$end") $(tail -n1 "$work/t.txt")"
  else
    echo "fail"
  fi
}
ratio() { python3 -c "import sys; a,b=sys.argv[1:]; print('-' if a in ('','-','fail') or b in ('','-','fail') or float(b)==0 else '%.2f' % (float(a)/float(b)))" "$1" "$2"; }
mb() { python3 -c "import sys; print('%.1f' % (int(sys.argv[1])/1e6))" "$1"; }

results=$work/results.tsv
printf 'case\tpages\tinput_bytes\tfoliocli_s\tfoliocli_kb\tqpdf_s\tqpdf_kb\tmutool_s\tmutool_kb\tpdftk_s\tpdftk_kb\toutput_bytes\tcp_s\tbest_peer_over_foliocli\tfoliocli_over_cp\tcp_inputs_s\tfoliocli_over_cp_inputs\tstream_share\n' >"$results"

# Checks a split folder: one file per page.  Also checks three of foliocli's
# outputs with qpdf (one page each, no errors).
check_split() {  # tool, folder, pages
  local n
  n=$(find "$2" -name '*.pdf' | wc -l)
  if [ "$n" -ne "$3" ]; then echo "WRONG: $n files for $3 pages"; return; fi
  if [ "$1" = foliocli ]; then
    local f files
    mapfile -t files < <(find "$2" -name '*.pdf' | sort)
    for f in "${files[0]}" "${files[$(($3 / 2))]}" "${files[$(($3 - 1))]}"; do
      if ! qpdf --check "$f" >/dev/null 2>&1 || [ "$(npages "$f")" != 1 ]; then
        echo "WRONG: $f fails qpdf --check"; return
      fi
    done
  fi
  echo "ok"
}
check_merge() {  # tool, file, pages
  [ -s "$2" ] || { echo "WRONG: no output"; return; }
  local n
  n=$(npages "$2" 2>/dev/null || echo 0)
  [ "$n" = "$3" ] || { echo "WRONG: $n pages for $3"; return; }
  if [ "$1" = foliocli ] && ! qpdf --check "$2" >/dev/null 2>&1; then echo "WRONG: qpdf --check fails"; return; fi
  echo "ok"
}

# Runs one case.  kind = split | merge; inputs = the source(s).
run_case() {  # name, kind, inputs...
  local name=$1 kind=$2
  shift 2
  [ -z "$only" ] || grep -qE "$only" <<<"$name" || return 0
  local inputs=("$@") pages=0 bytes=0 f
  for f in "${inputs[@]}"; do
    pages=$((pages + $(npages "$f")))
    bytes=$((bytes + $(stat -c %s "$f")))
  done
  cat "${inputs[@]}" >/dev/null  # into the page cache
  printf '\n%s: %s of %d file(s), %d pages, %s MB\n' "$name" "$kind" "${#inputs[@]}" "$pages" "$(mb "$bytes")"
  printf '  %-9s %9s %10s %12s  %s\n' tool "wall (s)" "peak (MB)" "output (MB)" check

  local out=$work/out/$name tools=(foliocli) cmd
  if [ "$peers" = 1 ]; then
    tools+=(qpdf)
    have mutool && tools+=(mutool)
    have pdftk && tools+=(pdftk)
  fi
  declare -A wall=() peak=()
  local folio_bytes=0
  for tool in "${tools[@]}"; do
    local target=$out/$tool
    if [ "$kind" = split ]; then
      target=$out/$tool/
      case $tool in
        foliocli) cmd="$cli -SPE ${inputs[0]} ${target}p" ;;
        qpdf) cmd="qpdf --split-pages ${inputs[0]} ${target}p-%d.pdf" ;;
        mutool) cmd="bash $root/bench/mutool_split.sh ${inputs[0]} $pages $target" ;;
        pdftk) cmd="pdftk ${inputs[0]} burst output ${target}p_%06d.pdf" ;;
      esac
    else
      target=$out/$tool.pdf
      case $tool in
        foliocli) cmd="$cli -MER"; for f in "${inputs[@]}"; do cmd+=" -I $f"; done; cmd+=" -O $target" ;;
        qpdf) cmd="qpdf --empty --pages ${inputs[*]} -- $target" ;;
        mutool) cmd="mutool merge -o $target ${inputs[*]}" ;;
        pdftk) cmd="pdftk ${inputs[*]} cat output $target" ;;
      esac
    fi
    local prepare
    if [ "$kind" = split ]; then prepare="$(prep "$target") && mkdir -p $target"; else prepare=$(prep "$target"); fi
    local w m r
    cmd=$low$cmd
    r=$(one_run "$prepare" "$cmd")
    if [ "$r" = fail ]; then
      w=fail m=-
      echo "  $tool failed: $(tail -n 3 "$work/run.log" | tr '\n' ' ')" >&2
    else
      w=${r% *} m=${r#* }
      # A run under 2 s (10 s for foliocli) is timed again over several runs
      # (the last output stays for the checks).
      local limit=2
      [ "$tool" = foliocli ] && limit=10
      if python3 -c "import sys; sys.exit(float(sys.argv[1]) >= float(sys.argv[2]))" "$w" "$limit"; then
        w=$(mean_time "$prepare" "$cmd")
      fi
    fi
    local check size
    if [ "$kind" = split ]; then
      check=$(check_split "$tool" "$target" "$pages")
      size=$(du -sb "$target" | cut -f1)
    else
      check=$(check_merge "$tool" "$target" "$pages")
      size=$(stat -c %s "$target" 2>/dev/null || echo 0)
    fi
    [ "$tool" = foliocli ] && folio_bytes=$size
    wall[$tool]=$w
    peak[$tool]=$m
    [ "$m" = - ] || m=$(python3 -c "import sys; print('%.1f' % (int(sys.argv[1])/1024))" "$m")
    printf '  %-9s %9s %10s %12s  %s\n' "$tool" "$w" "$m" "$(mb "$size")" "$check"
    # Only foliocli's output is kept (for the floor); peers' are large.
    [ "$tool" = foliocli ] || rm -rf "$target"
  done

  # The floor: copying foliocli's output bytes.
  local cpw
  if [ "$kind" = split ]; then
    cpw=$(mean_time "$(prep "$work/out/cp")" "${low}cp -r $out/foliocli $work/out/cp")
  else
    cpw=$(mean_time "$(prep "$work/out/cp")" "${low}cp $out/foliocli.pdf $work/out/cp")
  fi
  # A merge: the cp of its input files (the same input bytes), and the part
  # of foliocli's output that is stream data (the bytes between "stream"
  # and "endstream", counted by a plain scan).
  local cpi=- rci=- share=-
  if [ "$kind" = merge ]; then
    cpi=$(mean_time "$(prep "$work/out/cp")" "mkdir -p $work/out/cp && ${low}cp ${inputs[*]} $work/out/cp/")
    rci=$(ratio "${wall[foliocli]}" "$cpi")
    share=$(python3 "$root/bench/stream_share.py" "$out/foliocli.pdf")
  fi
  rm -rf "$work/out/cp" "$out"
  local best="" best_tool="-"
  for tool in qpdf mutool pdftk; do
    local t=${wall[$tool]:-}
    [ -n "$t" ] && [ "$t" != fail ] || continue
    if [ -z "$best" ] || python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) < float(sys.argv[2]) else 1)" "$t" "$best"; then
      best=$t best_tool=$tool
    fi
  done
  local rp rc
  rp=$(ratio "$best" "${wall[foliocli]}")
  rc=$(ratio "${wall[foliocli]}" "$cpw")
  printf '  %-9s %9s %10s %12s\n' "cp (floor)" "$cpw" "" "$(mb "$folio_bytes")"
  if [ "$kind" = merge ]; then
    printf '  %-9s %9s %10s %12s\n' "cp inputs" "$cpi" "" "$(mb "$bytes")"
    printf '  stream data: %s of foliocli'"'"'s output\n' "$share"
  fi
  printf '  best peer %s %s s: peer/foliocli = %s (goal >= 3), foliocli/cp = %s, foliocli/cp of the inputs = %s (goal <= 2)\n' \
    "$best_tool" "${best:--}" "$rp" "$rc" "$rci"
  printf '%s\t%d\t%d\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%d\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$pages" "$bytes" \
    "${wall[foliocli]}" "${peak[foliocli]}" "${wall[qpdf]:--}" "${peak[qpdf]:--}" "${wall[mutool]:--}" \
    "${peak[mutool]:--}" "${wall[pdftk]:--}" "${peak[pdftk]:--}" "$folio_bytes" "$cpw" "$rp" "$rc" "$cpi" "$rci" \
    "$share" >>"$results"
}

echo "foliocli: $version"
echo "peers: qpdf $(qpdf --version | head -n1 | awk '{print $3}')," \
     "mutool $(have mutool && mutool -v 2>&1 | awk 'NR==1{print $3}' || echo missing)," \
     "pdftk $(have pdftk && pdftk --version 2>/dev/null | grep -o -m1 '[0-9][0-9.]*' | head -n1 || echo missing)," \
     "hyperfine runs: $runs; $(nproc) cores; inputs in $work/in"
echo "priority of every tool: ${low:-normal (peers and cp); foliocli lowers its own}"
# Other work on the machine shows in the timings: say how busy it was.
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"

# ---- cases ------------------------------------------------------------------------------

want() { [ -z "$only" ] || grep -qE "$only" <<<"$1"; }

want split-plain-1000 && { gen "$work/in/plain-1000.pdf" "$work/in/plain-1000.pdf" 1000 Page
  run_case split-plain-1000 split "$work/in/plain-1000.pdf"; }
sizes=(500 2000)
[ "$full" = 1 ] && sizes+=(8000 20000)
[ -z "$sizes_arg" ] || read -r -a sizes <<<"$sizes_arg"
for n in "${sizes[@]}"; do
  want "split-tex-$n" || continue
  gen "$work/in/tex-$n.pdf" --tex "$work/in/tex-$n.pdf" "$n" 1
  run_case "split-tex-$n" split "$work/in/tex-$n.pdf"
done

octave=$(real /usr/share/doc/octave/octave.pdf)
refman=$(real /usr/share/R/doc/manual/refman.pdf)
if [ -n "$octave" ]; then want split-octave && run_case split-octave split "$octave"
else echo "split-octave skipped: octave-doc is not installed (bash scripts/bench-deps.sh)"; fi
if [ -n "$refman" ]; then want split-refman && run_case split-refman split "$refman"
else echo "split-refman skipped: r-doc-pdf is not installed (bash scripts/bench-deps.sh)"; fi

merge_inputs() {  # count, pages of the first, step -> generated merge inputs
  local i files=()
  for i in $(seq 1 "$1"); do
    local p=$(($2 + (i - 1) * $3)) f=$work/in/tex-m$i-$(($2 + (i - 1) * $3)).pdf
    gen "$f" --tex "$f" "$p" $((100 + i))
    files+=("$f")
  done
  echo "${files[@]}"
}
if want merge-tex-16; then
  # 250, 290, ... 850 pages: 8,800 in all, each file with its own fonts.
  read -r -a files <<<"$(merge_inputs 16 250 40)"
  run_case merge-tex-16 merge "${files[@]}"
fi
if [ "$full" = 1 ] && want merge-tex-16-big; then
  read -r -a files <<<"$(merge_inputs 16 1250 0)"
  run_case merge-tex-16-big merge "${files[@]}"
fi

reals=()
for f in "${real_sources[@]}"; do
  r=$(real "$f")
  [ -z "$r" ] || reals+=("$r")
done
if [ ${#reals[@]} -ge 15 ]; then
  want merge-real-15 && run_case merge-real-15 merge "${reals[@]}"
  if [ "$full" = 1 ] && want split-real-all; then
    all=$work/in/real-all.pdf
    [ -s "$all" ] || qpdf --object-streams=disable --empty --pages "${reals[@]}" -- "$all"
    run_case split-real-all split "$all"
  fi
else
  echo "merge-real-15 skipped: ${#reals[@]} Debian manuals found (bash scripts/bench-deps.sh)"
fi

# Merges whose output is mostly stream data, against the cp of their inputs.
if want merge-amc-ja-16; then
  amc=$(real /usr/share/doc/auto-multiple-choice/auto-multiple-choice.ja.pdf)
  if [ -n "$amc" ]; then
    files=()
    for i in $(seq 1 16); do
      f=$work/in/amc-ja-$i.pdf
      [ -s "$f" ] || cp "$amc" "$f"
      files+=("$f")
    done
    run_case merge-amc-ja-16 merge "${files[@]}"
  else
    echo "merge-amc-ja-16 skipped: auto-multiple-choice-doc is not installed"
  fi
fi
if want merge-images-8; then
  files=()
  for i in $(seq 1 8); do
    f=$work/in/images-$i.pdf
    gen "$f" --images "$f" 6 "$i"
    files+=("$f")
  done
  run_case merge-images-8 merge "${files[@]}"
fi

# ---- summary ----------------------------------------------------------------------------

echo
echo "summary (seconds; ratios: best peer / foliocli, goal >= 3; foliocli / cp, goal <= 2; cp in: cp of a merge's inputs)"
python3 - "$results" <<'EOF'
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
cols = [("case", "case", 18), ("pages", "pages", 6), ("input MB", "input_bytes", 8), ("foliocli", "foliocli_s", 8),
        ("RSS MB", "foliocli_kb", 7), ("qpdf", "qpdf_s", 7), ("mutool", "mutool_s", 7), ("pdftk", "pdftk_s", 7),
        ("out MB", "output_bytes", 7), ("cp", "cp_s", 6), ("peer/folio", "best_peer_over_foliocli", 10),
        ("folio/cp", "foliocli_over_cp", 8), ("cp in", "cp_inputs_s", 6), ("folio/cp in", "foliocli_over_cp_inputs", 11),
        ("streams", "stream_share", 7)]
def cell(key, v):
    if key == "input_bytes" or key == "output_bytes":
        return "%.1f" % (int(v) / 1e6)
    if key == "foliocli_kb":
        return v if v in ("-", "fail") else "%.0f" % (int(v) / 1024)
    return v
print("  ".join(h.rjust(w) if i else h.ljust(w) for i, (h, _, w) in enumerate(cols)))
for r in rows:
    print("  ".join(cell(k, r[k]).rjust(w) if i else r[k].ljust(w) for i, (_, k, w) in enumerate(cols)))
EOF
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "results: $results"
