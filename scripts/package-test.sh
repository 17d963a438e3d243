#!/usr/bin/env bash
# Builds the Debian package of a build directory and treats it as a user does
# on an amd64 machine: adds the i386 architecture, installs the package with
# apt (which brings its i386 dependencies), runs the example host against the
# installed module with no QIROCONFDIR (module, configuration and
# part-of-speech names are found where the system's directories say), checks
# that an administrator's edit of a conffile is kept and read, then removes
# and purges the package. This happens as root inside a private mount
# namespace whose /usr, /var and /etc are overlays on a scratch tmpfs, so the
# machine's own system is left as it was. Exit 77 (skipped) when that cannot
# be had, or when apt cannot get the i386 packages (no mirror reachable, or
# none that carries them).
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

export DEBIAN_FRONTEND=noninteractive
log=$scratch/root/apt.log
skip() {
  echo "skipped: $*"
  exit 77
}
# A 32-bit package on a 64-bit machine: the architecture is added, as the
# README tells users to, and its package lists fetched unless the package's
# dependencies are installed already (setup.sh installs them).
name=$(dpkg-deb -f "$deb" Package)
arch=$(dpkg-deb -f "$deb" Architecture)
if [ "$arch" != "$(dpkg --print-architecture)" ] && ! grep -qxF "$arch" <<<"$(dpkg --print-foreign-architectures)"; then
  dpkg --add-architecture "$arch"
fi
if ! apt-get install -s -qq "$deb" >"$log" 2>&1; then
  # A source that fails to update does not matter if another carries them.
  apt-get update -qq >>"$log" 2>&1 || true
  if ! grep -q 'Candidate: [0-9]' <<<"$(apt-cache policy "libc6:$arch")"; then
    cat "$log"
    skip "apt cannot get libc6:$arch (no mirror reachable, or none that carries $arch)"
  fi
fi
if ! apt-get install -y -qq --no-install-recommends "$deb" >>"$log" 2>&1; then
  cat "$log"
  fail "apt-get install $deb"
fi
state=$(dpkg-query -W -f='${Status}' "$name" 2>/dev/null || true)
[ "$state" = "install ok installed" ] || fail "package state: '$state'"

lib=/usr/lib/iiim/le/qirova
etc=/etc/qirova
for f in $lib/lib/server/qirovaae.so $lib/lib/server/qirovadr.so $lib/lib/server/qirodr0.so \
         $lib/lib/server/qirovate.so $etc/qirovaserver.cf $etc/qirovaclient.cf \
         /usr/sbin/qirovacvttool /usr/include/qirovaae.h; do
  [ -f "$f" ] || fail "not installed: $f"
done
for d in /usr/share/iiim/le/qirova/systemdic /usr/share/iiim/le/qirova/original; do
  [ -d "$d" ] || fail "no directory $d"
done
# The configuration files are conffiles, and the modules' fixed directory
# reaches them.
conffiles=$(dpkg-query -W -f='${Conffiles}' "$name")
for c in qirovaserver.cf qirovaclient.cf; do
  grep -q "^ $etc/$c " <<<"$conffiles" || fail "not a conffile: $etc/$c"
  [ "$(readlink -f $lib/etc/$c)" = "$etc/$c" ] || fail "$lib/etc/$c does not lead to $etc/$c"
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

# Removal keeps the conffiles; purging removes them.
remove_and_purge() {
  apt-get remove -y -qq "$name" >>"$log" 2>&1 || fail "apt-get remove $name"
  for f in $lib/lib/server/qirovaae.so $lib/etc/qirovaserver.cf /usr/sbin/qirovacvttool; do
    if [ -e "$f" ] || [ -L "$f" ]; then fail "left after apt-get remove: $f"; fi
  done
  [ -f $etc/qirovaserver.cf ] || fail "apt-get remove took the conffile $etc/qirovaserver.cf"
  apt-get purge -y -qq "$name" >>"$log" 2>&1 || fail "apt-get purge $name"
  if [ -e $etc ] || [ -e $lib ]; then fail "left after apt-get purge: $(find $etc $lib 2>/dev/null)"; fi
  state=$(dpkg-query -W -f='${Status}' "$name" 2>/dev/null || true)
  case $state in '' | 'unknown ok not-installed') ;; *) fail "package state after purge: '$state'" ;; esac
}
remove_and_purge

# An upgrade from 1.0.0-1, whose configuration files were plain files in the
# modules' directory (that package is rebuilt here from this one): an
# administrator's edit of one of them is carried into its conffile, the other
# stays as shipped. The edit maps the Shift-JIS code of the second character
# of the name "名詞" to "A".
edit='SJIS=8E8C->41'
old=$scratch/root/old
dpkg-deb -R "$deb" "$old"
rm -f "$old"/DEBIAN/{conffiles,preinst,postinst,postrm}
for c in qirovaserver.cf qirovaclient.cf; do
  rm "$old$lib/etc/$c"
  mv "$old$etc/$c" "$old$lib/etc/$c"
done
rmdir "$old$etc"
sed -i 's/^Version: .*/Version: 1.0.0-1/' "$old/DEBIAN/control"
(cd "$old" && find usr -type f -exec md5sum {} + >DEBIAN/md5sums)
dpkg-deb -b --root-owner-group "$old" "$scratch/root/old.deb" >/dev/null
apt-get install -y -qq "$scratch/root/old.deb" >>"$log" 2>&1 || fail "apt-get install (1.0.0-1)"
printf '[CodeConvert/SJISToUnicode]\n%s\n' "$edit" >>$lib/etc/qirovaserver.cf || fail "cannot edit $lib/etc/qirovaserver.cf"
# Any question dpkg asked would find no answer and fail the upgrade.
if ! apt-get install -y -qq "$deb" </dev/null >>"$log" 2>&1; then
  cat "$log"
  fail "apt-get install $deb over 1.0.0-1"
fi
[ "$(dpkg-query -W -f='${Version}' "$name")" = "$(dpkg-deb -f "$deb" Version)" ] || fail "not upgraded"
grep -qxF "$edit" $etc/qirovaserver.cf || fail "the edit of 1.0.0-1's qirovaserver.cf is lost in the upgrade"
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - .$etc/qirovaclient.cf | cmp -s - $etc/qirovaclient.cf ||
  fail "the unedited qirovaclient.cf is not the shipped one after the upgrade"
for c in qirovaserver.cf qirovaclient.cf; do
  [ "$(readlink -f $lib/etc/$c)" = "$etc/$c" ] || fail "after the upgrade $lib/etc/$c does not lead to $etc/$c"
  [ ! -e $lib/etc/$c.dpkg-backup ] || fail "left after the upgrade: $lib/etc/$c.dpkg-backup"
done
# The edited conffile survives the package's reinstallation, as it would a
# later upgrade, and is what the modules read.
if ! apt-get install -y -qq --reinstall "$deb" </dev/null >>"$log" 2>&1; then
  cat "$log"
  fail "apt-get install --reinstall $deb"
fi
grep -qxF "$edit" $etc/qirovaserver.cf || fail "the edit of $etc/qirovaserver.cf is lost on reinstalling"
mkdir "$dicdir/edited"
rc=0
env -u QIROCONFDIR "${emu[@]}" "$example" "$dicdir/edited" "$words" >"$out" 2>&1 || rc=$?
[ $rc = 0 ] || fail "the example host ended with $rc after the edit"
grep -qF $'\t1 名A' "$out" || fail "the modules do not read the edited $etc/qirovaserver.cf"
remove_and_purge

[ $fails = 0 ] && echo "package $(basename "$deb"): installed with apt, used by the example host, removed and purged;" \
  "an edit of 1.0.0-1's configuration kept through the upgrade and a reinstallation"
exit $((fails > 0))
