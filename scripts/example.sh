#!/usr/bin/env bash
# Runs the example host against the modules installed into stage/ (setup.sh):
#   bash scripts/example.sh [DIRECTORY [WORDS.tsv]]
# the arguments in the example's own order. DIRECTORY receives user.dic (left
# out or empty: a new temporary directory, removed when the run ends);
# WORDS.tsv: one word a line, reading (half-width katakana) TAB written form
# TAB part-of-speech number (by default examples/words.tsv).
# The host finds qirovaae.so as a host does, in the server modules directory of
# its configuration: here stage's qirovaserver.cf with that directory added.
# (Installed from the package, the system's directories need no configuration.)
# Paths given are taken from where it is run; a list that cannot be read ends
# the run (status 1) before the directory is made; else the exit status is the
# example's (0 when every word of the list went in), 2 for a wrong command line.
set -euo pipefail
usage() {
  echo "usage: bash scripts/example.sh [DIRECTORY [WORDS.tsv]]"
  echo "DIRECTORY left out or empty: a temporary one; WORDS.tsv left out: examples/words.tsv"
}
if [ $# = 1 ] && [[ "$1" == -h || "$1" == --help ]]; then
  usage
  exit 0
fi
if [ $# -gt 2 ] || [[ "${1:-}" == -* || "${2:-}" == -* ]]; then
  usage >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
list=${2:-$root/examples/words.tsv}
# A list that cannot be read ends the run before anything is made, as in the
# example (a directory opens, yet does not read).
if [ -d "$list" ]; then
  echo "$list: Is a directory" >&2
  exit 1
elif ! why=$({ : <"$list"; } 2>&1); then
  echo "$list: ${why##*: }" >&2
  exit 1
fi
conf=$(mktemp -d)
temp=
trap 'rm -rf "$conf" ${temp:+"$temp"}' EXIT
if [ -n "${1:-}" ]; then
  dir=$1
  mkdir -p "$dir"
else
  temp=$(mktemp -d)
  dir=$temp
fi
stage=$root/stage/lib/iiim/le/qirova
{ cat "$stage/etc/qirovaserver.cf"; printf '\n[ModulePath]\nServerModules=%s/lib/server/\n' "$stage"; } >"$conf/qirovaserver.cf"
run=()
# The installed module is 32-bit: the 32-bit example runs natively when the
# build found that this machine runs 32-bit programs, else under user-mode emulation.
if ! grep -qx 'QIRO_M32_RUNS:INTERNAL=0' "$root/build/m32/CMakeCache.txt" && command -v qemu-i386 >/dev/null; then
  run=(qemu-i386 -L /)
fi
QIROCONFDIR=$conf "${run[@]}" "$root/build/m32/examples/qiro_example" "$dir" "$list"
