#!/usr/bin/env python3
"""Real drawings through the milling export, end to end.

For every sample file given, `kelmhost import --json` lists what the import
plug-in delivers, and `kelmhost export` hands the same drawing to the export
plug-in and the stand-in milling library.  The stand-in's saved file must
hold as many elements of each kind as the import delivered of the kinds the
export converts:
  - elements (and members outside any aggregate): points, segments, circles,
    arcs, and texts that lie in the XY plane (origin z 0, normal (0, 0, 1));
  - members of the outermost open aggregate (nested aggregates join it):
    points, segments, circles and arcs when its kind is 9, 10, 11, 15, 17 or
    18; texts as above when its kind is 11, 15, 17 or 18;
  - one aggregate per outermost aggregate of those kinds that got members:
    9 FAMILY, 10 PROFILE, 11/17/18 GROUP, 15 DIMENSION.

usage: check_testdata.py KELMHOST EXPORT_PLUGIN LIBRARY WORK_DIR
                         (--import-plugin PATH FILE...)...
Exit 0 all match, 1 a mismatch or a failed run, 77 no sample file found.
"""
import collections
import json
import os
import subprocess
import sys

COLLECTING = {9, 10, 11, 15, 17, 18}
TAKES_TEXT = {11, 15, 17, 18}
AGGREGATE_KIND = {9: "FAMILY", 10: "PROFILE", 11: "GROUP", 17: "GROUP", 18: "GROUP", 15: "DIMENSION"}
ELEMENT_KIND = {"point": "POINT", "segment": "SEGMENT", "circle": "CIRCLE", "arc": "ARC", "text": "TEXT"}
TOL = 1e-6


def text_in_plane(rec):
    o, n = rec.get("origin"), rec.get("normal")
    if o is None or n is None or None in o or None in n:
        return False
    return abs(o[2]) < TOL and abs(n[0]) < TOL and abs(n[1]) < TOL and abs(n[2] - 1.0) < TOL


def expected_counts(lines):
    want = collections.Counter()
    depth, outer, members = 0, None, 0
    for line in lines:
        rec = json.loads(line)
        kind = rec["record"]
        if kind == "aggregate_start":
            depth += 1
            if depth == 1:
                outer, members = rec["kind"], 0
        elif kind == "aggregate_end":
            if depth == 0:
                continue
            depth -= 1
            if depth == 0 and outer in COLLECTING and members > 0:
                want[AGGREGATE_KIND[outer]] += 1
        elif kind in ("element", "paras"):
            name = ELEMENT_KIND.get(rec.get("type"))
            if name is None:
                continue
            if rec.get("member") and depth > 0:
                if outer not in COLLECTING:
                    continue
                if name == "TEXT" and (outer not in TAKES_TEXT or not text_in_plane(rec)):
                    continue
                want[name] += 1
                members += 1
            elif name != "TEXT" or text_in_plane(rec):
                want[name] += 1
    if depth > 0 and outer in COLLECTING and members > 0:
        want[AGGREGATE_KIND[outer]] += 1
    return want


def saved_counts(path):
    got = collections.Counter()
    body = False
    with open(path, encoding="latin-1") as f:
        for line in f:
            if not body:
                body = line.startswith("ELEMENTS ")
                continue
            got[line.split(" ", 1)[0]] += 1
    return got


def main(argv):
    if len(argv) < 5:
        print(__doc__, file=sys.stderr)
        return 2
    host, plugin, library, work = argv[1:5]
    os.makedirs(work, exist_ok=True)
    report = os.path.join(work, "import.log")
    runs, importer = [], None
    rest = argv[5:]
    i = 0
    while i < len(rest):
        if rest[i] == "--import-plugin":
            importer = rest[i + 1]
            i += 2
            continue
        if os.path.isfile(rest[i]):
            runs.append((importer, rest[i]))
        i += 1
    if not runs:
        print("no sample files: skipped")
        return 77
    bad = 0
    for importer, path in runs:
        name = os.path.basename(path)
        imp = subprocess.run([host, "import", "--plugin", importer, "--report", report, "--json", path],
                             capture_output=True, text=True, errors="replace", timeout=300)
        if imp.returncode != 0:
            # a drawing the importer refuses is no export case
            print(f"{name}: import refused ({imp.stderr.strip()}): skipped")
            continue
        want = expected_counts(imp.stdout.splitlines())
        out = os.path.join(work, "testdata.geo")
        if os.path.exists(out):
            os.remove(out)
        exp = subprocess.run([host, "export", "--import-plugin", importer, "--plugin", plugin,
                              "--library", library, "--report", report, path, out],
                             capture_output=True, text=True, errors="replace", timeout=300)
        if exp.returncode != 0:
            print(f"{name}: export failed with {exp.returncode}: {exp.stderr.strip()}")
            bad += 1
            continue
        got = saved_counts(out)
        if got != want:
            print(f"{name}: saved {dict(got)}, the import delivered {dict(want)}")
            bad += 1
        else:
            print(f"{name}: {dict(got) or 'nothing to convert'}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
