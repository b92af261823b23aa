#!/usr/bin/python3
"""Writes the insertion benchmark drawing with ezdxf.

    /usr/bin/python3 make_insert_dxf.py OUT.dxf [COUNT]

COUNT (default 100,000) block insertions in model space, from a fixed
random seed: six blocks of 3 to 12 entities (lines, circles, arcs,
LWPOLYLINEs, texts and points, one block inserting another), each
insertion placed, scaled and rotated at random on one of 16 layers.
"""
import random
import sys

import ezdxf


def main(out, count):
    rnd = random.Random(20270105)
    doc = ezdxf.new("R2013")
    layers = ["L%02d" % i for i in range(16)]
    for i, name in enumerate(layers):
        doc.layers.new(name, dxfattribs={"color": 1 + i % 7})
    u = lambda span: rnd.uniform(-span, span)
    names = []
    for b in range(6):
        name = "PART%d" % b
        blk = doc.blocks.new(name, base_point=(rnd.choice((0, 1)), 0))
        for _ in range(3 + 2 * b):
            k = rnd.random()
            if k < 0.3:
                blk.add_line((u(10), u(10)), (u(10), u(10)))
            elif k < 0.45:
                blk.add_circle((u(10), u(10)), rnd.uniform(0.5, 4))
            elif k < 0.6:
                blk.add_arc((u(10), u(10)), rnd.uniform(0.5, 4), rnd.uniform(0, 360), rnd.uniform(0, 360))
            elif k < 0.85:
                blk.add_lwpolyline([(u(10), u(10), rnd.choice((0, 0, 0.5))) for _ in range(rnd.randint(3, 8))],
                                   format="xyb", close=rnd.random() < 0.5)
            elif k < 0.95:
                blk.add_text("P%d" % b, dxfattribs={"height": 1.5, "insert": (u(10), u(10))})
            else:
                blk.add_point((u(10), u(10)))
        if b == 5:
            blk.add_blockref("PART0", (2, 2), dxfattribs={"xscale": 0.5, "yscale": 0.5, "rotation": 45})
        names.append(name)
    msp = doc.modelspace()
    for i in range(count):
        a = {"layer": layers[i % 16]}
        k = rnd.random()
        if k < 0.4:
            a["rotation"] = rnd.uniform(0, 360)
        if k > 0.7:
            s = rnd.choice((0.5, 2.0, 3.0))
            a["xscale"] = a["yscale"] = s
        msp.add_blockref(rnd.choice(names), (u(1000), u(1000)), dxfattribs=a)
    doc.saveas(out)


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 100000)
