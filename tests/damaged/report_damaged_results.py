#!/usr/bin/env python3
"""Sums up a campaign: counts per kind and road, then every BAD case.

    report_damaged_results.py CAMPAIGN_DIR
    report_damaged_results.py --roads CAMPAIGN_DIR...


Variants that qpdf cannot read (or reads with a page poppler cannot show)
and whose pages the maker does not know are counted apart.  Exit 1 when any
case is BAD, else 0.  With --roads, only the OK / clean failure / BAD
counts per road over several campaigns, each campaign's kinds apart, and
the BAD cases.
"""

import collections
import glob
import json
import os
import sys

VERDICTS = ("OK", "CLEAN-FAIL", "BAD", "UNJUDGED")


def roads(camps):
    total = collections.Counter()
    bad = []
    print("%-34s %-8s %6s | %-26s | %-26s" % ("campaign", "kind", "n", "console OK / clean fail / BAD",
                                             "document OK / clean fail / BAD"))
    for camp in camps:
        per = collections.defaultdict(collections.Counter)
        for p in sorted(glob.glob(os.path.join(camp, "results", "*.json"))):
            with open(p) as f:
                r = json.load(f)
            kind = r["kind"] if r["kind"] in ("token", "object", "value", "mutation") else "older"
            for road in ("cli", "doc"):
                per[kind][road + ":" + r[road]["verdict"]] += 1
                total[road + ":" + r[road]["verdict"]] += 1
                if r[road]["verdict"] == "BAD":
                    bad.append((road, os.path.join(os.path.abspath(camp), "variants", r["file"]), r))
            per[kind]["n"] += 1
            total["n"] += 1
        for kind in sorted(per):
            c = per[kind]
            print("%-34s %-8s %6d | %-26s | %-26s" % (os.path.basename(os.path.normpath(camp))[-34:], kind, c["n"],
                  " / ".join(str(c["cli:" + v]) for v in ("OK", "CLEAN-FAIL", "BAD")),
                  " / ".join(str(c["doc:" + v]) for v in ("OK", "CLEAN-FAIL", "BAD"))))
    print("%-34s %-8s %6d | %-26s | %-26s" % ("total", "", total["n"],
          " / ".join(str(total["cli:" + v]) for v in ("OK", "CLEAN-FAIL", "BAD")),
          " / ".join(str(total["doc:" + v]) for v in ("OK", "CLEAN-FAIL", "BAD"))))
    if total["cli:UNJUDGED"] or total["doc:UNJUDGED"]:
        print("unjudged: console %d, document %d" % (total["cli:UNJUDGED"], total["doc:UNJUDGED"]))
    print()
    print("BAD cases: %d" % len(bad))
    for road, path, r in bad:
        print("  [%s] %s" % ("console" if road == "cli" else "document", path))
        print("      %s" % r["detail"])
        print("      %s" % r[road]["reason"][:300])
    return 1 if bad else 0


def main():
    if sys.argv[1] == "--roads":
        return roads(sys.argv[2:])
    camp = sys.argv[1]
    results = []
    for p in sorted(glob.glob(os.path.join(camp, "results", "*.json"))):
        with open(p) as f:
            results.append(json.load(f))
    with open(os.path.join(camp, "manifest.json")) as f:
        planned = len(json.load(f)["variants"])
    counts = collections.defaultdict(collections.Counter)
    apart = collections.defaultdict(collections.Counter)
    qpdf_differs = collections.Counter()
    loose = collections.Counter()
    for r in results:
        unread = r["qpdf"]["state"] != "read"
        for road in ("cli", "doc"):
            v = r[road]["verdict"]
            if unread and r["reference"] == "qpdf":
                apart[r["kind"]][road + ":" + v] += 1
            else:
                counts[r["kind"]][road + ":" + v] += 1
        if r["qpdf"].get("agrees") is False:
            qpdf_differs[r["kind"]] += 1
        if r["reference"] == "peers-differ":
            loose[r["kind"]] += 1
    kinds = sorted(set(counts) | set(apart))
    print("%d of %d variants checked (%s)" % (len(results), planned, os.path.abspath(camp)))
    print()
    head = "%-22s %5s | %-22s | %-22s | %-20s | %s" % ("kind", "n", "console OK/CF/BAD", "document OK/CF/BAD",
                                                       "qpdf reads otherwise", "peers differ")
    print(head)
    print("-" * len(head))
    tot = collections.Counter()
    for k in kinds:
        c = counts[k]
        n = sum(c[r + ":" + v] for r in ("cli",) for v in VERDICTS)
        row = []
        for road in ("cli", "doc"):
            cells = [c[road + ":" + v] for v in ("OK", "CLEAN-FAIL", "BAD")]
            if c[road + ":UNJUDGED"]:
                cells.append("?%d" % c[road + ":UNJUDGED"])
            row.append("/".join(str(x) for x in cells))
            for v in VERDICTS:
                tot[road + ":" + v] += c[road + ":" + v]
        print("%-22s %5d | %-22s | %-22s | %-20d | %d" % (k, n, row[0], row[1], qpdf_differs[k], loose[k]))
    print("-" * len(head))
    n = sum(tot["cli:" + v] for v in VERDICTS)
    print("%-22s %5d | %-22s | %-22s | %-20d | %d" % (
        "total", n, "/".join(str(tot["cli:" + v]) for v in ("OK", "CLEAN-FAIL", "BAD")),
        "/".join(str(tot["doc:" + v]) for v in ("OK", "CLEAN-FAIL", "BAD")), sum(qpdf_differs.values()),
        sum(loose.values())))
    states = collections.Counter(r["qpdf"]["state"] for r in results)
    print()
    print("qpdf's reading of the variants: %s; where the maker knows the pages, qpdf reads them otherwise "
          "in %d (the column above: those variants are judged by the pages the maker put in)"
          % (", ".join("%s %d" % kv for kv in sorted(states.items())), sum(qpdf_differs.values())))
    print("peers differ: qpdf's and mutool's page-by-page readings differ (or one fails), so a success is judged "
          "only for pages that a peer gives at their place")
    if apart:
        print()
        print("Counted apart: qpdf cannot read the variant (console | document verdicts):")
        for k in sorted(apart):
            c = apart[k]
            print("  %-22s console %s | document %s" % (
                k, ", ".join("%s %d" % (v, c["cli:" + v]) for v in VERDICTS if c["cli:" + v]),
                ", ".join("%s %d" % (v, c["doc:" + v]) for v in VERDICTS if c["doc:" + v])))
    bad = [(r, road) for r in results for road in ("cli", "doc") if r[road]["verdict"] == "BAD"]
    print()
    print("BAD cases: %d" % len(bad))
    for r, road in bad:
        print("  [%s] %s" % ("console" if road == "cli" else "document", os.path.join(
            os.path.abspath(camp), "variants", r["file"])))
        print("      %s" % r["detail"])
        print("      %s" % r[road]["reason"][:300])
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
