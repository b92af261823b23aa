#!/usr/bin/python3
"""Compares what the reading kit sees (kitdump) with what ezdxf reads.

    /usr/bin/python3 compare_ezdxf.py KITDUMP WORKDIR FILE...

For each DXF file: entity counts per type in model space, paper space and
every block; layer names and colours; the coordinates of LINE, CIRCLE, ARC,
POINT and of polyline vertices, within 1e-9 relative.  Then ezdxf writes an
ASCII and a binary copy of the file into WORKDIR and the kit must dump both
alike.  Where the two readers differ for a known reason, the reason is
printed as a NOTE; any other difference is a DIFF and fails the run.
Exit status 0 when nothing differs without a reason, 1 otherwise, 77 when
ezdxf is not installed.
"""
import math
import re
import os
import subprocess
import sys
from collections import Counter, defaultdict

try:
    import ezdxf
    from ezdxf import recover
except ImportError:
    print("SKIP: ezdxf is not installed for", sys.executable)
    sys.exit(77)

# ezdxf 0.18 hands proxy graphics to its binary writer as hex text and then
# fails; the writer gets the bytes that the text stands for.
try:
    from ezdxf.lldxf.tagwriter import BinaryTagWriter as _BTW
    _chunks = _BTW._write_binary_chunks

    def _write_binary_chunks(self, code, data):
        if isinstance(data, str):
            data = bytes.fromhex(data)
        return _chunks(self, code, data)

    _BTW._write_binary_chunks = _write_binary_chunks
except (ImportError, AttributeError):
    pass

SUB = {"VERTEX", "SEQEND", "ATTRIB", "BLOCK", "ENDBLK"}
LAYOUTS = ("*model_space", "*paper_space")


def run_kit(kitdump, path):
    p = subprocess.run([kitdump, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    lines = p.stdout.decode("cp1252", "replace").splitlines()
    if p.returncode != 0:
        lines += p.stderr.decode("cp1252", "replace").splitlines()
    return p.returncode, lines


def parse_dump(lines):
    """Returns header, layers {upper name: (name, colour, synthetic)}, lists {list: [entity dict]}, audit."""
    header, layers, lists, audit = {}, {}, defaultdict(list), []
    for line in lines:
        f = line.split("\t")
        if f[0] == "HEADER":
            header = dict(x.split("=", 1) for x in f[1:] if "=" in x)
        elif f[0] == "LAYER":
            kv = dict(x.split("=", 1) for x in f[1:])
            layers[kv["name"].upper()] = (kv["name"], int(kv["colour"]), kv["synthetic"] == "1")
        elif f[0] == "LIST":
            lists.setdefault(f[1], [])
        elif f[0] == "E":
            kv = dict(x.split("=", 1) for x in f[3:] if "=" in x)
            kv["_type"] = f[2]
            lists[f[1]].append(kv)
        elif f[0] == "AUDIT":
            audit.append(f[1])
    return header, layers, lists, audit


def ansi(name):
    """A name as the kit hands it out: \\U+XXXX decoded, in Windows-1252 with '?'."""
    name = re.sub(r"\\[Uu]\+([0-9A-Fa-f]{4})", lambda m: chr(int(m.group(1), 16)), name)
    return name.encode("cp1252", "replace").decode("cp1252")


def vec(s):
    return [float(x) for x in s.split(",")]


def close(a, b):
    return abs(a - b) <= 1e-9 * max(1.0, abs(a), abs(b))


def close_v(a, b):
    return len(a) == len(b) and all(close(x, y) for x, y in zip(a, b))


def kit_counts(ents):
    c = Counter()
    for e in ents:
        t = e["_type"]
        if t in SUB:
            continue
        if t == "POLYLINE" and e.get("lw") == "1":
            t = "LWPOLYLINE"
        c[t] += 1
    return c


def kit_geometry(ents):
    """Per type, in order: the values to compare."""
    out = defaultdict(list)
    i = 0
    while i < len(ents):
        e = ents[i]
        t = e["_type"]
        if t in ("LINE",):
            out[t].append(vec(e["start"]) + vec(e["end"]))
        elif t == "POINT":
            out[t].append(vec(e["point"]))
        elif t == "CIRCLE":
            out[t].append(vec(e["centre"]) + [float(e["radius"])])
        elif t == "ARC":
            out[t].append(vec(e["centre"]) + [float(e["radius"]), float(e["start_angle"]), float(e["end_angle"])])
        elif t == "POLYLINE":
            flags = int(e["flags"])
            lw = e.get("lw") == "1"
            pts = []
            j = i + 1
            while j < len(ents) and ents[j]["_type"] == "VERTEX":
                p = vec(ents[j]["point"])
                pts.append(p[:2] if (lw or not flags & (8 | 16 | 64)) else p)
                j += 1
            out["LWPOLYLINE" if lw else "POLYLINE"].append(pts)
        i += 1
    return out


def ez_geometry(entities):
    out = defaultdict(list)
    for e in entities:
        t = e.dxftype()
        try:
            if t == "LINE":
                out[t].append(list(e.dxf.start) + list(e.dxf.end))
            elif t == "POINT":
                out[t].append(list(e.dxf.location))
            elif t == "CIRCLE":
                out[t].append(list(e.dxf.center) + [e.dxf.radius])
            elif t == "ARC":
                out[t].append(list(e.dxf.center) + [e.dxf.radius, math.radians(e.dxf.start_angle),
                                                    math.radians(e.dxf.end_angle)])
            elif t == "LWPOLYLINE":
                out[t].append([[p[0], p[1]] for p in e.get_points("xy")])
            elif t == "POLYLINE":
                flags = e.dxf.flags
                pts = []
                for v in e.vertices:
                    p = list(v.dxf.location)
                    pts.append(p[:2] if not flags & (8 | 16 | 64) else p)
                out[t].append(pts)
        except Exception as exc:  # an entity ezdxf cannot describe
            out.setdefault("_errors", []).append("%s: %s" % (t, exc))
    return out


class Report:
    def __init__(self, name):
        self.name, self.diffs, self.notes = name, [], set()

    def diff(self, msg):
        self.diffs.append(msg)

    def note(self, msg):
        self.notes.add(msg)


def load_ezdxf(path):
    try:
        return ezdxf.readfile(path), "readfile"
    except Exception:
        try:
            doc, _ = recover.readfile(path)
            return doc, "recover"
        except Exception as exc:
            return None, "%s: %s" % (type(exc).__name__, exc)


def ez_layouts(doc):
    """{kit list name: entity sequence} of ezdxf."""
    out = {"MODEL": list(doc.modelspace()), "PAPER": list(doc.layouts.active_layout())}
    for blk in doc.blocks:
        if blk.name.lower() in LAYOUTS:
            continue
        out["BLOCK:" + ansi(blk.name)] = list(blk)
    return out


def compare_file(kitdump, path, rep):
    rc, lines = run_kit(kitdump, path)
    doc, how = load_ezdxf(path)
    if rc != 0:
        if doc is None:
            rep.note("neither reader loads it (%s)" % how)
        else:
            rep.diff("kit fails to load, ezdxf loads it (%s)" % " ".join(lines)[:200])
        return None
    if doc is None:
        rep.diff("ezdxf cannot load it: " + how)
        return None
    if how == "recover":
        rep.note("ezdxf needs its recover loader")
    raw = open(path, "rb").read()
    header, layers, lists, audit = parse_dump(lines)
    ez = ez_layouts(doc)
    kit_lists = {k: v for k, v in lists.items()}
    raw_upper = raw.upper()
    for name in sorted(set(ez) | set(kit_lists)):
        if name not in kit_lists:
            bname = name[6:]
            if not ez[name]:
                rep.note("ezdxf lists empty block %s that the kit does not define" % bname)
            elif bname.encode("cp1252", "replace").upper() not in raw_upper:
                rep.note("ezdxf adds blocks that the file does not define (arrow blocks and the like)")
            else:
                rep.diff("block %s: only ezdxf has it" % bname)
            continue
        if name not in ez:
            if kit_counts(kit_lists[name]):
                rep.diff("%s: only the kit has it" % name)
            continue
        kc = kit_counts(kit_lists[name])
        ec = Counter(e.dxftype() for e in ez[name])
        if kc != ec:
            rep.diff("%s counts: kit %s ezdxf %s" % (name, dict(sorted(kc.items())), dict(sorted(ec.items()))))
        if kc.get("LWPOLYLINE"):
            rep.note("LWPOLYLINE is handed out as POLYLINE, VERTEX..., SEQEND")
        kg, eg = kit_geometry(kit_lists[name]), ez_geometry(ez[name])
        for t in ("LINE", "POINT", "CIRCLE", "ARC", "LWPOLYLINE", "POLYLINE"):
            a, b = kg.get(t, []), eg.get(t, [])
            if len(a) != len(b):
                continue  # the count difference is reported above
            for k, (x, y) in enumerate(zip(a, b)):
                if t in ("LWPOLYLINE", "POLYLINE"):
                    ok = len(x) == len(y) and all(close_v(p, q) for p, q in zip(x, y))
                else:
                    ok = close_v(x, y)
                if not ok:
                    rep.diff("%s %s #%d: kit %s ezdxf %s" % (name, t, k, str(x)[:120], str(y)[:120]))
                    break
        if kg.get("POLYLINE"):
            rep.note("2D polyline vertices: x and y are compared (the kit gives them the polyline's elevation as z)")
    ez_layers = {ansi(l.dxf.name).upper(): l for l in doc.layers}
    if any(ansi(l.dxf.name) != l.dxf.name for l in doc.layers) or any(ansi(b.name) != b.name for b in doc.blocks):
        rep.note("names are compared in Windows-1252, as the kit hands them out")
    for key in sorted(set(ez_layers) | set(layers)):
        if key not in layers:
            if key.encode("cp1252", "replace") not in raw_upper:
                rep.note("ezdxf adds layer %s that the file does not hold" % ez_layers[key].dxf.name)
            else:
                rep.diff("layer %s: only ezdxf has it" % ez_layers[key].dxf.name)
            continue
        name, colour, synthetic = layers[key]
        if key not in ez_layers:
            if synthetic:
                rep.note("the kit makes a layer for an entity whose layer the table lacks (%s)" % name)
            else:
                rep.diff("layer %s: only the kit has it" % name)
            continue
        ez_colour = ez_layers[key].dxf.get("color", 7)
        if colour != ez_colour:
            rep.diff("layer %s colour: kit %d ezdxf %d" % (name, colour, ez_colour))
    return doc


def compare_binary(kitdump, doc, path, work, rep):
    base = os.path.join(work, os.path.basename(path))
    a, b = base + ".ascii.dxf", base + ".bin.dxf"
    try:
        doc.saveas(a)
        doc.saveas(b, fmt="bin")
    except Exception as exc:
        rep.note("ezdxf cannot write copies (%s)" % str(exc)[:80])
        return
    ra, la = run_kit(kitdump, a)
    rb, lb = run_kit(kitdump, b)
    strip = lambda ls: [l for l in ls if not l.startswith("HEADER")]
    # ezdxf stamps $TDUPDATE at every save, so the two copies differ there.
    hdr = lambda ls: [re.sub(r"\t(tdupdate|updated)=[^\t]*", "", l.replace("format=binary", "format=ascii"))
                      for l in ls if l.startswith("HEADER")]
    if ra != 0 or rb != 0:
        rep.diff("kit fails on ezdxf's copies (ascii %d, binary %d)" % (ra, rb))
    elif strip(la) != strip(lb) or hdr(la) != hdr(lb):
        for x, y in zip(la, lb):
            if x != y:
                rep.diff("binary copy dumps differently: %s | %s" % (x[:150], y[:150]))
                break
        else:
            rep.diff("binary copy dumps %d lines, ascii %d" % (len(lb), len(la)))
    elif not any("format=binary" in l for l in lb):
        rep.diff("ezdxf's binary copy was not read as binary")


def main(argv):
    if len(argv) < 4:
        print(__doc__)
        return 2
    kitdump, work, files = argv[1], argv[2], argv[3:]
    os.makedirs(work, exist_ok=True)
    failed = 0
    for path in files:
        rep = Report(os.path.basename(path))
        doc = compare_file(kitdump, path, rep)
        if doc is not None:
            compare_binary(kitdump, doc, path, work, rep)
        for n in sorted(rep.notes):
            print("NOTE %s: %s" % (rep.name, n))
        for d in rep.diffs:
            print("DIFF %s: %s" % (rep.name, d))
        if rep.diffs:
            failed += 1
        else:
            print("OK   %s" % rep.name)
    print("%d files, %d with differences" % (len(files), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
