#!/usr/bin/env bash
# The command lines of the benchmarks that read "--name value" options: --help
# prints the usage on stdout and ends with status 0; an unknown option, one
# without its value (a lone last name included) or with a value it does not
# take prints the usage on stderr and ends with status 2. None of them starts
# a run, which would print on stdout and take far longer than the time given.
#   bash options_test.sh PROGRAM...
set -uo pipefail
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fails=0
fail() {
  echo "FAIL [$case]: $*"
  fails=$((fails + 1))
}
# Rows: the status, then the command line (every program takes --words N).
rows=(
  0 '--help'
  0 '-h'
  0 '--words 10 --help'
  2 '--bogus 1'
  2 '--words'
  2 '--words 10 --words'
  2 '--words abc'
  2 '--words 10x'
  2 '--words -5'
  2 'words 10'
)
for program; do
  for ((i = 0; i < ${#rows[@]}; i += 2)); do
    case="$(basename "$program") ${rows[i + 1]}"
    read -ra args <<<"${rows[i + 1]}"
    rc=0
    timeout 60 "$program" "${args[@]}" >"$scratch/out" 2>"$scratch/err" </dev/null || rc=$?
    [ "$rc" = "${rows[i]}" ] || fail "exit status $rc, not ${rows[i]}: $(head -c 300 "$scratch/out" "$scratch/err")"
    if [ "${rows[i]}" = 0 ]; then
      usage=$scratch/out quiet=$scratch/err
    else
      usage=$scratch/err quiet=$scratch/out
    fi
    grep -q "^usage: .*$(basename "$program") .*\[--words N\]" "$usage" || fail "no usage: $(head -c 300 "$usage")"
    [ ! -s "$quiet" ] || fail "printed: $(head -c 300 "$quiet")"
  done
done
[ $fails = 0 ] && echo "$# benchmarks: --help and $((${#rows[@]} / 2 - 3)) wrong command lines as expected"
exit $((fails > 0))
