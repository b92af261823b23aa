#!/usr/bin/env python3
"""Writes the STL fixtures of the facet output tests (coordinates in mm).

six_solids.stl  ASCII, six solids (so the five output layers wrap once):
                tetrahedra and a cube side by side, 32 triangles.
cube_bin.stl    binary, one cube of 12 triangles, header beginning "solid"
                (a binary file that must not be taken for ASCII).
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def tetra(ox, oy, oz, s):
    a, b, c, d = (ox, oy, oz), (ox + s, oy, oz), (ox, oy + s, oz), (ox, oy, oz + s)
    return [(a, c, b), (a, b, d), (a, d, c), (b, c, d)]


def cube(ox, oy, oz, s):
    p = [(ox + s * (i & 1), oy + s * ((i >> 1) & 1), oz + s * ((i >> 2) & 1)) for i in range(8)]
    quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    tris = []
    for q in quads:
        tris.append((p[q[0]], p[q[1]], p[q[2]]))
        tris.append((p[q[0]], p[q[2]], p[q[3]]))
    return tris


def fmt(v):
    return "%.6e %.6e %.6e" % v


def write_ascii(path, solids):
    with open(path, "w", newline="\n") as f:
        for name, tris in solids:
            f.write("solid %s\n" % name)
            for t in tris:
                f.write("  facet normal 0.000000e+00 0.000000e+00 0.000000e+00\n")
                f.write("    outer loop\n")
                for v in t:
                    f.write("      vertex %s\n" % fmt(v))
                f.write("    endloop\n  endfacet\n")
            f.write("endsolid %s\n" % name)


def write_binary(path, tris):
    with open(path, "wb") as f:
        f.write(b"solid cube written as binary".ljust(80, b" "))
        f.write(struct.pack("<I", len(tris)))
        for t in tris:
            f.write(struct.pack("<3f", 0, 0, 0))
            for v in t:
                f.write(struct.pack("<3f", *v))
            f.write(b"\0\0")


if __name__ == "__main__":
    solids = [("tetra_a", tetra(0, 0, 0, 10)), ("tetra_b", tetra(20, 0, 0, 10)),
              ("cube", cube(40, 0, 0, 10)), ("tetra_c", tetra(60, 0, 0, 10)),
              ("tetra_d", tetra(80, 0, 0, 10)), ("tetra_e", tetra(100, 0, 0, 12.5))]
    write_ascii(os.path.join(HERE, "six_solids.stl"), solids)
    write_binary(os.path.join(HERE, "cube_bin.stl"), cube(0, 0, 0, 25.4))
