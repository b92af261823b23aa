#!/usr/bin/python3
"""Writes the facets of bench_facet (default 1,000,000 3DFACEs, the same
corners in millimetres, colours and five layers) with ezdxf into an R12 DXF,
and prints facets per second and the peak resident memory, for a ratio
against bench_facet on the same machine.

usage: ezdxf_3dfaces.py [N] [OUT.dxf]
"""
import os
import resource
import sys
import tempfile
import time

import ezdxf


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 1000000
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(tempfile.gettempdir(), "ezdxf_3dfaces.dxf")
    t0 = time.perf_counter()
    doc = ezdxf.new("R12")
    doc.header["$LUNITS"] = 2
    for k in range(1, 6):
        doc.layers.add("LAY%d" % k, color=1)
    msp = doc.modelspace()
    layer, last_set = 0, None
    for i in range(n):
        x, y = (i % 1000) * 1.0, (i // 1000) * 1.0
        s = (i // 5000) % 7
        if s != last_set:
            layer = 1 if last_set is None else layer % 5 + 1
            last_set = s
        msp.add_3dface([(x, y, 0), (x + 1, y, 0), (x, y + 1, 0.2), (x, y + 1, 0.2)],
                       dxfattribs={"layer": "LAY%d" % layer, "color": i % 7 + 1, "linetype": "CONTINUOUS"})
    doc.saveas(out)
    dt = time.perf_counter() - t0
    peak_mb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
    print("ezdxf %s: %d 3DFACEs in %.2f s, %.0f facets/s, peak RSS %.0f MB" % (
        ezdxf.__version__, n, dt, n / dt, peak_mb))
    os.remove(out)


if __name__ == "__main__":
    main()
