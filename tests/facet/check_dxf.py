#!/usr/bin/python3
"""Checks a DXF that `kelmhost facets` wrote against the STL it read, with
ezdxf as the outside reader.

usage: check_dxf.py OUT.dxf IN.stl STL_UNIT(m|mm) OUT_UNIT(MILLIMETERS|INCHES)

The STL is parsed here on its own (ASCII or binary).  Expected: audit()
without errors; one 3DFACE per triangle in file order; corners = metres
x 1000 or / 0.0254 (the fourth repeating the third); invisible-edge flags 0;
colour = solid index % 7 + 1; layer LAY1..LAY5 advancing with each solid
(the host gives every solid a layer set of its own); $LUNITS 2 or 3.
Exit 0 when all holds, 1 with the differences, 77 when ezdxf is missing.
"""
import math
import struct
import sys

try:
    import ezdxf
except ImportError:
    print("ezdxf is not installed for", sys.executable)
    sys.exit(77)


def read_stl(path):
    data = open(path, "rb").read()
    if len(data) >= 84:
        n = struct.unpack_from("<I", data, 80)[0]
        if len(data) == 84 + 50 * n:
            tris = []
            for i in range(n):
                v = struct.unpack_from("<9f", data, 84 + 50 * i + 12)
                tris.append((0, [v[0:3], v[3:6], v[6:9]]))
            return tris
    tris, solid, corners = [], -1, []
    for line in data.decode("ascii").splitlines():
        words = line.split()
        if not words:
            continue
        key = words[0].lower()
        if key == "solid":
            solid += 1
        elif key == "vertex":
            corners.append(tuple(float(w) for w in words[1:4]))
        elif key == "endloop":
            tris.append((solid, corners))
            corners = []
    return tris


def main():
    dxf_path, stl_path, stl_unit, out_unit = sys.argv[1:5]
    to_m = 0.001 if stl_unit == "mm" else 1.0
    scale = (1 / 0.001) if out_unit == "MILLIMETERS" else (1 / 0.0254)
    problems = []
    doc = ezdxf.readfile(dxf_path)
    auditor = doc.audit()
    for e in auditor.errors:
        problems.append("audit error: %s" % (e.message,))
    lunits = doc.header.get("$LUNITS")
    if lunits != (2 if out_unit == "MILLIMETERS" else 3):
        problems.append("$LUNITS %r" % (lunits,))
    layers = {layer.dxf.name for layer in doc.layers}
    for name in ("LAY1", "LAY2", "LAY3", "LAY4", "LAY5"):
        if name not in layers:
            problems.append("layer table lacks %s" % name)
    faces = list(doc.modelspace().query("3DFACE"))
    tris = read_stl(stl_path)
    if len(faces) != len(tris):
        problems.append("%d 3DFACEs for %d triangles" % (len(faces), len(tris)))
    for i, (face, (solid, corners)) in enumerate(zip(faces, tris)):
        want = [tuple(c * to_m * scale for c in p) for p in corners] + [None]
        want[3] = want[2]
        got = [tuple(face.dxf.get(n)) for n in ("vtx0", "vtx1", "vtx2", "vtx3")]
        for k in range(4):
            for a, b in zip(got[k], want[k]):
                if not math.isclose(a, b, rel_tol=1e-6, abs_tol=2e-5):
                    problems.append("facet %d corner %d: %r, expected %r" % (i + 1, k + 1, got[k], want[k]))
                    break
        if face.dxf.invisible != 0:
            problems.append("facet %d invisible edges %d" % (i + 1, face.dxf.invisible))
        if face.dxf.color != solid % 7 + 1:
            problems.append("facet %d colour %d, expected %d" % (i + 1, face.dxf.color, solid % 7 + 1))
        layer = "LAY%d" % (solid % 5 + 1)
        if face.dxf.layer != layer:
            problems.append("facet %d layer %s, expected %s" % (i + 1, face.dxf.layer, layer))
        if face.dxf.linetype != "CONTINUOUS":
            problems.append("facet %d linetype %s" % (i + 1, face.dxf.linetype))
    for p in problems[:30]:
        print(p)
    print("%s: %d 3DFACEs, %d solids, audit %d errors, %d fixes" % (
        dxf_path, len(faces), len({s for s, _ in tris}), len(auditor.errors), len(auditor.fixes)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
