#!/usr/bin/env bash
# Every test in both builds, and the fuzz targets' smoke runs: what it does and
# changes is its usage below.
set -uo pipefail
usage() {
  cat <<'EOF'
usage: bash scripts/test.sh [--help]

Builds the tests and runs every one in both builds, then a short run of each
fuzz target. scripts/setup.sh built only the 32-bit product: here build/m32
gets its tests, and the 64-bit sanitized build (build/x64) and, when clang is
installed, the fuzz build (build/fuzz, with clang) are made. A failed build
ends the run with status 1 before any test runs; the status is 1 when a test
failed, else 0.

It installs nothing: it writes into build/ and the compiler cache, and the
tests into temporary directories. The tests that install the package or mount
file systems do so as root in private mount namespaces, which leave the
machine as it was, and are skipped where those cannot be had (as another
user, among others); run it as root after scripts/setup.sh to run them all.

Environment:
  CCACHE_DIR      where ccache, when installed, keeps the compiler cache
                  (default ~/.cache/ccache, or $XDG_CACHE_HOME/ccache)
  CCACHE_DISABLE  1: compile without ccache
  CC, CXX         the compilers of build/m32 and build/x64 when first configured
  TMPDIR          where the tests make their temporary files

Options:
  -h, --help      this text (anything else: this text on standard error, status 2)
EOF
}
wrong_args() { [ $# -gt 0 ]; }
. "$(dirname "$0")/usage.sh" || exit 1
answer_usage "$@"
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
