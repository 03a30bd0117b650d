#!/usr/bin/env bash
# Aimed files on both roads: files whose damage or shape aims at a scan, a
# parse or a copy whose cost could grow faster than the file (written by
# bench/make_aimed.py: damaged fonts shared by many pages, strings that never
# close in a file that must be rebuilt, deep nesting, many tiny objects, a
# chain of references, long names and numbers, streams whose end must be
# searched for, a Flate bomb behind a wrong /Length and an object that does
# not read, each shared by 50 pages, 4,000 update sections, values of the
# wrong kind handed down a chain of 100 or 250 page-tree nodes to 1,000
# leaves, a /CropBox array of 110,000 numbers shared by 2,000 leaves), each
# split per page by
#   console   `foliocli -SPE FILE OUT/p`
#   document  `bench/document_split split FILE OUT` (the desktop program's road)
# against a normal file of about the same size (`make_pdf --tex`, the inputs
# of bench/growth.sh) split the same way.
#
#   bash bench/aimed.sh [--runs N] [--only REGEX] [--roads "console document"]
#                       [--cli PATH] [--doc PATH] [--timeout SECONDS] [--tag NAME]
#                       [--against TAG]
#
# Per file and road: the best of N runs (default 3) of CPU seconds (user +
# system, from wait4) and of wall seconds, after `sync` with the input in the
# page cache, the peak RSS, the exit status and the files written.  A run
# still going after --timeout seconds (default 300) is killed and recorded as
# "over" (its wall seconds stand for its CPU seconds); a run above 10 s of
# CPU is not repeated.  Each aimed file's CPU
# seconds per MB (10^6 bytes) are divided by those of its normal file on the
# same road.  The goals: every ratio at most 10, and no file below 1 MiB
# above 1 s of CPU.  --cli and --doc time other binaries (for before and
# after in one sitting); --tag names the rows file,
# ${TMPDIR:-/tmp}/folio-bench/aimed[-TAG].tsv, and a markdown table is printed
# at the end.  --against TAG prints a second table, the rows of an earlier
# run (aimed-TAG.tsv) beside this run's ("before" and "after").  Commands are not pinned or reniced: run the script under
# `taskset` to keep other work off its cores.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
runs=3 only="" roads="console document" cli="" doc="" limit=300 tag="" against=""
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift ;;
    --only) only=$2; shift ;;
    --roads) roads=$2; shift ;;
    --cli) cli=$2; shift ;;
    --doc) doc=$2; shift ;;
    --timeout) limit=$2; shift ;;
    --tag) tag=$2; shift ;;
    --against) against=$2; shift ;;
    *) echo "usage: bash bench/aimed.sh [--runs N] [--only REGEX] [--roads \"console document\"] [--cli PATH] [--doc PATH] [--timeout SECONDS] [--tag NAME] [--against TAG]" >&2; exit 2 ;;
  esac
  shift
done
work=${TMPDIR:-/tmp}/folio-bench
mkdir -p "$work/in" "$work/aimed"
build=$root/build-bench
[ -f "$build/build.ninja" ] ||
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLIO_TESTS=OFF >/dev/null
targets=(make_pdf)
[ -n "$cli" ] || targets+=(foliocli)
[ -n "$doc" ] || targets+=(document_split)
cmake --build "$build" -j3 --target "${targets[@]}" >/dev/null
cli=${cli:-$build/console/foliocli}
doc=${doc:-$build/bench/document_split}

# The aimed files are the same bytes on every run; they are written again
# only when the generator is newer than them.
stamp=$work/aimed/.made
if [ ! -f "$stamp" ] || [ "$root/bench/make_aimed.py" -nt "$stamp" ]; then
  python3 "$root/bench/make_aimed.py" "$work/aimed" >"$work/aimed/list.tsv"
  touch "$stamp"
fi
results=$work/aimed${tag:+-$tag}.tsv

python3 - "$work" "$build/bench/make_pdf" "$cli" "$doc" "$runs" "$limit" "$only" "$roads" "$results" "$against" <<'EOF'
import csv, os, re, shutil, signal, subprocess, sys, time

work, make_pdf, cli, doc, runs, limit, only, roads, results, against = sys.argv[1:]
runs, limit, roads = int(runs), float(limit), roads.split()
MB = 1e6


class Over(Exception):
    pass


def on_alarm(signum, frame):
    raise Over()


signal.signal(signal.SIGALRM, on_alarm)


def run_once(argv, out):
    """Returns (status, cpu s, wall s, peak KB); status is the exit code,
    "signal N", or "over" when the run was killed at the time limit.  The
    command runs under GNU time, for a peak RSS that does not count this
    script's own memory, in a process group of its own that the time limit
    kills; wait4 on GNU time gives the CPU seconds of the command."""
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    subprocess.run(["sync"])
    peakf = os.path.join(work, "aimed.peak")
    start = time.monotonic()
    p = subprocess.Popen(["/usr/bin/time", "-f", "%x %M", "-o", peakf] + argv, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, start_new_session=True)
    over = False
    signal.setitimer(signal.ITIMER_REAL, limit)
    try:
        _, st, ru = os.wait4(p.pid, 0)
    except Over:
        over = True
        os.killpg(p.pid, signal.SIGKILL)
        _, st, ru = os.wait4(p.pid, 0)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
    wall = time.monotonic() - start
    p.returncode = 0  # reaped here, not by Popen
    status, kb = "over", 0
    if not over:
        # GNU time: "Command terminated by signal N" then "-1 KB" or "STATUS KB".
        lines = open(peakf).read().split("\n")
        last = [l for l in lines if l.strip()][-1].split()
        kb = int(last[1])
        sig = [l for l in lines if l.startswith("Command terminated by signal")]
        status = "signal " + sig[0].split()[-1] if sig else last[0]
    # A killed run's CPU seconds are not known (GNU time did not reap it):
    # its wall seconds, at least the limit, stand for them.
    return status, wall if over else ru.ru_utime + ru.ru_stime, wall, kb


def measure(road, src):
    out = os.path.join(work, "aimed_out")
    argv = [cli, "-SPE", src, os.path.join(out, "p")] if road == "console" else [doc, "split", src, out]
    best_c = best_w = None
    peak = 0
    for _ in range(runs):
        status, c, w, kb = run_once(argv, out)
        peak = max(peak, kb)
        best_c = c if best_c is None else min(best_c, c)
        best_w = w if best_w is None else min(best_w, w)
        if status == "over" or c > 10:
            break
    files = sum(1 for _, _, fs in os.walk(out) for f in fs if f.endswith(".pdf"))
    shutil.rmtree(out, ignore_errors=True)
    return dict(status=status, cpu=best_c, wall=best_w, peak_kb=peak, files=files)


def normal_for(size):
    # make_pdf --tex: about 146 KB of fonts and 6.65 KB a page.
    pages = max(1, round((size - 146000) / 6650))
    path = os.path.join(work, "in", "tex-%d.pdf" % pages)
    if not os.path.exists(path) or os.path.getsize(path) == 0:
        subprocess.run([make_pdf, "--tex", path, str(pages), "1"], check=True, stdout=subprocess.DEVNULL)
    return path


aimed = []
for line in open(os.path.join(work, "aimed", "list.tsv")):
    name, size, pages = line.split()
    if not only or re.search(only, name):
        aimed.append((name, os.path.join(work, "aimed", name + ".pdf"), int(size), int(pages)))

rows, normals = [], {}
for name, path, size, pages in aimed:
    npath = normal_for(size)
    with open(path, "rb") as f:
        f.read()
    for road in roads:
        key = (npath, road)
        if key not in normals:
            normals[key] = measure(road, npath)
            print("aimed: normal %s, %s: %.3f s CPU" % (os.path.basename(npath), road, normals[key]["cpu"]), file=sys.stderr)
        m = measure(road, path)
        print("aimed: %s, %s: %s, %.3f s CPU" % (name, road, m["status"], m["cpu"]), file=sys.stderr)
        rows.append((name, size, pages, road, m, npath, normals[key]))

with open(results, "w") as f:
    f.write("file\tbytes\tpages\troad\tstatus\tfiles\tcpu_s\twall_s\tpeak_kb\tnormal\tnormal_bytes\tnormal_cpu_s\tratio\n")
    for name, size, pages, road, m, npath, n in rows:
        nsize = os.path.getsize(npath)
        ratio = (m["cpu"] / size) / (n["cpu"] / nsize) if n["cpu"] > 0 else float("inf")
        f.write("%s\t%d\t%d\t%s\t%s\t%d\t%.3f\t%.3f\t%d\t%s\t%d\t%.3f\t%.1f\n" % (
            name, size, pages, road, m["status"], m["files"], m["cpu"], m["wall"], m["peak_kb"],
            os.path.basename(npath), nsize, n["cpu"], ratio))

print("| file (MB, pages) | road | CPU s | CPU s/MB | normal file (MB): CPU s/MB | ratio | exit, files | peak MB | goals |")
print("|---|---|---|---|---|---|---|---|---|")
for name, size, pages, road, m, npath, n in rows:
    nsize = os.path.getsize(npath)
    over = m["status"] == "over"
    cpu = "over %d" % limit if over else "%.3f" % m["cpu"]
    per = (">" if over else "") + "%.3f" % (m["cpu"] / (size / MB))
    nper = n["cpu"] / (nsize / MB)
    ratio = (m["cpu"] / (size / MB)) / nper if nper > 0 else float("inf")
    bad = []
    if ratio > 10:
        bad.append("ratio")
    if size < 1 << 20 and (over or m["cpu"] > 1):
        bad.append("over 1 s")
    print("| %s (%.2f, %d) | %s | %s | %s | %s (%.2f): %.3f | %s%.1f | %s, %d | %s | %s |" % (
        name, size / MB, pages, road, cpu, per, os.path.basename(npath)[:-4], nsize / MB, nper,
        ">" if over else "", ratio, "over" if over else m["status"], m["files"], "-" if over else "%.1f" % (m["peak_kb"] / 1024),
        "missed: " + ", ".join(bad) if bad else "met"))

if against:
    def load(path):
        return {(r["file"], r["road"]): r for r in csv.DictReader(open(path), delimiter="\t")}

    def cells(r):
        if r is None:
            return ["", "", ""]
        over = r["status"] == "over"
        mark = ">" if over else ""
        return ["over %d" % limit if over else r["cpu_s"], "%s%.3f" % (mark, float(r["cpu_s"]) / (int(r["bytes"]) / MB)),
                mark + r["ratio"]]

    def normal(r):
        return "%.3f" % (float(r["normal_cpu_s"]) / (int(r["normal_bytes"]) / MB)) if r else ""

    def verdict(r):
        return "%s, %s" % (r["status"], r["files"]) if r else ""

    old, new = load(os.path.join(work, "aimed-%s.tsv" % against)), load(results)
    print()
    print("| file (MB, pages) | road | normal s/MB: %s / this run | %s: CPU s | s/MB | ratio | this run: CPU s | s/MB | ratio "
          "| exit, files: %s / this run |" % (against, against, against))
    print("|---|---|---|---|---|---|---|---|---|---|")
    for key in list(old) + [k for k in new if k not in old]:
        o, n = old.get(key), new.get(key)
        r = n or o
        row = ["%s (%.2f, %s)" % (key[0], int(r["bytes"]) / MB, r["pages"]), key[1], "%s / %s" % (normal(o), normal(n))]
        row += cells(o) + cells(n) + ["%s / %s" % (verdict(o), verdict(n))]
        print("| " + " | ".join(row) + " |")
EOF
rm -f "$work/aimed.peak"
