#!/usr/bin/python3
"""Writes a DXF drawing of about SIZE_MB megabytes for the load of large files.

    /usr/bin/python3 make_huge_dxf.py OUT.dxf SIZE_MB

An R12-style drawing (no handles, so repeating entities is no fault): one
block, then a chunk of mixed entities (lines, circles, arcs, texts,
LWPOLYLINEs of 4 to 8 vertices with bulges and widths, insertions) from a
fixed random seed, written again and again until the size is reached.  Fast
to write, needs nothing but Python; never committed.
"""
import random
import sys


def chunk(rnd, count):
    u = lambda: "%.12f" % rnd.uniform(-1000.0, 1000.0)
    out = []
    for i in range(count):
        layer = "L%02d" % (i % 16)
        k = rnd.random()
        if k < 0.35:
            out.append("0\nLINE\n8\n%s\n10\n%s\n20\n%s\n30\n0.0\n11\n%s\n21\n%s\n31\n0.0\n" % (layer, u(), u(), u(), u()))
        elif k < 0.50:
            out.append("0\nCIRCLE\n8\n%s\n10\n%s\n20\n%s\n30\n0.0\n40\n%.6f\n" % (layer, u(), u(), rnd.uniform(0.1, 50)))
        elif k < 0.58:
            out.append("0\nARC\n8\n%s\n10\n%s\n20\n%s\n40\n%.6f\n50\n%.3f\n51\n%.3f\n"
                       % (layer, u(), u(), rnd.uniform(0.1, 50), rnd.uniform(0, 360), rnd.uniform(0, 360)))
        elif k < 0.63:
            out.append("0\nTEXT\n8\n%s\n10\n%s\n20\n%s\n40\n2.5\n1\nlabel %d\n" % (layer, u(), u(), i))
        elif k < 0.68:
            out.append("0\nINSERT\n8\n%s\n2\nMARK\n10\n%s\n20\n%s\n41\n2.0\n42\n2.0\n50\n30.0\n" % (layer, u(), u()))
        else:
            n = rnd.randint(4, 8)
            s = ["0\nLWPOLYLINE\n8\n%s\n90\n%d\n70\n%d\n" % (layer, n, rnd.randint(0, 1))]
            for _ in range(n):
                s.append("10\n%s\n20\n%s\n" % (u(), u()))
                if rnd.random() < 0.2:
                    s.append("42\n%.6f\n" % rnd.uniform(-1, 1))
                if rnd.random() < 0.05:
                    s.append("40\n0.5\n41\n0.25\n")
            out.append("".join(s))
    return "".join(out)


def main(path, size_mb):
    rnd = random.Random(20270105)
    head = ("0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n"
            "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nMARK\n70\n0\n10\n0.0\n20\n0.0\n30\n0.0\n"
            "0\nLINE\n8\n0\n10\n0.0\n20\n0.0\n11\n1.0\n21\n0.0\n0\nCIRCLE\n8\n0\n10\n0.0\n20\n0.0\n40\n0.5\n"
            "0\nENDBLK\n8\n0\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n")
    body = chunk(rnd, 40000).encode()
    want = size_mb * 1000000
    with open(path, "wb") as f:
        f.write(head.encode())
        written = len(head)
        while written < want:
            f.write(body)
            written += len(body)
        f.write(b"0\nENDSEC\n0\nEOF\n")


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]))
