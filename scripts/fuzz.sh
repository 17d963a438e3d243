#!/usr/bin/env bash
# One fuzz target run longer: what it does is its usage below.
set -euo pipefail
usage() {
  cat <<'EOF'
usage: bash scripts/fuzz.sh TARGET SECONDS

Runs one fuzz target (dicread, dicwrite, kanji, config, convert, ...: the
names of fuzz/CMakeLists.txt) for SECONDS over fresh seeds and what earlier
runs found, which it keeps in build/fuzz/fuzz/work/TARGET. It configures
build/fuzz with clang first when that is not there, and builds the fuzz
targets; it installs nothing.

Environment:
  CCACHE_DIR, CCACHE_DISABLE  the compiler cache, as for scripts/setup.sh

Options:
  -h, --help  this text (a wrong command line: this text on standard error, status 2)
EOF
}
wrong_args() { [ $# -ne 2 ] || [[ "$1" == -* ]] || ! [[ "$2" =~ ^[1-9][0-9]*$ ]]; }
. "$(dirname "$0")/usage.sh"
answer_usage "$@"
cd "$(dirname "$0")/.."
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
