#!/usr/bin/python3
"""Writes the reading kit's test drawings with ezdxf (python3-ezdxf 0.18).

    /usr/bin/python3 make_fixtures.py [OUTDIR]

mixed_<version>.dxf (ASCII) and mixed_<version>_bin.dxf (binary) hold the
same entities, whose values test_kit.cpp knows from this script:
  model space: LINE (1,2,3)-(4,5,6) on WALLS (colour 1, linetype DASHED);
    CIRCLE centre (1,1,0) radius 2, extrusion (0,0,-1); ARC centre (0,0,0)
    radius 1 from 30 to 120 degrees; POINT (7,8,9); TEXT "Gr\\xfc\\xdfe \\U+00E9
    \\U+4E2D" height 2.5 aligned from (1,1) to (5,1); INSERT of DOOR at
    (10,0) scaled 2 rotated 90 with attribute WIDTH "0.9"; a polyface mesh of
    one triangle; a 3D polyline (0,0,0) (1,0,1) (1,1,2); SOLID of three corners;
    R2000 and later also a closed LWPOLYLINE at elevation 2.5 with a bulge of 1
    on its first segment, a control-point SPLINE of degree 2 and a rational one;
  paper space: LINE (0,0)-(10,0) on layer 0;
  block DOOR (base 1,0,0): LINE (1,0,0)-(2,0,0) and ATTDEF WIDTH;
  layer OFF is switched off (colour -3).
"""
import os
import sys

import ezdxf
from ezdxf.math import Vec3


def build(version):
    doc = ezdxf.new(version)
    doc.header["$LUNITS"] = 4
    doc.header["$TDCREATE"] = 2451544.5          # 1 January 2000, 00:00
    if "DASHED" not in doc.linetypes:
        doc.linetypes.new("DASHED", dxfattribs={"description": "Dashed __ __", "pattern": [0.6, 0.5, -0.1]})
    doc.layers.new("WALLS", dxfattribs={"color": 1, "linetype": "DASHED"})
    doc.layers.new("OFF", dxfattribs={"color": -3})
    door = doc.blocks.new("DOOR", base_point=(1, 0, 0))
    door.add_line((1, 0, 0), (2, 0, 0))
    door.add_attdef("WIDTH", (0, 0), dxfattribs={"height": 0.25})
    msp = doc.modelspace()
    msp.add_line((1, 2, 3), (4, 5, 6), dxfattribs={"layer": "WALLS"})
    msp.add_circle((1, 1, 0), 2, dxfattribs={"extrusion": (0, 0, -1)})
    msp.add_arc((0, 0, 0), 1, 30, 120)
    msp.add_point((7, 8, 9))
    t = msp.add_text("Gr\xfc\xdfe \\U+00E9 \\U+4E2D", dxfattribs={"height": 2.5})
    t.set_pos((1, 1), (5, 1), align="ALIGNED")
    ins = msp.add_blockref("DOOR", (10, 0), dxfattribs={"xscale": 2, "yscale": 2, "rotation": 90})
    ins.add_attrib("WIDTH", "0.9", (10, 0))
    mesh = msp.add_polyface()
    mesh.append_face([(0, 0, 0), (1, 0, 0), (0, 1, 0)])
    msp.add_polyline3d([(0, 0, 0), (1, 0, 1), (1, 1, 2)])
    msp.add_solid([(0, 0), (1, 0), (0, 1)])
    if version != "R12":
        lw = msp.add_lwpolyline([(0, 0, 1), (2, 0, 0), (2, 2, 0)], format="xyb",
                                dxfattribs={"elevation": 2.5, "closed": True})
        msp.add_open_spline([(0, 0, 0), (1, 2, 0), (3, 2, 0), (4, 0, 0)], degree=2,
                            knots=[0, 0, 0, 1, 2, 2, 2])
        msp.add_rational_spline([(0, 0, 0), (1, 1, 0), (2, 0, 0)], [1, 0.5, 1], degree=2,
                                knots=[0, 0, 0, 1, 1, 1])
    doc.layouts.get("Layout1").add_line((0, 0), (10, 0))
    return doc


def main(out):
    for version in ("R12", "R2000", "R2018"):
        doc = build(version)
        name = "mixed_%s" % version.lower()
        doc.saveas(os.path.join(out, name + ".dxf"))
        if version != "R2018":
            doc.saveas(os.path.join(out, name + "_bin.dxf"), fmt="bin")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__)))
