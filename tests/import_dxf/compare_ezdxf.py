#!/usr/bin/python3
"""Compares what the DXF/DWG import plug-in delivers with what ezdxf reads.

    /usr/bin/python3 compare_ezdxf.py KELMHOST PLUGIN FILE...

KELMHOST may name a program run through an emulator as "EMULATOR|KELMHOST"
(the Windows build under Wine).

For each drawing, `kelmhost import --json` runs the whole host protocol and
its records are compared with ezdxf's reading of the same file:

- the plain elements, by family (segments and points; circles, arcs and
  polylines; texts; splines), against the entities of model and paper space
  that the importer converts, plus the block entities of dimensions whose
  definition points all lie at the origin (delivered loose);
- one group per INSERT, and in each group the members by family against
  ezdxf's explosion of the insertion (nested insertions and array copies
  included), and the ends of every member that came from a LINE against the
  exploded LINEs, in order, in metres;
- one dimension aggregate per other DIMENSION, its members against the
  dimension's block entities;
- one profile per polyface mesh, with one member per visible face edge
  (a face of one vertex bounds none).

A polyline of more points than one element holds arrives as several plain
polyline elements in a row with its source number: they count as one.

What the importer leaves out on purpose is left out of ezdxf's side too:
splines, attributes and dimensions inside blocks, points of dimension
blocks, polyface meshes inside blocks, circles and arcs of radius 0,
polylines of fewer than two distinct points, invisible attributes and every
entity type it does not convert.  A difference is printed as DIFF and fails
the run; exit 0 when nothing differs, 1 otherwise, 77 when ezdxf is missing.
"""
import json
import math
import subprocess
import sys
from collections import Counter

try:
    import ezdxf
    from ezdxf import recover
except ImportError:
    print("SKIP: ezdxf is not installed for", sys.executable)
    sys.exit(77)

FAMILY = {
    "LINE": "segment", "3DLINE": "segment", "POINT": "segment",
    "CIRCLE": "curve", "ARC": "curve", "POLYLINE": "curve", "LWPOLYLINE": "curve",
    "SOLID": "curve", "TRACE": "curve", "3DFACE": "curve",
    "TEXT": "text", "ATTRIB": "text", "SPLINE": "spline",
}
OUR_FAMILY = {"segment": "segment", "point": "segment", "circle": "curve", "arc": "curve",
              "polyline": "curve", "text": "text", "spline": "spline"}


def load(path):
    try:
        return ezdxf.readfile(path)
    except Exception:
        try:
            return recover.readfile(path)[0]
        except Exception:
            return None


def polyline_points(e):
    if e.dxftype() == "LWPOLYLINE":
        return [(p[0], p[1], e.dxf.elevation) for p in e.get_points("xy")]
    return [tuple(v.dxf.location) for v in e.vertices if not v.dxf.flags & 16]


def is_polyface(e):
    return e.dxftype() == "POLYLINE" and e.dxf.flags & 64


def spline_ok(e):
    n, k, d = len(e.control_points), len(e.knots), e.dxf.degree
    if n == 0:
        return len(set(tuple(p) for p in e.fit_points)) >= 2
    return d >= 1 and n >= d + 1 and k == n + d + 1


def family(e, in_block, points=True):
    """The family the importer turns e into, or None when it delivers nothing."""
    t = e.dxftype()
    f = FAMILY.get(t)
    if f is None:
        return None
    if t in ("CIRCLE", "ARC") and not e.dxf.radius > 1e-9:
        return None
    if t == "POINT" and not points:
        return None
    if t in ("POLYLINE", "LWPOLYLINE"):
        if is_polyface(e):
            return None
        if len(set(polyline_points(e))) < 2:
            return None
    if t == "SPLINE" and (in_block or not spline_ok(e)):
        return None
    if t == "ATTRIB" and (in_block or e.dxf.flags & 1):
        return None
    return f


def explode(insert, depth=0):
    """The entities of an insertion, nested ones exploded in place."""
    if depth > 32:
        return
    copies = list(insert.multi_insert()) if insert.mcount > 1 else [insert]
    for copy in copies:
        try:
            parts = list(copy.virtual_entities())
            owner = copy.block().block_record.dxf.handle
        except Exception:
            continue
        for v in parts:
            # ezdxf explodes a dimension of the block in place; the importer
            # leaves dimensions inside blocks out.
            source = getattr(v, "source_of_copy", None)
            if source is not None and source.dxf.owner != owner:
                continue
            if v.dxftype() == "INSERT":
                yield from explode(v, depth + 1)
            else:
                yield v


def loose(dim):
    t = dim.dxf.dimtype & 7
    if t in (0, 1, 6, 7):
        pts = [dim.dxf.get("defpoint2", (0, 0, 0)), dim.dxf.get("defpoint3", (0, 0, 0))]
    else:
        pts = [dim.dxf.get("defpoint", (0, 0, 0)), dim.dxf.get("defpoint4", (0, 0, 0))]
    return all(c == 0 for p in pts for c in p)


def dim_parts(dim):
    try:
        return list(dim.virtual_entities())
    except Exception:
        return []


def flatten_dim(parts):
    out = []
    for v in parts:
        if v.dxftype() == "INSERT":
            out.extend(explode(v, 1))
        else:
            out.append(v)
    return out


def polyface_edges(e):
    verts = [v for v in e.vertices if v.dxf.flags & 64]
    n = 0
    for v in e.vertices:
        if not v.dxf.flags & 128 or v.dxf.flags & 64:
            continue
        idx = [v.dxf.get(k, 0) for k in ("vtx0", "vtx1", "vtx2", "vtx3")]
        idx = [i for i in idx if i != 0]
        m = len(idx)
        if m < 2:
            continue
        for i in range(m):
            if m == 2 and i == 1:
                break
            a, b = idx[i], abs(idx[(i + 1) % m])
            if a < 0 or not (1 <= a <= len(verts)) or not (1 <= b <= len(verts)):
                continue
            n += 1
    return n


def run_import(host, plugin, path):
    p = subprocess.run(host.split("|") + ["import", "--json", "--plugin", plugin, path],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    recs = []
    for line in p.stdout.decode("utf-8", "replace").splitlines():
        try:
            recs.append(json.loads(line))
        except ValueError:
            pass
    return p.returncode, recs


def structure(recs):
    """Plain elements, and the aggregates with their members, in order."""
    plain, aggs, current = [], [], None
    for r in recs:
        kind = r.get("record")
        if kind == "aggregate_start":
            current = {"aggregate": r.get("aggregate"), "members": []}
            aggs.append(current)
        elif kind == "aggregate_end":
            current = None
        elif kind == "element":
            if current is not None and r.get("member"):
                current["members"].append(r)
            elif not (plain and r.get("type") == "polyline" and plain[-1].get("type") == "polyline" and
                      plain[-1].get("source_number") == r.get("source_number")):
                plain.append(r)
    return plain, aggs


def families(elements):
    return Counter(OUR_FAMILY.get(e.get("type"), e.get("type")) for e in elements)


def close(a, b, scale):
    return all(abs(x * scale - y) <= 1e-9 + 1e-9 * abs(y) for x, y in zip(a, b))


def compare(host, plugin, path):
    diffs = []
    doc = load(path)
    rc, recs = run_import(host, plugin, path)
    start = next((r for r in recs if r.get("record") == "start"), None)
    if doc is None:
        return ["ezdxf cannot read it"] if start and start.get("result") == 0 else []
    entities = list(doc.modelspace()) + list(doc.layouts.active_layout())
    if start is None or start.get("result") != 0:
        return ["start failed (%s) but ezdxf reads %d entities" % (start, len(entities))] if entities else []
    scale = 0.001 if start.get("unit_name") == "MILLIMETERS" else 0.0254
    plain, aggs = structure(recs)
    want_plain = Counter()
    want_groups, want_dims, want_profiles = [], [], []
    for e in entities:
        t = e.dxftype()
        if t == "INSERT":
            want_groups.append([v for v in explode(e) if family(v, True)])
            for a in e.attribs:
                f = family(a, False)
                if f:
                    want_plain[f] += 1
        elif t == "DIMENSION":
            parts = [v for v in flatten_dim(dim_parts(e)) if family(v, True, points=False)]
            if loose(e):
                want_plain.update(family(v, True, points=False) for v in parts)
            else:
                want_dims.append(parts)
        elif is_polyface(e):
            n = polyface_edges(e)
            if n:
                want_profiles.append(n)
        else:
            f = family(e, False)
            if f:
                want_plain[f] += 1
    got_plain = families(plain)
    if got_plain != want_plain:
        diffs.append("plain elements %s, ezdxf %s" % (dict(got_plain), dict(want_plain)))
    groups = [a for a in aggs if a["aggregate"] == "group"]
    dims = [a for a in aggs if a["aggregate"] == "dimension"]
    profiles = [a for a in aggs if a["aggregate"] == "profile"]
    for name, got, want in (("groups", groups, want_groups), ("dimensions", dims, want_dims)):
        if len(got) != len(want):
            diffs.append("%d %s, ezdxf %d" % (len(got), name, len(want)))
            continue
        for i, (g, w) in enumerate(zip(got, want)):
            gf, wf = families(g["members"]), Counter(family(v, True) for v in w)
            if gf != wf:
                diffs.append("%s %d: members %s, ezdxf %s" % (name, i, dict(gf), dict(wf)))
                continue
            # Members come in block order, as ezdxf explodes them.
            for m, v in zip(g["members"], w):
                if v.dxftype() not in ("LINE", "3DLINE"):
                    continue
                s, e_ = list(v.dxf.start), list(v.dxf.end)
                if m.get("type") == "segment":
                    ok = close(s, m["start"], scale) and close(e_, m["end"], scale)
                else:
                    ok = m.get("type") == "point" and close(s, m["point"], scale)
                if not ok:
                    diffs.append("%s %d: line %s-%s delivered as %s" % (name, i, s, e_, m))
                    break
    if [len(p["members"]) for p in profiles] != want_profiles:
        diffs.append("profiles %s, ezdxf %s" % ([len(p["members"]) for p in profiles], want_profiles))
    if recs and recs[-1].get("record") == "end" and recs[-1].get("result") != 8:
        diffs.append("import ended with %s" % recs[-1].get("result"))
    return diffs


def main(argv):
    if len(argv) < 4:
        print(__doc__)
        return 2
    host, plugin, files = argv[1], argv[2], argv[3:]
    failed = 0
    for path in files:
        diffs = compare(host, plugin, path)
        for d in diffs:
            print("DIFF %s: %s" % (path, d))
        failed += 1 if diffs else 0
        if not diffs:
            print("OK   %s" % path)
    print("%d passed, %d failed" % (len(files) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
