#!/usr/bin/env bash
# scripts/example.sh in a copy of the checkout's layout whose stage/ and
# build/m32/ hold this build's module and example: the directory it is given
# keeps the dictionary, the temporary one it makes without one is removed,
# whatever the example's status.
#   bash script_test.sh SOURCE-DIR EXAMPLE MODULE-DIR [EMULATOR ...]
set -uo pipefail
src=$1 example=$2 modules=$3
shift 3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
stage=$root/stage/lib/iiim/le/qirova
mkdir -p "$root/scripts" "$stage/etc" "$stage/lib" "$root/build/m32/examples" "$scratch/tmp"
cp "$src/scripts/example.sh" "$root/scripts/"
cp "$src/etc/qirovaserver.cf" "$stage/etc/"
ln -s "$modules" "$stage/lib/server"
ln -s "$example" "$root/build/m32/examples/qiro_example"
# The script runs the example under emulation unless the build says it runs natively.
echo "QIRO_M32_RUNS:INTERNAL=$(($# > 0))" >"$root/build/m32/CMakeCache.txt"
fails=0
fail() {
  echo "FAIL [$case]: $*"
  fails=$((fails + 1))
}
printf 'ｱｻ\t朝\t1\n' >"$scratch/good.tsv"
printf 'ｱｻ\t朝\t1\nｱｻ\t\t1\n' >"$scratch/bad.tsv"

# run LIST [DIRECTORY]: the script, with its temporary directories made in
# $scratch/tmp; the exit status in $rc, the output in $scratch/out.
run() {
  rc=0
  TMPDIR=$scratch/tmp bash "$root/scripts/example.sh" "$@" >"$scratch/out" 2>&1 || rc=$?
}

for status in 0 1; do
  case="no directory, status $status"
  list=$scratch/good.tsv
  [ $status = 0 ] || list=$scratch/bad.tsv
  run "$list"
  [ "$rc" = $status ] || fail "exit status $rc: $(cat "$scratch/out")"
  grep -q "^made $scratch/tmp/tmp\.[^/]*/user\.dic$" "$scratch/out" || fail "output: $(cat "$scratch/out")"
  left=$(ls -A "$scratch/tmp")
  [ -z "$left" ] || fail "left in the temporary directory: $left"
done

case='a directory given'
run "$scratch/good.tsv" "$scratch/mine"
[ "$rc" = 0 ] || fail "exit status $rc: $(cat "$scratch/out")"
[ -s "$scratch/mine/user.dic" ] || fail "no dictionary kept: $(ls -A "$scratch/mine")"
[ -z "$(ls -A "$scratch/tmp")" ] || fail "left: $(ls -A "$scratch/tmp")"

[ $fails = 0 ] && echo "example.sh: its temporary directory removed after a good and a failed run, a given one kept"
exit $((fails > 0))
