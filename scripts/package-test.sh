#!/usr/bin/env bash
# Builds the Debian package of a build directory, installs it as a user gets
# it (dpkg -i) and runs the example host against the installed module with no
# QIROCONFDIR: module, configuration and part-of-speech names are found where
# the system's directories say. The install happens as root inside a private
# mount namespace whose /usr, /var and /etc are overlays on a scratch tmpfs,
# so the machine's own system is left as it was; exit 77 (skipped) when that
# cannot be had.
#   bash scripts/package-test.sh BUILD-DIR EXAMPLE WORDS.tsv [EMULATOR ...]
set -euo pipefail

if [ "${1:-}" != --inside ]; then
  if [ $# -lt 3 ]; then
    echo "usage: $0 BUILD-DIR EXAMPLE WORDS.tsv [EMULATOR ...]" >&2
    exit 2
  fi
  build=$(realpath "$1") example=$(realpath "$2") words=$(realpath "$3")
  shift 3
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  mkdir "$scratch/package"
  (cd "$build" && cpack -G DEB -B "$scratch/package" >"$scratch/cpack.log") || {
    cat "$scratch/cpack.log"
    exit 1
  }
  deb=$(echo "$scratch"/package/*.deb)
  status=0
  bash "$(dirname "$0")/private-namespace.sh" bash "$0" --inside "$scratch" "$deb" "$example" "$words" "$@" || status=$?
  exit $status
fi

# --- inside the private namespace -----------------------------------------
scratch=$2 deb=$3 example=$4 words=$5
shift 5
emu=("$@")
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

mkdir "$scratch/root"
mount -t tmpfs tmpfs "$scratch/root"
for d in /usr /var /etc; do
  o=$scratch/root/overlay${d//\//_}
  mkdir -p "$o/up" "$o/work"
  mount -t overlay overlay -o "lowerdir=$d,upperdir=$o/up,workdir=$o/work" "$d"
done

# A 32-bit package on a 64-bit machine: dpkg must know the architecture. The
# machine runs 32-bit programs with its multilib C and C++ libraries, which
# dpkg does not count as the i386 packages the package depends on; that is
# the one check relaxed here.
arch=$(dpkg-deb -f "$deb" Architecture)
if [ "$arch" != "$(dpkg --print-architecture)" ] && ! dpkg --print-foreign-architectures | grep -qxF "$arch"; then
  dpkg --add-architecture "$arch"
fi
name=$(dpkg-deb -f "$deb" Package)
if ! dpkg --force-depends -i "$deb" >"$scratch/root/dpkg.log" 2>&1; then
  cat "$scratch/root/dpkg.log"
  fail "dpkg -i $deb"
fi
state=$(dpkg-query -W -f='${Status}' "$name" 2>/dev/null || true)
[ "$state" = "install ok installed" ] || fail "package state: '$state'"

lib=/usr/lib/iiim/le/qirova
for f in $lib/lib/server/qirovaae.so $lib/lib/server/qirovadr.so $lib/lib/server/qirodr0.so \
         $lib/lib/server/qirovate.so $lib/etc/qirovaserver.cf $lib/etc/qirovaclient.cf \
         /usr/sbin/qirovacvttool /usr/include/qirovaae.h; do
  [ -f "$f" ] || fail "not installed: $f"
done
for d in /usr/share/iiim/le/qirova/systemdic /usr/share/iiim/le/qirova/original; do
  [ -d "$d" ] || fail "no directory $d"
done

# The example host, as a user runs it: nothing tells it where things are.
dicdir=$scratch/root/dic
mkdir "$dicdir"
out=$scratch/root/example.out
rc=0
env -u QIROCONFDIR "${emu[@]}" "$example" "$dicdir" "$words" >"$out" 2>&1 || rc=$?
cat "$out"
[ $rc = 0 ] || fail "the example host ended with $rc"
expect() { grep -qF -- "$1" "$out" || fail "the example's output lacks: $1"; }
expect "module $lib/lib/server/qirovaae.so"
expect "made $dicdir/user.dic"
# The names come from Shift-JIS through the code areas of the installed configuration.
expect $'\t1 名詞'
# Each word of the list with its part of speech, by number and name.
while IFS=$'\t' read -r reading written pos; do
  case $reading in '#'* | '') continue ;; esac
  grep -qF -- "$(printf '  %s\t%s\t%s ' "$reading" "$written" "$pos")" "$out" ||
    fail "not listed with a named part of speech: $reading $written $pos"
done <"$words"

dpkg -r "$name" >>"$scratch/root/dpkg.log" 2>&1 || fail "dpkg -r $name"
[ ! -e $lib/lib/server/qirovaae.so ] || fail "the module is left after dpkg -r"

[ $fails = 0 ] && echo "package $(basename "$deb"): installed, used by the example host and removed"
exit $((fails > 0))
