#!/usr/bin/env bash
# fuzz.sh TARGET SECONDS: runs one fuzz target (dicread, dicwrite, kanji,
# config, convert, ...) for SECONDS over fresh seeds and what earlier runs
# found (build/fuzz/fuzz/work/TARGET). Builds build/fuzz with clang first.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 2 ]; then
  echo "usage: $0 TARGET SECONDS" >&2
  exit 2
fi
target=$1 seconds=$2
[ -f build/fuzz/CMakeCache.txt ] || CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DQIRO_FUZZ=ON >/dev/null
cmake --build build/fuzz --target qiro_fuzzers >/dev/null
# The seed command is the one the target's smoke test uses.
seedcmd=$(ctest --test-dir build/fuzz -R "^fuzz\.$target\$" --show-only=json-v1 |
  python3 -c 'import json,sys; t=json.load(sys.stdin)["tests"]; print("\n".join(t[0]["command"][5:]) if t else "")')
if [ -z "$seedcmd" ]; then
  echo "no fuzz target named $target" >&2
  exit 2
fi
mapfile -t seeds <<<"$seedcmd"
exec bash fuzz/run.sh "$PWD/build/fuzz/fuzz/fuzz_$target" "$PWD/build/fuzz/fuzz/work/$target" \
  "-max_total_time=$seconds" "${seeds[@]}"
