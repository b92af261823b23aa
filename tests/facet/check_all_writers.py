#!/usr/bin/python3
"""Reads with ezdxf the DXF that the toolkit test wrote with every entity
writer and checks audit() and the values it was given.

usage: check_all_writers.py FILE.dxf
Exit 0 when all holds, 1 with the differences, 77 when ezdxf is missing.
"""
import math
import sys

try:
    import ezdxf
except ImportError:
    print("ezdxf is not installed for", sys.executable)
    sys.exit(77)

problems = []


def same(what, got, want):
    if isinstance(want, float) or isinstance(got, float):
        ok = math.isclose(got, want, rel_tol=1e-9, abs_tol=1e-6)
    else:
        ok = got == want
    if not ok:
        problems.append("%s: %r, expected %r" % (what, got, want))


doc = ezdxf.readfile(sys.argv[1])
auditor = doc.audit()
for e in auditor.errors:
    problems.append("audit error: %s" % (e.message,))
msp = doc.modelspace()
counts = {}
for e in msp:
    counts[e.dxftype()] = counts.get(e.dxftype(), 0) + 1
same("entity counts", counts, {"POINT": 2, "LINE": 2, "CIRCLE": 2, "ARC": 2, "TRACE": 1, "SOLID": 1,
                               "TEXT": 1, "POLYLINE": 2, "3DFACE": 1, "INSERT": 1})
circle = [e for e in msp if e.dxftype() == "CIRCLE"][0]
same("circle radius", circle.dxf.radius, 2.5)
same("circle colour", circle.dxf.color, 3)
arc = [e for e in msp if e.dxftype() == "ARC"][0]
same("arc angles", (arc.dxf.start_angle, arc.dxf.end_angle), (30.0, 120.0))
text = msp.query("TEXT")[0]
same("text", text.dxf.text, "Hello DXF")
same("text height", text.dxf.height, 3.5)
same("text rotation", text.dxf.rotation, 45.0)
same("text halign", text.dxf.halign, 1)
polys = list(msp.query("POLYLINE"))
same("polyline vertices", sorted(len(list(p.vertices)) for p in polys), [2, 3])
solid = msp.query("SOLID")[0]
same("solid corner 3", tuple(solid.dxf.vtx2), (1.0, 1.0, 0.0))
face = msp.query("3DFACE")[0]
same("3dface invisible", face.dxf.invisible, 10)
insert = msp.query("INSERT")[0]
same("insert block", insert.dxf.name, "BLK")
same("insert scale", (insert.dxf.xscale, insert.dxf.yscale, insert.dxf.zscale), (2.0, 2.0, 1.0))
attribs = list(insert.attribs)
same("attrib count", len(attribs), 1)
if attribs:
    same("attrib tag and text", (attribs[0].dxf.tag, attribs[0].dxf.text), ("TAG", "VAL"))
block = doc.blocks.get("BLK")
same("block content", sorted(e.dxftype() for e in block), ["ATTDEF", "LINE"])
attdef = block.query("ATTDEF")[0]
same("attdef", (attdef.dxf.tag, attdef.dxf.prompt, attdef.dxf.text), ("TAG", "Prompt", "DEF"))
names = {lt.dxf.name for lt in doc.linetypes}
same("linetypes written", {"CONTINUOUS", "DASHDOT", "PHANTOM2", "HIDDEN2"} <= names, True)
dashdot = doc.linetypes.get("DASHDOT")
same("DASHDOT pattern", [(t.code, t.value) for t in dashdot.pattern_tags.tags],
     [(72, 65), (73, 4), (40, 1.0), (49, 0.5), (49, -0.25), (49, 0.0), (49, -0.25)])
for p in problems:
    print(p)
print("%s: %d entities, audit %d errors, %d fixes" % (sys.argv[1], len(msp), len(auditor.errors), len(auditor.fixes)))
sys.exit(1 if problems else 0)
