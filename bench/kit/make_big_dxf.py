#!/usr/bin/python3
"""Writes the large benchmark drawing of bench_kit with ezdxf.

    /usr/bin/python3 make_big_dxf.py OUT.dxf [COUNT]

COUNT (default 400,000) mixed model-space entities on 16 layers: lines,
circles, arcs, points, texts, LWPOLYLINEs of 4 to 8 vertices with bulges,
3D polylines and block insertions, from a fixed random seed, so every run
writes the same drawing (about 70 MB for the default count).
"""
import random
import sys

import ezdxf


def main(out, count):
    rnd = random.Random(20261231)
    doc = ezdxf.new("R2013")
    layers = ["L%02d" % i for i in range(16)]
    for i, name in enumerate(layers):
        doc.layers.new(name, dxfattribs={"color": 1 + i % 7})
    blk = doc.blocks.new("MARK")
    blk.add_line((0, 0), (1, 0))
    blk.add_circle((0, 0), 0.5)
    msp = doc.modelspace()
    u = lambda: rnd.uniform(-1000.0, 1000.0)
    for i in range(count):
        a = {"layer": layers[i % 16]}
        k = rnd.random()
        if k < 0.35:
            msp.add_line((u(), u(), 0), (u(), u(), 0), dxfattribs=a)
        elif k < 0.45:
            msp.add_circle((u(), u()), rnd.uniform(0.1, 50), dxfattribs=a)
        elif k < 0.55:
            msp.add_arc((u(), u()), rnd.uniform(0.1, 50), rnd.uniform(0, 360), rnd.uniform(0, 360), dxfattribs=a)
        elif k < 0.62:
            msp.add_point((u(), u(), u()), dxfattribs=a)
        elif k < 0.72:
            msp.add_text("Text %d" % i, dxfattribs=dict(a, height=2.5, insert=(u(), u())))
        elif k < 0.90:
            n = rnd.randint(4, 8)
            msp.add_lwpolyline([(u(), u(), rnd.choice((0, 0, 0.5))) for _ in range(n)], format="xyb",
                               dxfattribs=a)
        elif k < 0.95:
            msp.add_polyline3d([(u(), u(), u()) for _ in range(4)], dxfattribs=a)
        else:
            msp.add_blockref("MARK", (u(), u()), dxfattribs=a)
    doc.saveas(out)


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 400000)
