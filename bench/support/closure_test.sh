#!/usr/bin/env bash
# Each benchmark program builds without the test library: nothing it links or
# depends on, however indirectly, is GoogleTest (its sources, objects or
# archives), so building a benchmark compiles no test code.
#   bash closure_test.sh NINJA BUILD-DIR PROGRAM...
set -uo pipefail
ninja=$1 build=$2
shift 2
fails=0
for program in "$@"; do
  if ! inputs=$("$ninja" -C "$build" -t inputs "$program"); then
    echo "FAIL [$program]: no inputs listed"
    fails=$((fails + 1))
    continue
  fi
  found=$(grep -E '(^|/)googletest/|(^|/)lib(gtest|gmock)[^/]*$' <<<"$inputs" | head -3)
  if [[ -n $found ]]; then
    echo "FAIL [$program]: built with the test library: $found"
    fails=$((fails + 1))
  fi
done
[[ $fails -eq 0 ]] || exit 1
echo "$# benchmark programs, none built with the test library"
