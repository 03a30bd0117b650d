#!/usr/bin/env bash
# Compares two builds on every PDF under /usr/share/doc: the same verdicts
# and the same output bytes, on both roads.  Each source is taken as
# installed and as a copy rewritten with `qpdf --object-streams=disable`
# (classic tables), as bench/every_doc.sh takes them (the same folder layout
# and names, so the two scripts can share their copies), and each build runs
#   console   `BUILD/console/foliocli -SPE SOURCE OUT/p`
#   document  `BUILD/tests/damaged/split_merge_document SOURCE OUT`
#             (the desktop program's road: every page split, then all merged)
# on each of them.
#
#   bash bench/real_compare.sh BUILD_A BUILD_B [--cache DIR] [--jobs N] [--match REGEX]
#
# Per build, source and road the script keeps the exit status, the list of
# files written, and a SHA-256 of each file with the trailer's /ID and every
# date string "(D:...)" masked; the document road's step lines and the
# reasons it gives are kept too.  The manifests go to DIR/manifest-A.tsv and
# DIR/manifest-B.tsv; every difference is printed, and the script exits 1
# when there is one (0 when none, 2 on usage).  DIR (default
# ${TMPDIR:-/tmp}/folio-bench/every_doc) keeps the sources between runs, so a
# second run does not copy or convert them again.  --jobs runs that many
# sources at a time (default 3).  Commands are not pinned or reniced: run
# the script under `taskset`.
set -euo pipefail
cd "$(dirname "$0")/.."
usage() {
  echo "usage: bash bench/real_compare.sh BUILD_A BUILD_B [--cache DIR] [--jobs N] [--match REGEX]" >&2
  exit 2
}
builds=() cache=${TMPDIR:-/tmp}/folio-bench/every_doc jobs=3 match=""
while [ $# -gt 0 ]; do
  case $1 in
    --cache) cache=$2; shift ;;
    --jobs) jobs=$2; shift ;;
    --match) match=$2; shift ;;
    -*) usage ;;
    *) builds+=("$1") ;;
  esac
  shift
done
[ ${#builds[@]} -eq 2 ] || usage
for b in "${builds[@]}"; do
  for t in console/foliocli tests/damaged/split_merge_document; do
    [ -x "$b/$t" ] || { echo "real_compare: $b/$t is missing (build it first)" >&2; exit 2; }
  done
done
command -v qpdf >/dev/null 2>&1 || { echo "real_compare: qpdf is missing" >&2; exit 2; }

# ---- sources: one installed copy and one classic copy of each file, named by its path ----
mkdir -p "$cache/installed" "$cache/classic"
mapfile -t found < <(find -L /usr/share/doc \( -name '*.pdf' -o -name '*.pdf.gz' \) -type f 2>/dev/null | sort)
sources=()
for f in "${found[@]}"; do
  [ -z "$match" ] || grep -qE "$match" <<<"$f" || continue
  n=${f#/usr/share/doc/}
  n=${n//\//_}
  n=${n%.gz}
  if [ ! -s "$cache/installed/$n" ]; then
    case $f in
      *.gz) gzip -dc "$f" >"$cache/installed/$n" ;;
      *) cp "$f" "$cache/installed/$n" ;;
    esac
  fi
  sources+=("$cache/installed/$n")
  [ -s "$cache/classic/$n" ] ||
    qpdf --object-streams=disable "$cache/installed/$n" "$cache/classic/$n" 2>/dev/null || true
  [ -s "$cache/classic/$n" ] && sources+=("$cache/classic/$n")
done
echo "real_compare: ${#sources[@]} sources (${#found[@]} files found)" >&2

python3 - "$cache" "$jobs" "${builds[0]}" "${builds[1]}" "${sources[@]}" <<'EOF'
import concurrent.futures, hashlib, os, re, shutil, subprocess, sys, tempfile

cache, jobs, build_a, build_b = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
sources = sys.argv[5:]
ID = re.compile(rb"/ID\s*\[\s*<[0-9A-Fa-f]*>\s*<[0-9A-Fa-f]*>\s*\]")
DATE = re.compile(rb"\(D:[0-9]{4}[0-9Z+\-' ]{0,24}\)")


def masked_hash(path):
    data = open(path, "rb").read()
    data = DATE.sub(b"(D:masked)", ID.sub(b"/ID [<masked>]", data))
    return hashlib.sha256(data).hexdigest()


def run(build, road, src):
    """One source on one road: (status, [(file, hash)], messages)."""
    out = tempfile.mkdtemp(prefix="real_compare.", dir=cache)
    try:
        if road == "console":
            argv = [os.path.join(build, "console/foliocli"), "-SPE", src, os.path.join(out, "p")]
        else:
            argv = [os.path.join(build, "tests/damaged/split_merge_document"), src, out]
        p = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
        files = sorted((os.path.relpath(os.path.join(d, f), out), masked_hash(os.path.join(d, f)))
                       for d, _, fs in os.walk(out) for f in fs)
        msgs = ""
        if road == "document":
            msgs = (p.stdout + p.stderr).decode("utf-8", "replace").replace(out, "OUT")
        return str(p.returncode), files, msgs
    except subprocess.TimeoutExpired:
        return "timeout", [], ""
    finally:
        shutil.rmtree(out, ignore_errors=True)


def manifest(build, label):
    tasks = [(road, src) for src in sources for road in ("console", "document")]
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as ex:
        results = list(ex.map(lambda t: run(build, *t), tasks))
    rows = {}
    with open(os.path.join(cache, "manifest-%s.tsv" % label), "w") as f:
        for (road, src), (status, files, msgs) in zip(tasks, results):
            key = (os.path.relpath(src, cache), road)
            rows[key] = (status, files, msgs)
            f.write("%s\t%s\tstatus\t%s\n" % (key[0], road, status))
            for name, h in files:
                f.write("%s\t%s\tfile\t%s\t%s\n" % (key[0], road, name, h))
            for line in msgs.splitlines():
                f.write("%s\t%s\tsays\t%s\n" % (key[0], road, line))
    print("real_compare: %s: %d runs, %d files written" % (build, len(tasks), sum(len(r[1]) for r in results)),
          file=sys.stderr)
    return rows


a, b = manifest(build_a, "A"), manifest(build_b, "B")
diffs = 0
for key in a:
    (sa, fa, ma), (sb, fb, mb) = a[key], b[key]
    what = []
    if sa != sb:
        what.append("exit %s / %s" % (sa, sb))
    na, nb = dict(fa), dict(fb)
    if set(na) != set(nb):
        what.append("files: %d / %d (only A: %s; only B: %s)" % (
            len(na), len(nb), " ".join(sorted(set(na) - set(nb))[:5]), " ".join(sorted(set(nb) - set(na))[:5])))
    changed = sorted(n for n in set(na) & set(nb) if na[n] != nb[n])
    if changed:
        what.append("bytes of %d files differ (%s)" % (len(changed), " ".join(changed[:5])))
    if ma != mb:
        what.append("the document road says other things")
    if what:
        diffs += 1
        print("DIFF %s %s: %s" % (key[0], key[1], "; ".join(what)))
print("real_compare: %d sources x 2 roads, %d exit 0 on A, %d files on A; %d differences" % (
    len(sources), sum(1 for r in a.values() if r[0] == "0"), sum(len(r[1]) for r in a.values()), diffs))
sys.exit(1 if diffs else 0)
EOF
