#!/usr/bin/env bash
# wine_big_load.sh: the 32-bit Windows kit loads a DXF drawing of about 1 GB
# under Wine (a check by hand, not a timed test).
#
#   KELM_BUILD=<folder> ./build.sh win32      # once, for <folder>/win32/kit/libdwgkit.a
#   bench/kit/wine_big_load.sh <folder> [SIZE_MB]
#
# Writes <folder>/huge_<SIZE_MB>.dxf with make_huge_dxf.py (kept for later
# runs, never committed), builds load_once.exe against the Windows kit and
# runs it under Wine; the native kit's load_once of the same file follows
# when <folder>/native (or a native build given as KIT_NATIVE) exists.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
B=$(cd "${1:?usage: $0 BUILD_FOLDER [SIZE_MB]}" && pwd)
size=${2:-1024}
file="$B/huge_${size}.dxf"
[ -f "$file" ] || /usr/bin/python3 "$here/make_huge_dxf.py" "$file" "$size"
ls -l "$file"
exe="$B/load_once.exe"
i686-w64-mingw32-g++-posix -O2 -std=c++17 -static -I"$top/kit" -I"$top/inc" "$here/load_once.cpp" \
  "$B/win32/kit/libdwgkit.a" -lpsapi -o "$exe"
export WINEPREFIX="${WINEPREFIX:-$B/win32/wineprefix}" WINEDEBUG=-all
echo "32-bit Windows, under Wine:"
wine "$exe" "$(winepath -w "$file" 2>/dev/null || echo "$file")"
native=${KIT_NATIVE:-$B/native}
if [ -f "$native/kit/libdwgkit.a" ]; then
  g++ -O2 -std=c++17 -I"$top/kit" -I"$top/inc" "$here/load_once.cpp" "$native/kit/libdwgkit.a" -o "$B/load_once"
  echo "native:"
  "$B/load_once" "$file"
fi
