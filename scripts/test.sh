#!/usr/bin/env bash
# Runs every test in both builds.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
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
