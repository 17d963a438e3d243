#!/usr/bin/env bash
# The example host against stage/: what it does is its usage below. The host
# finds qirovaae.so as a host does, in the server modules directory of its
# configuration: here stage's qirovaserver.cf with that directory added.
# (Installed from the package, the system's directories need no configuration.)
set -euo pipefail
usage() {
  cat <<'EOF'
usage: bash scripts/example.sh [DIRECTORY [WORDS.tsv]]

Runs the example host (build/m32) against the modules scripts/setup.sh
installed into stage/, with the arguments in the example's own order: it
registers the words of WORDS.tsv into DIRECTORY/user.dic (made when there is
none; an existing one is used as it is, and must be a plain file) and lists
them back. WORDS.tsv holds one word a line: reading (half-width katakana) TAB
written form TAB part-of-speech number 1-42; left out, examples/words.tsv.
DIRECTORY is made when it is not there, once the list is found readable; left
out or empty, a temporary directory is used and removed when the run ends.
Paths are taken from where it is run. Exit status: the example's (0 when every
word of the list went in, else 1), 1 for a list that cannot be read or a
product scripts/setup.sh has not installed yet (nothing is made then either),
2 for a wrong command line.

Environment:
  TMPDIR      where the temporary directories are made

Options:
  -h, --help  this text (a wrong command line: this text on standard error, status 2)
EOF
}
wrong_args() { [ $# -gt 2 ] || [[ "${1:-}" == -* || "${2:-}" == -* ]]; }
. "$(dirname "$0")/usage.sh"
answer_usage "$@"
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
# So does a product setup.sh has not installed (or built) yet.
stage=$root/stage/lib/iiim/le/qirova
for need in "$stage/etc/qirovaserver.cf" "$root/build/m32/examples/qiro_example"; do
  if [ ! -e "$need" ]; then
    echo "$need: not there; bash scripts/setup.sh builds and installs it" >&2
    exit 1
  fi
done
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
{ cat "$stage/etc/qirovaserver.cf"; printf '\n[ModulePath]\nServerModules=%s/lib/server/\n' "$stage"; } >"$conf/qirovaserver.cf"
run=()
# The installed module is 32-bit: the 32-bit example runs natively when the
# build found that this machine runs 32-bit programs, else under user-mode emulation.
if ! grep -qx 'QIRO_M32_RUNS:INTERNAL=0' "$root/build/m32/CMakeCache.txt" && command -v qemu-i386 >/dev/null; then
  run=(qemu-i386 -L /)
fi
QIROCONFDIR=$conf "${run[@]}" "$root/build/m32/examples/qiro_example" "$dir" "$list"
