#!/usr/bin/env bash
# build.sh: one entry for building, testing and running the plug-in family.
#   ./build.sh setup   install what a fresh Debian machine lacks (root, apt-get)
#   ./build.sh test    configure, build and test everything: native, sanitizers,
#                      32-bit Windows under Wine, and the bounded fuzz runs
#   ./build.sh main    the main job: the host driving a plug-in on a sample file
#   ./build.sh native|asan|win32|fuzz|bench   one stage alone
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
cd "$top"
jobs=$(nproc 2>/dev/null || echo 4)
B=${KELM_BUILD:-$top/build}

say() { printf '\n=== %s\n' "$*"; }

setup() {
  local pkgs=(cmake ninja-build g++ clang-14 libclang-rt-14-dev googletest libgtest-dev
              libbenchmark-dev libfast-float-dev python3 python3-ezdxf python3-scipy
              libdxflib-dev libocct-data-exchange-dev
              g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix mingw-w64-i686-dev wine wine32:i386)
  if [ "$(id -u)" != 0 ]; then echo "setup: run as root (apt-get)"; return 1; fi
  dpkg --add-architecture i386
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${pkgs[@]}"
}

configure_build() { # dir, cmake args...
  local dir=$1; shift
  cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

native() {
  say "native build and tests"
  configure_build "$B/native"
  (cd "$B/native" && ctest -j "$jobs" --output-on-failure)
}

asan() {
  say "native build under AddressSanitizer and UndefinedBehaviorSanitizer"
  configure_build "$B/asan" -DKELM_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
  (cd "$B/asan" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     ctest -j "$jobs" --output-on-failure)
}

win32() {
  say "32-bit Windows build, tests under Wine"
  configure_build "$B/win32" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-i686.cmake" -DKELM_BENCH=OFF
  export KELM_WINEPREFIX="$B/win32/wineprefix" WINEPREFIX="$B/win32/wineprefix" WINEDEBUG=-all
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -p 2>/dev/null || true
  (cd "$B/win32" && ctest -j "$jobs" --output-on-failure)
  wineserver -k 2>/dev/null || true
}

fuzz() {
  say "bounded fuzz runs (clang libFuzzer)"
  rm -f "$B/fuzz/fuzzers.txt"
  configure_build "$B/fuzz" -DKELM_FUZZ=ON -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DKELM_BENCH=OFF
  [ -f "$B/fuzz/fuzzers.txt" ] || { echo "no fuzz targets"; return 0; }
  local n=0 failed=0
  while read -r name corpus seconds; do
    local work="$B/fuzz/corpus-$name"
    rm -rf "$work"; mkdir -p "$work"
    echo "fuzz $name for ${seconds}s on $corpus"
    if ! (cd "$B/fuzz" && "./$(find . -name "$name" -type f -perm -u+x | head -1)" \
            -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
            "$work" "$corpus" >"$B/fuzz/$name.log" 2>&1); then
      failed=$((failed + 1)); echo "FUZZ FAILED: $name"; tail -40 "$B/fuzz/$name.log"
    fi
    n=$((n + 1))
  done < "$B/fuzz/fuzzers.txt"
  echo "$((n - failed)) passed, $failed failed"
  [ "$failed" = 0 ]
}

bench() {
  say "benchmarks"
  configure_build "$B/native"
  # The large drawing for the reading kit's benchmark is made, never committed.
  cmake --build "$B/native" --target kit_big_dxf >/dev/null 2>&1 || echo "bench: no large drawing (ezdxf missing?)"
  for b in $(find "$B/native/bench" -maxdepth 2 -type f -perm -u+x -name 'bench_*' | sort); do
    "$b" --benchmark_min_time=0.2
  done
}

main_job() {
  configure_build "$B/native" >/dev/null
  bash "$top/host/main_job.sh" "$B/native"
}

case "${1:-test}" in
  setup) setup ;;
  test) native; asan; win32; fuzz ;;
  native) native ;;
  asan) asan ;;
  win32) win32 ;;
  fuzz) fuzz ;;
  bench) bench ;;
  main) main_job ;;
  *) echo "usage: $0 setup|test|main|native|asan|win32|fuzz|bench"; exit 2 ;;
esac
