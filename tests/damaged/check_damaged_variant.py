#!/usr/bin/env python3
"""Runs both roads on one damaged variant and judges what they left.

    check_damaged_variant.py --cli FOLIOCLI --doc SPLIT_MERGE_DOCUMENT
                             --campaign DIR VARIANT_FILE_NAME

Console road: `foliocli -SPE variant prefix` and `foliocli -MER -I variant
-O merged.pdf`.  Desktop road: the document class through the
split_merge_document driver (every page split, all pages merged).

Reference: what a sound reader shows.  For most kinds the maker knows it
(the undamaged source's pages, as pdftotext reads them); for some it is the
page sequence the peers read from the variant, recorded by the maker (a page
tree that names a page twice; where qpdf's walk of the tree reads another
sequence than poppler, either is right); for the mutations and malformed
references it is what qpdf and mutool read from the variant page by page
(`qpdf --empty --pages`, `mutool merge`, then pdftotext) where the two
agree, poppler's own reading and the undamaged source's pages being
accepted too; where they differ, or one cannot read the file, a success
must give as many pages as one of the three (or the undamaged source) and
each page as one of them gives it at that place; otherwise it is qpdf's
reading of the variant (`qpdf variant ref.pdf`, then pdftotext).  Where the
maker records each page's boxes and rotation (pdfinfo's), they are checked
too.  qpdf's reading is always
recorded, and whether it agrees.  A variant may name damaged pages: pages
that need an object the file does not hold.  Their outputs may be missing;
every other page must be there and right.

Verdict per road:
  OK          both jobs succeeded; every output passes `qpdf --check`
              without warnings, has the right page count and every page's
              text equals the reference.  What the output only carries on
              from the variant is accepted (qpdf_findings.py): a warning
              qpdf also gives on the variant, unless it is about a stream's
              length or the file's structure, and what follows from it in
              the same copied object; a stream qpdf cannot decode (and the
              page's error for it), where the variant holds the same raw
              data that qpdf cannot decode either.
  CLEAN-FAIL  a job failed with a message, and no output left under a
              final name is wrong (pages missing, blank, extra or swapped);
              with damaged pages: the document road's split left every
              other page's output (the console ends the whole job), and a
              merge output left holds every page or (document road) every
              other page.
  BAD         anything else: success with wrong outputs, a failure leaving
              a wrong output or no message, a crash, a hang over 60 s, a
              sanitizer report, or the source changed.
Writes DIR/results/NAME.json; keeps DIR/runs/NAME only for BAD cases.
"""

import argparse
import glob
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pdf_model as pm  # noqa: E402
from qpdf_findings import SourceFindings, errors_of, warnings_of  # noqa: E402
import syntax_variants as xv  # noqa: E402

TIMEOUT = 60
SANITIZER = re.compile(r"AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|runtime error:")


def run(cmd, timeout=TIMEOUT):
    env = dict(os.environ)
    env.setdefault("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0")
    env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1")
    try:
        r = subprocess.run(cmd, capture_output=True, timeout=timeout, env=env)
        return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired as e:
        return "timeout", "", (e.stderr or b"").decode("utf-8", "replace")


def page_texts(path):
    rc, out, _ = run(["pdftotext", "-q", path, "-"])
    pages = out.split("\f")
    if pages and pages[-1].strip() == "":
        pages.pop()
    return [" ".join(p.split()) for p in pages]


def peer_texts(cmd, out):
    """The page texts (pdftotext's) of the copy a peer makes of a file by
    its own reading of the page tree, or None when it cannot make one or
    makes a page poppler cannot show."""
    rc, _, _ = run(cmd)
    if rc not in (0, 3) or not os.path.exists(out):
        return None
    texts = page_texts(out)
    _, so, _ = run(["qpdf", "--show-npages", out])
    return texts if so.strip().isdigit() and int(so.strip()) == len(texts) and texts else None


def peer_readings(src, work):
    """qpdf's and mutool's page-by-page copies of src, read by pdftotext
    (where mutool's copy of the pages fails as a whole, its repaired copy of
    the file), and poppler's own reading of src."""
    q = os.path.join(work, "qpdf-pages.pdf")
    m = os.path.join(work, "mutool-pages.pdf")
    qt = peer_texts(["qpdf", "--empty", "--pages", src, "--", q], q)
    mt = peer_texts(["mutool", "merge", "-o", m, src], m)
    if mt is None:
        mt = peer_texts(["mutool", "clean", src, m], m)
    # poppler may vouch for a page's text, never for a blank page: a blank
    # page is what most of the faults sought look like.
    pt = [t if t else None for t in page_texts(src)]
    return qt, mt, pt or None


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def inspect_together(paths, scratch):
    """inspect's answer for outputs that are all sound, found with three
    runs instead of one per output: qpdf joins their pages without a
    warning, `qpdf --check` of the joined file warns of nothing, and the
    outputs' page counts (read with the campaign's model) add up to the
    joined file's pages.  None when any of that does not hold."""
    if len(paths) < 2 or scratch is None:
        return None
    counts = []
    for p in paths:
        try:
            counts.append(len(pm.load(p).pages()))
        except Exception:  # anything the model cannot read goes the long way
            return None
    rc, out, err = run(["qpdf", "--empty", "--pages"] + paths + ["--", scratch])
    if rc != 0 or warnings_of(out + "\n" + err):
        return None
    rc, out, err = run(["qpdf", "--check", "--show-npages", scratch])
    nums = [ln for ln in out.splitlines() if ln.strip().isdigit()]
    if rc != 0 or warnings_of(out + "\n" + err) or not nums or int(nums[-1]) != sum(counts):
        return None
    texts = page_texts(scratch)
    if len(texts) != sum(counts):
        return None
    info, at = {}, 0
    for p, n in zip(paths, counts):
        info[p] = (True, n, texts[at:at + n], "")
        at += n
    return info


def inspect(paths, scratch, accepted=SourceFindings()):
    """path -> (clean, page count, texts, note) for the outputs.  Every
    output is checked by `qpdf --check` (all at once where they are sound);
    the texts of the clean ones are read in one go from a file qpdf makes of
    all their pages."""
    together = inspect_together(paths, scratch)
    if together is not None:
        return together
    info = {}
    for path in paths:
        rc, out, err = run(["qpdf", "--check", "--show-npages", path])
        nums = [ln for ln in out.splitlines() if ln.strip().isdigit()]
        npages = int(nums[-1]) if nums else -1
        warned = warnings_of(out + "\n" + err)
        errors = errors_of(out + "\n" + err)
        unexplained = accepted.unexplained(path, warned + errors)
        clean = rc in (0, 3) and not unexplained and (rc == 0 or warned)
        # Errors are accepted only where each one is about a stream the
        # source cannot decode either and qpdf says nothing else.
        others = [ln for ln in err.splitlines() if ln.strip() and ln not in warned and ln not in errors]
        if rc == 2 and errors and not unexplained and others == ["qpdf: errors detected"]:
            _, so, _ = run(["qpdf", "--show-npages", path])
            clean, npages = so.strip().isdigit(), int(so.strip()) if so.strip().isdigit() else -1
        shown = unexplained or (err or out).strip().splitlines()
        note = "" if clean else ("qpdf --check rc=%s: %s" % (rc, shown[:2]))
        info[path] = [clean, npages, None, note]
    good = [p for p in paths if info[p][0] and info[p][1] > 0]
    texts = None
    if len(good) > 1:
        rc, _, _ = run(["qpdf", "--empty", "--pages"] + good + ["--", scratch])
        if rc in (0, 3):
            texts = page_texts(scratch)
            if len(texts) != sum(info[p][1] for p in good):
                texts = None
    at = 0
    for p in good:
        n = info[p][1]
        info[p][2] = texts[at:at + n] if texts is not None else page_texts(p)
        at += n
    return {p: tuple(v) for p, v in info.items()}


def describe_diff(got, want):
    if len(got) != len(want):
        return "%d pages, want %d" % (len(got), len(want))
    for i, (g, w) in enumerate(zip(got, want)):
        if g != w:
            return "page %d reads %r, want %r" % (i + 1, g[:40], w[:40])
    return ""


def peer_gives(texts, num, peers, split):
    """Whether every page of an output is one a peer gives at that place:
    the judgement where the peers disagree or one cannot read the file."""
    for seq in peers:
        if seq is None:
            continue
        if split:
            if 0 < num <= len(seq) and texts == [seq[num - 1]]:
                return True
        elif len(seq) == len(texts):
            return all(any(other is not None and len(other) == len(texts) and other[i] == t for other in peers)
                       for i, t in enumerate(texts))
    return False


def judge_outputs(outputs, expected, split, scratch, accepted=SourceFindings(), merge_alt=None, peers=None,
                  geometry=None):
    """Problems of the outputs named as final.  outputs: {number or 0: path}.
    merge_alt: another page sequence a merge output may hold; peers: the
    page sequences the peers read (None for one that cannot), where no
    reference is known; geometry: each page's boxes and rotation."""
    problems = []
    info = inspect([p for _, p in sorted(outputs.items())], scratch, accepted)
    for num, path in sorted(outputs.items()):
        clean, npages, texts, note = info[path]
        if not clean:
            problems.append("%s: %s" % (os.path.basename(path), note))
            continue
        if geometry is not None:
            want = [geometry[num - 1]] if split and 0 < num <= len(geometry) else geometry
            got = xv.geometry(path)
            if got != want:
                bad = next((i for i, (g, w) in enumerate(zip(got, want)) if g != w), min(len(got), len(want)))
                problems.append("%s: page %d's boxes and rotation %s, want %s" % (
                    os.path.basename(path), bad + 1, got[bad] if bad < len(got) else None,
                    want[bad] if bad < len(want) else None))
                continue
        if expected is None:
            if peers is not None and not peer_gives(texts, num, peers, split):
                problems.append("%s: %d page(s) %r, which no peer gives" % (
                    os.path.basename(path), npages, [t[:30] for t in texts[:4]]))
            continue
        want = [expected[num - 1]] if split and 0 < num <= len(expected) else (expected if not split else None)
        if not split and merge_alt is not None and npages == len(merge_alt) and texts == merge_alt:
            continue
        if want is None:
            problems.append("%s: no such page in the source" % os.path.basename(path))
        elif npages != len(want) or texts != want:
            problems.append("%s: %s" % (os.path.basename(path), describe_diff(texts, want) or
                                        "qpdf counts %d pages" % npages))
    return problems


def judge_job(rc, err, outputs, expected, split, leftovers, must_fail, scratch, accepted=SourceFindings(),
              damaged=(), partial_merge=False, alternatives=(), keeps_others=False, peers=None, geometry=None):
    """judge_one against the expected pages and each alternative sequence a
    sound reader may show; the best verdict counts."""
    order = {"OK": 0, "CLEAN-FAIL": 1, "UNJUDGED": 2, "BAD": 3}
    best = None
    for want in [expected] + list(alternatives):
        got = judge_one(rc, err, outputs, want, split, leftovers, must_fail, scratch, accepted, damaged,
                        partial_merge, keeps_others, peers, geometry)
        if best is None or order[got[0]] < order[best[0]]:
            best = got
    return best


def judge_one(rc, err, outputs, expected, split, leftovers, must_fail, scratch, accepted=SourceFindings(),
              damaged=(), partial_merge=False, keeps_others=False, peers=None, geometry=None):
    """(verdict, reason) of one split or merge job.  expected: the pages'
    texts, or None when nothing tells them; must_fail: the source lacks a
    page, so only a failure is right (expected then holds the other pages).
    damaged: page numbers that need an object the file lacks: the job must
    fail; partial_merge: a merge output may then hold just the other pages;
    keeps_others: a split that fails on damaged pages must still give every
    other page (the desktop's split row keeps its whole outputs, while the
    console ends the whole job and leaves no output of it).  peers: with
    no expected pages, the page sequences the peers read: a success must
    give as many pages as one of them, each one a peer gives at its place.
    geometry: each page's boxes and rotation, checked as well."""
    if rc == "timeout":
        return "BAD", "hang over %d s" % TIMEOUT
    if SANITIZER.search(err):
        line = next((ln for ln in err.splitlines() if SANITIZER.search(ln)), "")
        return "BAD", "sanitizer: " + line.strip()[:160]
    if rc < 0 or rc >= 128:
        return "BAD", "crash (rc %s)" % rc
    alt = None
    if damaged and partial_merge and expected is not None and rc != 0:
        alt = [t for k, t in enumerate(expected, 1) if k not in damaged]
    problems = judge_outputs(outputs, expected, split, scratch, accepted, alt, peers, geometry)
    if rc == 0:
        if must_fail:
            return "BAD", "success where the file does not give a page: %d output(s)" % len(outputs)
        if expected is None and peers is not None:
            counts = {len(p) for p in peers if p is not None}
            if problems:
                return "BAD", "success: " + "; ".join(problems[:3])
            if not counts:
                return "BAD", "success where no peer reads the file"
            if split and not any(set(outputs) == set(range(1, n + 1)) for n in counts):
                return "BAD", "success with %d output(s), the peers read %s page(s)" % (len(outputs), sorted(counts))
            if not split and set(outputs) != {0}:
                return "BAD", "success without the merge output"
            return "OK", ""
        if expected is None:
            return ("BAD", "; ".join(problems[:3])) if problems else ("UNJUDGED", "success; no reference")
        want = set(range(1, len(expected) + 1)) if split else {0}
        if set(outputs) != want:
            missing = sorted(want - set(outputs))
            extra = sorted(set(outputs) - want)
            return "BAD", "success with outputs missing %s extra %s" % (missing[:5], extra[:5])
        if problems:
            return "BAD", "success: " + "; ".join(problems[:3])
        return "OK", ""
    if not err.strip():
        return "BAD", "failed (rc %s) without a message" % rc
    if problems:
        return "BAD", "failed (%s) but left: %s" % (err.strip().splitlines()[0][:120], "; ".join(problems[:3]))
    if damaged and split and keeps_others and expected is not None:
        lost = sorted(set(range(1, len(expected) + 1)) - set(damaged) - set(outputs))
        if lost:
            return "BAD", "failed (%s) without the output of whole page(s) %s" % (
                err.strip().splitlines()[0][:120], lost[:5])
    note = err.strip().splitlines()[0][:160]
    if outputs:
        note += " [%d correct output(s) left]" % len(outputs)
    if leftovers:
        note += " [other files left: %s]" % ", ".join(leftovers[:3])
    return "CLEAN-FAIL", note


def numbered(folder, prefix):
    out, other = {}, []
    for p in glob.glob(os.path.join(folder, "*")):
        b = os.path.basename(p)
        m = re.fullmatch(re.escape(prefix) + r"(\d+)\.pdf", b)
        if m:
            out[int(m.group(1))] = p
        elif b != "merged.pdf":
            other.append(b)
    return out, other


def combine(split, merge):
    verdicts = {split[0], merge[0]}
    if "BAD" in verdicts:
        return "BAD", "; ".join("%s: %s" % (w, r) for w, (v, r) in (("split", split), ("merge", merge)) if v == "BAD")
    if verdicts == {"OK"}:
        return "OK", ""
    if "UNJUDGED" in verdicts and "CLEAN-FAIL" not in verdicts:
        return "UNJUDGED", split[1] or merge[1]
    return "CLEAN-FAIL", "split: %s | merge: %s" % (split[1] or split[0], merge[1] or merge[0])


def console_road(cli, src, work, expected, must_fail, accepted, damaged, alternatives, peers=None, geometry=None):
    sdir = os.path.join(work, "cli-split")
    os.makedirs(sdir)
    rc, _, err = run([cli, "-SPE", src, os.path.join(sdir, "p")])
    outs, other = numbered(sdir, "p")
    split = judge_job(rc, err, outs, expected, True, other, must_fail, os.path.join(work, "cli-split-all.pdf"),
                      accepted, damaged, alternatives=alternatives, peers=peers, geometry=geometry)
    merged = os.path.join(work, "cli-merge", "merged.pdf")
    os.makedirs(os.path.dirname(merged))
    rc2, _, err2 = run([cli, "-MER", "-I", src, "-O", merged])
    mouts = {0: merged} if os.path.exists(merged) else {}
    _, other2 = numbered(os.path.dirname(merged), "none")
    merge = judge_job(rc2, err2, mouts, expected, False, other2, must_fail, None, accepted, damaged,
                      alternatives=alternatives, peers=peers, geometry=geometry)
    v, r = combine(split, merge)
    return {"verdict": v, "reason": r, "split": split, "merge": merge, "rc": [rc, rc2]}


def document_road(drv, src, work, expected, must_fail, accepted, damaged, alternatives, peers=None, geometry=None):
    d = os.path.join(work, "doc")
    os.makedirs(d)
    rc, out, err = run([drv, src, d])
    outs, other = numbered(d, "s")
    mouts = {0: os.path.join(d, "merged.pdf")} if os.path.exists(os.path.join(d, "merged.pdf")) else {}
    # One process does both jobs; its messages say which failed.
    split_err = "\n".join(ln for ln in err.splitlines() if not ln.startswith("merge")) if rc != 0 else err
    merge_err = "\n".join(ln for ln in err.splitlines() if not ln.startswith("split")) if rc != 0 else err
    if rc == 1:
        # Either job may have succeeded on its own.
        s_rc = 1 if [ln for ln in err.splitlines() if ln.startswith(("split", "open"))] else 0
        m_rc = 1 if [ln for ln in err.splitlines() if ln.startswith(("merge", "open"))] else 0
        if s_rc == 0 and m_rc == 0:
            s_rc = m_rc = 1
    else:
        s_rc = m_rc = rc
    split = judge_job(s_rc, split_err, outs, expected, True, other, must_fail, os.path.join(work, "doc-split-all.pdf"),
                      accepted, damaged, alternatives=alternatives, keeps_others=True, peers=peers, geometry=geometry)
    merge = judge_job(m_rc, merge_err, mouts, expected, False, [], must_fail, None, accepted, damaged,
                      partial_merge=True, alternatives=alternatives, peers=peers, geometry=geometry)
    v, r = combine(split, merge)
    return {"verdict": v, "reason": r, "split": split, "merge": merge, "rc": rc, "stdout": out[-400:]}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--doc", required=True)
    ap.add_argument("--campaign", required=True)
    ap.add_argument("variant")
    a = ap.parse_args()
    with open(os.path.join(a.campaign, "manifest.json")) as f:
        manifest = json.load(f)
    entry = next(v for v in manifest["variants"] if v["file"] == a.variant)
    src = os.path.abspath(os.path.join(a.campaign, "variants", a.variant))
    work = os.path.join(a.campaign, "runs", a.variant[:-4])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    before = sha(src)

    intended = entry.get("intended")
    dynamic = intended == "peers" and "texts" not in entry
    ref = os.path.join(work, "qpdf-reading.pdf")
    # With the peers' page-by-page readings to come, qpdf's reading of the
    # whole file is not needed.
    qrc, _, qerr = run(["qpdf", src, ref]) if not dynamic else (0, "", "")
    qpdf = {"rc": qrc, "state": "read"}
    ref_texts = None
    if dynamic:
        pass
    elif qrc not in (0, 3) or not os.path.exists(ref):
        qpdf["state"] = "unreadable"
    else:
        ref_texts = page_texts(ref)
        _, out, _ = run(["qpdf", "--show-npages", ref])
        n = int(out.strip()) if out.strip().isdigit() else -1
        if n != len(ref_texts):
            qpdf["state"] = "inconsistent"  # qpdf keeps a page poppler cannot show
            qpdf["npages"] = n
            ref_texts = None
    peers = None
    source_texts = manifest["sources"][entry["source"]]["texts"]
    damaged = set(entry.get("damaged", [])) if intended == "partial" else set()
    if intended is True:
        expected, reference = source_texts, "maker"
        qpdf["agrees"] = ref_texts == source_texts
    elif intended in ("fail", "partial"):
        expected, reference = source_texts, intended
    elif dynamic:
        # What qpdf and mutool read from the variant: the reference where
        # they agree, else each output page must be one a peer gives.
        peers = list(peer_readings(src, work))
        qpdf["state"] = "unreadable" if peers[0] is None else "read"
        qpdf["mutool"] = "unreadable" if peers[1] is None else "read"
        qpdf["poppler_differs"] = peers[2] != peers[0] or peers[2] != peers[1]
        if peers[0] is not None and peers[0] == peers[1]:
            # poppler's reading of the variant is a second sequence a road
            # may give (a lenient reading the peers do not share), where its
            # blank pages are the peers' pages.
            expected, reference = peers[0], "peers-agree"
            pop = peers[2] or []
            if len(pop) == len(expected):
                pop = [t if t is not None else e for t, e in zip(pop, expected)]
            poppler = [pop] if pop and None not in pop and pop != expected else []
        else:
            expected, reference = None, "peers-differ"
    elif "texts" in entry:
        # The page sequence the peers read from the variant (and another
        # that a peer reads otherwise, in alt_texts).
        expected, reference = entry["texts"], "peers"
        qpdf["agrees"] = ref_texts in [expected] + entry.get("alt_texts", [])
    else:
        expected, reference = ref_texts, "qpdf"
    res = {"file": a.variant, "kind": entry["kind"], "source": entry["source"], "detail": entry["detail"],
           "qpdf": qpdf, "reference": reference}
    must_fail = intended == "fail"
    geometry = entry.get("geometry")
    accepted = SourceFindings(src)
    alternatives = entry.get("alt_texts", []) if reference == "peers" else []
    if reference == "peers-agree":
        # The source's pages as they were before the damage, every one at
        # its place, are right as well: where the damage hits what the
        # peers need to show text (a font, say), a road that still shows
        # the whole text has lost nothing.
        alternatives = poppler + ([source_texts] if source_texts != expected else [])
    # Where the peers differ, a page the source gave at that place before it
    # was damaged (the maker's page) is also right: a road that gives the
    # tree's page whole where a peer's repair shifted the pages is no fault.
    peers = peers + [source_texts] if reference == "peers-differ" else None
    res["cli"] = console_road(a.cli, src, work, expected, must_fail, accepted, damaged, alternatives, peers, geometry)
    res["doc"] = document_road(a.doc, src, work, expected, must_fail, accepted, damaged, alternatives, peers,
                               geometry)
    if sha(src) != before:
        for road in ("cli", "doc"):
            res[road]["verdict"], res[road]["reason"] = "BAD", "the source was changed"
    keep = any(res[r]["verdict"] == "BAD" for r in ("cli", "doc"))
    if not keep:
        shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(a.campaign, "results"), exist_ok=True)
    with open(os.path.join(a.campaign, "results", a.variant[:-4] + ".json"), "w") as f:
        json.dump(res, f, indent=1)
    print("%-70s cli=%-10s doc=%-10s" % (a.variant[:70], res["cli"]["verdict"], res["doc"]["verdict"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
