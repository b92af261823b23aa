#!/usr/bin/python3
"""Writes a mixed ASCII DXF drawing for the import's output check.

    python3 make_mixed_dxf.py OUT.dxf [COUNT]

COUNT (default 3000) model-space entities from a fixed seed: lines (some
shorter than the linear tolerance), circles, arcs, texts, points,
LWPOLYLINEs (open and closed, with bulges, one of 40000 vertices),
POLYLINEs, block insertions (scaled, rotated, nested, an array), and
dimensions of every kind with their blocks, a loose one among them.
Only the standard library is used and every number is written with a
fixed format, so the same bytes come out on every machine.
"""
import random
import sys


def main(out, count):
    rnd = random.Random(20270105)
    lines = []

    def tag(code, value):
        lines.append("%3d" % code)
        lines.append(value if isinstance(value, str) else
                     ("%d" % value if isinstance(value, int) else "%.6f" % value))

    def u(span=500.0):
        return rnd.uniform(-span, span)

    def point(code, x, y, z=0.0):
        tag(code, x)
        tag(code + 10, y)
        tag(code + 20, z)

    layers = ["0"] + ["L%d" % i for i in range(6)]

    tag(0, "SECTION"); tag(2, "HEADER")
    tag(9, "$ACADVER"); tag(1, "AC1015")
    tag(9, "$LUNITS"); tag(70, 2)
    tag(0, "ENDSEC")

    tag(0, "SECTION"); tag(2, "TABLES")
    tag(0, "TABLE"); tag(2, "LAYER"); tag(70, len(layers))
    for i, name in enumerate(layers):
        tag(0, "LAYER"); tag(2, name); tag(70, 0)
        tag(62, -(1 + i) if name == "L5" else 1 + i); tag(6, "CONTINUOUS")
    tag(0, "ENDTAB")
    tag(0, "ENDSEC")

    handle = [0x100]

    def entity(kind, layer):
        tag(0, kind)
        handle[0] += 1
        tag(5, "%X" % handle[0])
        tag(8, layer)

    def lwpolyline(layer, n, closed, bulges):
        entity("LWPOLYLINE", layer)
        tag(90, n); tag(70, 1 if closed else 0)
        for _ in range(n):
            tag(10, u()); tag(20, u())
            if bulges and rnd.random() < 0.4:
                tag(42, rnd.choice((0.5, -0.25, 1.0)))

    def block_entities(layer):
        entity("LINE", layer); point(10, u(20), u(20)); point(11, u(20), u(20))
        entity("CIRCLE", layer); point(10, u(20), u(20)); tag(40, rnd.uniform(0.5, 5))
        entity("ARC", layer); point(10, u(20), u(20)); tag(40, rnd.uniform(0.5, 5))
        tag(50, rnd.uniform(0, 360)); tag(51, rnd.uniform(0, 360))
        entity("POINT", layer); point(10, u(20), u(20), u(20))
        entity("TEXT", layer); point(10, u(20), u(20)); tag(40, 2.5); tag(1, "B%d" % rnd.randint(0, 99))
        lwpolyline(layer, rnd.randint(3, 7), rnd.random() < 0.5, True)

    def dim_block(name, a, b):
        entity("BLOCK", "0"); tag(2, name); tag(70, 1); point(10, 0.0, 0.0)
        tag(3, name)
        entity("LINE", "0"); point(10, a[0], a[1]); point(11, a[0], a[1] + 5)
        entity("LINE", "0"); point(10, b[0], b[1]); point(11, b[0], b[1] + 5)
        entity("LINE", "0"); point(10, a[0], a[1] + 4); point(11, b[0], b[1] + 4)
        entity("SOLID", "0"); point(10, a[0], a[1] + 4); point(11, a[0] + 1, a[1] + 4.3)
        point(12, a[0] + 1, a[1] + 3.7); point(13, a[0] + 1, a[1] + 3.7)
        entity("TEXT", "0"); point(10, (a[0] + b[0]) / 2, a[1] + 4.5); tag(40, 2.5); tag(1, "%.2f" % abs(b[0] - a[0]))
        entity("ENDBLK", "0")

    tag(0, "SECTION"); tag(2, "BLOCKS")
    for k in range(4):
        entity("BLOCK", "0"); tag(2, "PART%d" % k); tag(70, 0)
        point(10, rnd.choice((0.0, 1.0)), rnd.choice((0.0, -2.0)))
        tag(3, "PART%d" % k)
        for _ in range(1 + k):
            block_entities(rnd.choice(layers))
        if k == 3:
            entity("INSERT", "0"); tag(2, "PART0"); point(10, 5.0, 5.0); tag(41, 0.5); tag(42, 0.5); tag(50, 30.0)
        entity("ENDBLK", "0")
    dims = []
    for k in range(24):
        a = (u(), u())
        b = (a[0] + rnd.uniform(5, 80), a[1])
        name = "*D%d" % (k + 1)
        dim_block(name, a, b)
        dims.append((name, a, b))
    tag(0, "ENDSEC")

    tag(0, "SECTION"); tag(2, "ENTITIES")
    lwpolyline("L1", 40000, True, True)
    d = 0
    for i in range(count):
        layer = layers[i % len(layers)]
        k = rnd.random()
        if k < 0.20:
            x, y = u(), u()
            entity("LINE", layer); point(10, x, y)
            if rnd.random() < 0.05:
                point(11, x + 1e-7, y)
            else:
                point(11, u(), u())
        elif k < 0.28:
            entity("CIRCLE", layer); point(10, u(), u()); tag(40, rnd.uniform(0.1, 50))
        elif k < 0.36:
            entity("ARC", layer); point(10, u(), u()); tag(40, rnd.uniform(0.1, 50))
            tag(50, rnd.uniform(0, 360)); tag(51, rnd.uniform(0, 360))
        elif k < 0.41:
            entity("TEXT", layer); point(10, u(), u()); tag(40, 2.5); tag(1, "T%d %%%%d" % i)
        elif k < 0.44:
            entity("POINT", layer); point(10, u(), u(), u())
        elif k < 0.66:
            lwpolyline(layer, rnd.randint(2, 12), rnd.random() < 0.3, rnd.random() < 0.6)
        elif k < 0.70:
            entity("POLYLINE", layer); tag(66, 1); tag(70, rnd.choice((0, 1, 8)))
            for _ in range(rnd.randint(2, 6)):
                entity("VERTEX", layer); point(10, u(), u(), u())
                if rnd.random() < 0.3:
                    tag(42, 0.3)
            entity("SEQEND", layer)
        elif k < 0.92:
            entity("INSERT", layer); tag(2, "PART%d" % rnd.randint(0, 3)); point(10, u(), u())
            if rnd.random() < 0.5:
                s = rnd.choice((2.0, 0.5, -1.0))
                tag(41, s); tag(42, s if rnd.random() < 0.7 else 1.0); tag(43, 1.0)
            if rnd.random() < 0.5:
                tag(50, rnd.uniform(0, 360))
            if rnd.random() < 0.03:
                tag(70, 3); tag(71, 2); tag(44, 30.0); tag(45, 20.0)
        else:
            name, a, b = dims[d % len(dims)]
            kind = (0, 1, 2, 3, 4, 0)[d % 6]
            d += 1
            entity("DIMENSION", layer); tag(2, name); point(10, b[0], b[1] + 4)
            point(11, (a[0] + b[0]) / 2, a[1] + 4.5); tag(70, kind)
            if d % 11 == 5:
                point(13, 0.0, 0.0); point(14, 0.0, 0.0); point(15, 0.0, 0.0)
            else:
                point(13, a[0], a[1]); point(14, b[0], b[1]); point(15, b[0], b[1] + 2)
            if kind == 0:
                tag(50, rnd.choice((0.0, 15.0)))
    tag(0, "ENDSEC")
    tag(0, "EOF")
    with open(out, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 3000)
