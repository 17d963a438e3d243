#!/usr/bin/env bash
# scripts/example.sh in a copy of the checkout's layout whose stage/ and
# build/m32/ hold this build's module and example: it takes the example's
# arguments in the example's order; the directory it is given keeps the
# dictionary, the temporary one it makes without one is removed, whatever the
# example's status; a list that cannot be read, --help and a wrong command line
# make nothing.
#   bash script_test.sh SOURCE-DIR EXAMPLE MODULE-DIR [EMULATOR ...]
set -uo pipefail
src=$1 example=$2 modules=$3
shift 3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
stage=$root/stage/lib/iiim/le/qirova
mkdir -p "$root/scripts" "$root/examples" "$stage/etc" "$stage/lib" "$root/build/m32/examples" "$scratch/tmp"
cp "$src/scripts/example.sh" "$src/scripts/usage.sh" "$root/scripts/"
cp "$src/examples/words.tsv" "$root/examples/"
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

# run [DIRECTORY [LIST]]: the script, with its temporary directories made in
# $scratch/tmp; the exit status in $rc, the output in $scratch/out.
run() {
  rc=0
  TMPDIR=$scratch/tmp bash "$root/scripts/example.sh" "$@" >"$scratch/out" 2>&1 || rc=$?
}

for status in 0 1; do
  case="no directory, status $status"
  list=$scratch/good.tsv
  [ $status = 0 ] || list=$scratch/bad.tsv
  run "" "$list"
  [ "$rc" = $status ] || fail "exit status $rc: $(cat "$scratch/out")"
  grep -q "^made $scratch/tmp/tmp\.[^/]*/user\.dic$" "$scratch/out" || fail "output: $(cat "$scratch/out")"
  left=$(ls -A "$scratch/tmp")
  [ -z "$left" ] || fail "left in the temporary directory: $left"
done

case='a directory given, then the list'
run "$scratch/mine" "$scratch/good.tsv"
[ "$rc" = 0 ] || fail "exit status $rc: $(cat "$scratch/out")"
[ -s "$scratch/mine/user.dic" ] || fail "no dictionary kept: $(ls -A "$scratch/mine")"
grep -q "^made $scratch/mine/user\.dic$" "$scratch/out" || fail "output: $(cat "$scratch/out")"
[ -z "$(ls -A "$scratch/tmp")" ] || fail "left: $(ls -A "$scratch/tmp")"

for need in "$stage/etc/qirovaserver.cf" "$root/build/m32/examples/qiro_example"; do
  case="no product installed: $(basename "$need")"
  mv "$need" "$need.away"
  run "$scratch/unmade" "$scratch/good.tsv"
  [ "$rc" = 1 ] || fail "exit status $rc: $(cat "$scratch/out")"
  diff <(echo "$need: not there; bash scripts/setup.sh builds and installs it") "$scratch/out" ||
    fail "output differs (above)"
  [ ! -e "$scratch/unmade" ] || fail "the directory was made"
  mv "$need.away" "$need"
done

case='a directory given, the sample list'
run "$scratch/sample"
[ "$rc" = 0 ] || fail "exit status $rc: $(cat "$scratch/out")"
grep -q "^registered [1-9][0-9]* words$" "$scratch/out" || fail "output: $(cat "$scratch/out")"

case='a list given as a pipe'
run "$scratch/piped" <(printf 'ｱｻ\t朝\t1\nｲｼ\t石\t1\n')
[ "$rc" = 0 ] || fail "exit status $rc: $(cat "$scratch/out")"
grep -qx "registered 2 words" "$scratch/out" || fail "output: $(cat "$scratch/out")"

# A list that cannot be read: status 1, the list named with why, and the
# directory given not made. Rows: the list, why.
mkdir "$scratch/listdir"
lists=(
  "$scratch/missing.tsv" 'No such file or directory'
  "$scratch/listdir"     'Is a directory'
)
for ((i = 0; i < ${#lists[@]}; i += 2)); do
  case="a list that cannot be read: ${lists[i + 1]}"
  run "$scratch/none" "${lists[i]}"
  [ "$rc" = 1 ] || fail "exit status $rc: $(cat "$scratch/out")"
  diff <(echo "${lists[i]}: ${lists[i + 1]}") "$scratch/out" || fail "output differs (above)"
  [ ! -e "$scratch/none" ] && [ -z "$(ls -A "$scratch/tmp")" ] || fail "made a directory"
done

# Command lines and their status: --help prints the usage on stdout; a wrong
# one prints it on stderr and runs nothing (no directory made).
lines=(
  0 --help
  0 -h
  2 "-x"
  2 "$scratch/none -x"
  2 "$scratch/none $scratch/good.tsv more"
  2 "--help $scratch/good.tsv"
)
for ((i = 0; i < ${#lines[@]}; i += 2)); do
  case="command line: ${lines[i + 1]}"
  read -ra args <<<"${lines[i + 1]}"
  run "${args[@]}"
  [ "$rc" = "${lines[i]}" ] || fail "exit status $rc: $(cat "$scratch/out")"
  grep -q '^usage: bash scripts/example.sh \[DIRECTORY \[WORDS.tsv\]\]$' "$scratch/out" || fail "output: $(cat "$scratch/out")"
  [ ! -e "$scratch/none" ] && [ -z "$(ls -A "$scratch/tmp")" ] || fail "made a directory"
done
rc=0
bash "$root/scripts/example.sh" --help >"$scratch/out" 2>/dev/null || rc=$?
[ "$rc" = 0 ] && [ -s "$scratch/out" ] || fail "--help: the usage is not on stdout"

[ $fails = 0 ] && echo "example.sh: its temporary directory removed after a good and a failed run, a given one kept," \
  "the example's order of arguments, a piped list, $((${#lists[@]} / 2)) lists that cannot be read," \
  "--help and $((${#lines[@]} / 2)) command lines as expected"
exit $((fails > 0))
