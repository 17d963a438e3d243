#!/usr/bin/env bash
# One fuzz target run longer: what it does is its usage below.
set -euo pipefail
# The targets, one a line: the names of fuzz/CMakeLists.txt's qiro_add_fuzzer
# lines, known without a build.
targets=$(sed -nE 's/^[[:space:]]*qiro_add_fuzzer[[:space:]]*\([[:space:]]*([A-Za-z0-9_.+-]+).*/\1/p' \
  "$(dirname "$0")/../fuzz/CMakeLists.txt")
usage() {
  cat <<EOF
usage: bash scripts/fuzz.sh TARGET SECONDS

Runs the fuzz target TARGET for SECONDS over fresh seeds and what earlier
runs found, which it keeps in build/fuzz/fuzz/work/TARGET. It configures
build/fuzz with clang first when that is not there, and builds the fuzz
targets; it installs nothing. TARGET is one of the names of the
qiro_add_fuzzer lines of fuzz/CMakeLists.txt (any other is refused before
anything is built):
$(fmt -w 76 <<<"$targets" | sed 's/^/  /')

Environment:
  CCACHE_DIR, CCACHE_DISABLE  the compiler cache, as for scripts/setup.sh

Options:
  -h, --help  this text (a wrong command line: this text on standard error, status 2)
EOF
}
wrong_args() { [ $# -ne 2 ] || [[ "$1" == -* ]] || ! [[ "$2" =~ ^[1-9][0-9]*$ ]]; }
. "$(dirname "$0")/usage.sh"
answer_usage "$@"
target=$1 seconds=$2
grep -qxF -- "$target" <<<"$targets" || refuse "no fuzz target named $target"
cd "$(dirname "$0")/.."
[ -f build/fuzz/CMakeCache.txt ] || CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DQIRO_FUZZ=ON >/dev/null
cmake --build build/fuzz --target qiro_fuzzers >/dev/null
# The seed command is the one the target's smoke test uses.
seedcmd=$(ctest --test-dir build/fuzz -R "^fuzz\.$target\$" --show-only=json-v1 |
  python3 -c 'import json,sys; t=json.load(sys.stdin)["tests"]; print("\n".join(t[0]["command"][5:]) if t else "")')
if [ -z "$seedcmd" ]; then
  echo "build/fuzz has no test fuzz.$target" >&2
  exit 1
fi
mapfile -t seeds <<<"$seedcmd"
exec bash fuzz/run.sh "$PWD/build/fuzz/fuzz/fuzz_$target" "$PWD/build/fuzz/fuzz/work/$target" \
  "-max_total_time=$seconds" "${seeds[@]}"
