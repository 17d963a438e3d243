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
exit $status
