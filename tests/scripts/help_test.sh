#!/usr/bin/env bash
# Each script of scripts/ with --help or -h prints its usage on stdout, status
# 0; with a wrong command line the same on stderr, status 2, and for a value
# it cannot take (a path that is not there, a name it does not know) a last
# line that names it; and either way it runs, builds, installs and writes
# nothing, within seconds. What it can take gets past those checks to the
# first program it runs. They run in a copy of the checkout's files, from an
# empty directory, with every program they would build, install or change the
# machine with replaced by one that notes its call and fails, and the
# compiler cache, home and temporary directories pointed into the scratch
# directory.
#   bash help_test.sh SOURCE-DIR
set -uo pipefail
src=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
copy=$scratch/tree
mkdir "$copy" "$scratch/bin" "$scratch/cwd" "$scratch/tmp"
# The files git tracks (as the work tree has them), else all but the builds.
if git -C "$src" ls-files -z >"$scratch/files" 2>/dev/null && [ -s "$scratch/files" ]; then
  tar -C "$src" --null -T "$scratch/files" -cf - 2>/dev/null | tar -C "$copy" -xf -
else
  tar -C "$src" --exclude=./build --exclude=./stage --exclude=./.git -cf - . | tar -C "$copy" -xf -
fi
[ -f "$copy/scripts/setup.sh" ] || { echo "FAIL: no copy of the checkout in $copy"; exit 1; }
for p in apt-get apt dpkg dpkg-query locale-gen cmake cpack ctest ninja ccache cc c++ gcc g++ clang clang++ \
  lintian unshare mount qemu-i386; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/ran"\nexit 1\n' "$p" "$scratch" >"$scratch/bin/$p"
  chmod +x "$scratch/bin/$p"
done
# What must stay as it was: the copy, and the machine's locales and packages.
state() {
  (cd "$copy" && find . -printf '%p %y %s %T@\n' | sort)
  cksum </etc/locale.gen 2>/dev/null
  cksum </var/lib/dpkg/status 2>/dev/null
  cksum </var/lib/dpkg/arch 2>/dev/null
}
before=$(state)
fails=0
fail() {
  echo "FAIL [$case]: $*"
  fails=$((fails + 1))
}

# Values to refuse and to take: a configured build directory (one with
# CPackConfig.cmake), an example host, a word list.
build=$scratch/build
mkdir "$build"
: >"$build/CPackConfig.cmake"
printf '#!/bin/sh\n' >"$build/example"
chmod +x "$build/example"
words=$copy/examples/words.tsv

# Rows: the script, its command line, the status it must end with, and for a
# value it cannot take the line that names it (after the usage).
cases=(
  setup.sh             --help           0 ''
  setup.sh             -h               0 ''
  setup.sh             --bogus          2 ''
  setup.sh             m32              2 ''
  setup.sh             '--help -h'      2 ''
  test.sh              --help           0 ''
  test.sh              -h               0 ''
  test.sh              -x               2 ''
  test.sh              x64              2 ''
  fuzz.sh              --help           0 ''
  fuzz.sh              -h               0 ''
  fuzz.sh              dicread          2 ''
  fuzz.sh              '-x 60'          2 ''
  fuzz.sh              'dicread soon'   2 ''
  fuzz.sh              'nosuchtarget 5' 2 'no fuzz target named nosuchtarget'
  fuzz.sh              'fuzz_dicread 5' 2 'no fuzz target named fuzz_dicread'
  example.sh           --help           0 ''
  example.sh           -x               2 ''
  package-lintian.sh   --help           0 ''
  package-lintian.sh   ''               2 ''
  package-lintian.sh   --bogus          2 ''
  package-lintian.sh   nosuchdir        2 'nosuchdir: no such build directory'
  package-lintian.sh   "$copy/docs"     2 "$copy/docs: not a configured build directory (no CPackConfig.cmake)"
  package-test.sh      -h               0 ''
  package-test.sh      build            2 ''
  package-test.sh      "nosuchdir $build/example $words" 2 'nosuchdir: no such build directory'
  package-test.sh      "$copy/docs $build/example $words" 2 "$copy/docs: not a configured build directory (no CPackConfig.cmake)"
  package-test.sh      "$build $copy/README.md $words" 2 "$copy/README.md: not an executable file"
  package-test.sh      "$build $build/example nosuch.tsv" 2 'nosuch.tsv: not a readable file'
  package-test.sh      "$build $build/example $words nosuchemu -L /" 2 'nosuchemu: no such command'
  private-namespace.sh --help           0 ''
  private-namespace.sh ''               2 ''
  private-namespace.sh 'nosuchcmd -x'   2 'nosuchcmd: no such command'
  usage.sh             --help           0 ''
  usage.sh             ''               2 'scripts/usage.sh is sourced by the other scripts of scripts/, not run'
  usage.sh             '--help -h'      2 'scripts/usage.sh is sourced by the other scripts of scripts/, not run'
)
# run SCRIPT ARG...: in the copy, from the empty directory, with the stand-ins
# first on PATH; a script that has not ended within 30 s is stopped (status 124).
run() {
  local name=$1
  shift
  rc=0
  (cd "$scratch/cwd" && PATH=$scratch/bin:$PATH HOME=$scratch/home TMPDIR=$scratch/tmp CCACHE_DIR=$scratch/ccache \
    XDG_CACHE_HOME=$scratch/cache timeout -k 5 30 bash "$copy/scripts/$name" "$@" >"$scratch/out" 2>"$scratch/err") ||
    rc=$?
}
declare -A usage
for ((i = 0; i < ${#cases[@]}; i += 4)); do
  name=${cases[i]} status=${cases[i + 2]} why=${cases[i + 3]}
  case="$name ${cases[i + 1]}"
  read -ra args <<<"${cases[i + 1]}"
  run "$name" "${args[@]}"
  [ "$rc" != 124 ] || fail "no answer within 30 s"
  [ "$rc" = "$status" ] || fail "exit status $rc, not $status"
  # The usage on the stream the status says, the other one empty.
  text=$scratch/out quiet=$scratch/err
  [ "$status" = 0 ] || { text=$scratch/err quiet=$scratch/out; }
  grep -Eq "^usage: (bash|\.) scripts/$name( |\$)" <(head -n1 "$text") || fail "no usage: $(head -c 300 "$text")"
  [ ! -s "$quiet" ] || fail "the other stream: $(head -c 300 "$quiet")"
  # --help and a wrong command line print the same text, then the line that
  # names a value refused.
  body=$(cat "$text")
  if [ -n "$why" ]; then
    [ "$(tail -n1 "$text")" = "$why" ] || fail "last line: $(tail -n1 "$text")"
    body=$(head -n-1 "$text")
  fi
  usage[$name]=${usage[$name]:-$body}
  [ "$body" = "${usage[$name]}" ] || fail "a text other than the usage --help prints"
  [ ! -e "$scratch/ran" ] || fail "ran: $(cat "$scratch/ran")"
  rm -f "$scratch/ran"
  left=$(ls -A "$scratch/cwd"; ls -A "$scratch/tmp"; ls -d "$scratch"/{home,ccache,cache} 2>/dev/null)
  [ -z "$left" ] || fail "wrote: $left"
  [ ! -e "$copy/build" ] && [ ! -e "$copy/stage" ] || fail "made build/ or stage/"
  [ "$(state)" = "$before" ] || fail "changed: $(diff <(echo "$before") <(state) | head -5)"
done

# What a script takes gets past its checks: the first program it runs is the
# one named. The fuzz targets are those of fuzz/CMakeLists.txt as it is (a
# target added, in the copy, is listed and taken; one commented out is not).
printf '  qiro_add_fuzzer(added_one SOURCES a.cpp SEEDS true)\n# qiro_add_fuzzer(commented SOURCES b.cpp)\n' \
  >>"$copy/fuzz/CMakeLists.txt"
taken=(
  fuzz.sh              'dicread 5'                                 cmake
  fuzz.sh              'v10read_bridge 5'                          cmake
  fuzz.sh              'cvtfiles 5'                                cmake
  fuzz.sh              'added_one 5'                               cmake
  package-lintian.sh   "$build"                                    cpack
  package-test.sh      "$build $build/example $words"              cpack
  package-test.sh      "$build $build/example $words qemu-i386 -L /" cpack
)
for ((i = 0; i < ${#taken[@]}; i += 3)); do
  case="${taken[i]} ${taken[i + 1]}: taken"
  read -ra args <<<"${taken[i + 1]}"
  run "${taken[i]}" "${args[@]}"
  [[ "$(head -n1 "$scratch/ran" 2>/dev/null)" == "${taken[i + 2]} "* ]] ||
    fail "status $rc, ran: $(cat "$scratch/ran" 2>/dev/null) $(head -c 300 "$scratch/err")"
  rm -f "$scratch/ran"
done
case='fuzz.sh: the targets its usage lists'
run fuzz.sh --help
grep -qw added_one "$scratch/out" && ! grep -qw commented "$scratch/out" || fail "$(cat "$scratch/out")"
run fuzz.sh commented 5
[ "$rc" = 2 ] && [ ! -e "$scratch/ran" ] || fail "status $rc, ran: $(cat "$scratch/ran" 2>/dev/null)"
rm -f "$scratch/ran"

# What the set-up scripts' usage must say: what they install and change, and
# the environment they read.
says=(
  setup.sh 'scripts/apt-packages.txt' '/etc/locale.gen' 'dpkg --add-architecture i386' 'build/m32' 'stage/'
           'CCACHE_DIR' 'CCACHE_DISABLE'
  test.sh  'build/x64' 'build/fuzz' 'CCACHE_DIR' 'CCACHE_DISABLE'
)
for word in "${says[@]}"; do
  [[ "$word" == *.sh ]] && { name=$word; case="$name: what its usage says"; continue; }
  grep -qF -- "$word" <<<"${usage[$name]}" || fail "no mention of $word"
done

[ $fails = 0 ] && echo "scripts: $((${#cases[@]} / 4)) command lines answered before anything ran or changed," \
  "$((${#taken[@]} / 3)) taken"
exit $((fails > 0))
