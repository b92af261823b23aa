#!/usr/bin/env bash
# The main job: kelmhost drives each plug-in on samples shipped in the repo:
# the DXF import on drawings of tests/data/import_dxf/ and the DWG import on
# the R2000 drawing of tests/data/kit/, the IGES import on
# tests/data/main/, the milling export of a drawing, and the facet output on
# the STL files of tests/data/facet/; it shows what each delivered or wrote.
#   bash host/main_job.sh BUILD_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: main_job.sh BUILD_DIR}
host="$build/host/kelmhost"
plugin="$build/facet/dxf/liblurvin.so"
drellin="$build/import/dxf/libdrellin.so"
pemrok="$build/import/iges/libpemrok.so"
sablet="$build/export/tarvo/libsablet.so"
trombel="$build/trombel/libtrombel.so"
data="$top/tests/data/facet"
out=$(mktemp -d "${TMPDIR:-/tmp}/kelm-main.XXXXXX")
trap 'rm -rf "$out"' EXIT

for f in "$host" "$plugin" "$drellin" "$pemrok" "$sablet" "$trombel"; do
  [ -e "$f" ] || { echo "main_job: $f is missing (build first)"; exit 1; }
done

run() { # title, args...
  echo "=== $1"; shift
  echo "\$ kelmhost $*"
  "$host" "$@"
}

# An import prints a line per record; the job shows the start, the layers, the
# first records cut to 160 characters, and the closing count of what came.
import_summary() { # title, plugin, file
  echo "=== $1"
  echo "\$ kelmhost import --plugin $(basename "$2") --report REPORT $(basename "$3")"
  "$host" import --plugin "$2" --report "$out/report.txt" "$3" > "$out/import.txt"
  grep -m1 '^start' "$out/import.txt" || true
  { grep '^layer' "$out/import.txt" || true; } | head -n 8
  echo "--- first records"
  { grep -v '^start\|^layer\|^palette\|^view\|^end' "$out/import.txt" || true; } | head -n 6 | cut -c1-160
  echo "--- $(grep '^end' "$out/import.txt" || echo "no end line")"
  echo "--- head of the report"
  head -n 12 "$out/report.txt"
}

import_summary "DXF import: 2D and 3D polylines with bulges (R12)" "$drellin" \
  "$top/tests/data/import_dxf/poli_all210_12.dxf"
import_summary "DXF import: an array insertion with attributes (R2013)" "$drellin" \
  "$top/tests/data/import_dxf/multi_insert_with_attribs.dxf"
import_summary "DWG import: the entities of a 2D drawing (R2000 DWG)" "$drellin" \
  "$top/tests/data/kit/entities-2d_r2000.dwg"
import_summary "IGES import: a circular arc, a conic, a B-spline and a group (IGES 5.3, mm)" "$pemrok" \
  "$top/tests/data/main/example-arcs.iges"

run "milling export of the drawing with a dimension through trombel" \
  export --import-plugin "$drellin" --plugin "$sablet" --library "$trombel" \
  "$top/tests/data/import_dxf/dimension_in_block.dxf" "$out/dimension_in_block.geo"
echo "--- head of the saved geometry"
head -n 16 "$out/dimension_in_block.geo"

run "six solids (ASCII STL in mm) to a DXF in millimetres" \
  facets --plugin "$plugin" --unit MILLIMETERS --stl-unit mm "$data/six_solids.stl" "$out/six_solids.dxf"
echo "--- head of six_solids.dxf ($(wc -l < "$out/six_solids.dxf") lines, $(grep -c '^3DFACE$' "$out/six_solids.dxf") 3DFACEs)"
head -n 24 "$out/six_solids.dxf"
echo "--- its first 3DFACE"
grep -n -m1 -A 34 '^3DFACE$' "$out/six_solids.dxf"
echo "--- layers of its 3DFACEs in order"
awk 'prev=="3DFACE" && $1=="8" {getline; printf "%s ", $0} {prev=$0}' "$out/six_solids.dxf"; echo

run "a cube (binary STL in mm) to a DXF in inches" \
  facets --plugin "$plugin" --unit INCHES --stl-unit mm "$data/cube_bin.stl" "$out/cube.dxf"
echo "--- head of cube.dxf"
head -n 8 "$out/cube.dxf"
