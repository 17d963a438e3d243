#!/usr/bin/env bash
# Each script of scripts/ with --help or -h prints its usage on stdout, status
# 0; with a wrong command line the same on stderr, status 2; and either way it
# runs, builds, installs and writes nothing. They run in a copy of the
# checkout's files, from an empty directory, with every program they would
# build, install or change the machine with replaced by one that notes its
# call and fails, and the compiler cache, home and temporary directories
# pointed into the scratch directory.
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

# Rows: the script, its command line, the status it must end with.
cases=(
  setup.sh             --help           0
  setup.sh             -h               0
  setup.sh             --bogus          2
  setup.sh             m32              2
  setup.sh             '--help -h'      2
  test.sh              --help           0
  test.sh              -h               0
  test.sh              -x               2
  test.sh              x64              2
  fuzz.sh              --help           0
  fuzz.sh              -h               0
  fuzz.sh              dicread          2
  fuzz.sh              '-x 60'          2
  fuzz.sh              'dicread soon'   2
  example.sh           --help           0
  example.sh           -x               2
  package-lintian.sh   --help           0
  package-lintian.sh   ''               2
  package-lintian.sh   --bogus          2
  package-test.sh      -h               0
  package-test.sh      build            2
  private-namespace.sh --help           0
  private-namespace.sh ''               2
)
declare -A usage
for ((i = 0; i < ${#cases[@]}; i += 3)); do
  name=${cases[i]} status=${cases[i + 2]}
  case="$name ${cases[i + 1]}"
  read -ra args <<<"${cases[i + 1]}"
  rc=0
  (cd "$scratch/cwd" && PATH=$scratch/bin:$PATH HOME=$scratch/home TMPDIR=$scratch/tmp CCACHE_DIR=$scratch/ccache \
    XDG_CACHE_HOME=$scratch/cache bash "$copy/scripts/$name" "${args[@]}" >"$scratch/out" 2>"$scratch/err") || rc=$?
  [ "$rc" = "$status" ] || fail "exit status $rc, not $status"
  # The usage on the stream the status says, the other one empty.
  text=$scratch/out quiet=$scratch/err
  [ "$status" = 0 ] || { text=$scratch/err quiet=$scratch/out; }
  head -n1 "$text" | grep -q "^usage: bash scripts/$name" || fail "no usage: $(head -c 300 "$text")"
  [ ! -s "$quiet" ] || fail "the other stream: $(head -c 300 "$quiet")"
  # --help and a wrong command line print the same text.
  usage[$name]=${usage[$name]:-$(cat "$text")}
  [ "$(cat "$text")" = "${usage[$name]}" ] || fail "a text other than the usage --help prints"
  [ ! -e "$scratch/ran" ] || fail "ran: $(cat "$scratch/ran")"
  rm -f "$scratch/ran"
  left=$(ls -A "$scratch/cwd"; ls -A "$scratch/tmp"; ls -d "$scratch"/{home,ccache,cache} 2>/dev/null)
  [ -z "$left" ] || fail "wrote: $left"
  [ ! -e "$copy/build" ] && [ ! -e "$copy/stage" ] || fail "made build/ or stage/"
  [ "$(state)" = "$before" ] || fail "changed: $(diff <(echo "$before") <(state) | head -5)"
done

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

[ $fails = 0 ] && echo "scripts: $((${#cases[@]} / 3)) command lines answered before anything ran or changed"
exit $((fails > 0))
