#!/usr/bin/env bash
# The main job: kelmhost drives the facet output plug-in on the STL files
# shipped in tests/data/facet/ and shows what it wrote.
#   bash host/main_job.sh BUILD_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: main_job.sh BUILD_DIR}
host="$build/host/kelmhost"
plugin="$build/facet/dxf/liblurvin.so"
data="$top/tests/data/facet"
out=$(mktemp -d "${TMPDIR:-/tmp}/kelm-main.XXXXXX")
trap 'rm -rf "$out"' EXIT

for f in "$host" "$plugin"; do
  [ -e "$f" ] || { echo "main_job: $f is missing (build first)"; exit 1; }
done

run() { # title, args...
  echo "=== $1"; shift
  echo "\$ kelmhost $*"
  "$host" "$@"
}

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
