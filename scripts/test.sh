#!/usr/bin/env bash
# Builds the tests and runs every one in both builds, then a short run of each
# fuzz target. scripts/setup.sh built only the 32-bit product: here build/m32
# gets its tests, and the 64-bit sanitized build (build/x64) and, when clang is
# installed, the fuzz build (build/fuzz) are made. A failed build ends the run
# with status 1 before any test runs.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
jobs=$(nproc)
# ccache (when installed) keys objects by paths relative to the checkout, as in setup.sh.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
build() {  # NAME CONFIGURE-OPTION [TARGET]
  echo "=== build: build/$1"
  cmake -S . -B "build/$1" -G Ninja "$2" && cmake --build "build/$1" -j "$jobs" ${3:+--target "$3"}
}
build m32 -DQIRO_M32=ON || exit 1
build x64 -DQIRO_SANITIZE=ON || exit 1
# The fuzz targets, when clang is installed (built with it, instrumented for libFuzzer).
if command -v clang++ >/dev/null; then
  CC=clang CXX=clang++ build fuzz -DQIRO_FUZZ=ON qiro_fuzzers || exit 1
fi
status=0
for b in x64 m32; do
  echo "=== tests: build/$b"
  ctest --test-dir build/$b -j "$jobs" --output-on-failure --timeout 600 || status=1
done
# A short run of every fuzz target over the seeds the project writes.
if [ -d build/fuzz ]; then
  echo "=== fuzz smoke runs: build/fuzz"
  ctest --test-dir build/fuzz -L fuzz -j "$jobs" --output-on-failure || status=1
fi
exit $status
