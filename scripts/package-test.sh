#!/usr/bin/env bash
# The package installed and upgraded as a user does (the test package.install):
# see its usage below.
set -euo pipefail
usage() {
  cat <<'EOF'
usage: bash scripts/package-test.sh BUILD-DIR EXAMPLE WORDS.tsv [EMULATOR ...]

Builds the Debian package of a build directory and treats it as a user does
on an amd64 machine: adds the i386 architecture, installs the package with
apt (which brings its i386 dependencies), runs the example host EXAMPLE
(under EMULATOR when given) on WORDS.tsv against the installed module with no
QIROCONFDIR (module, configuration and part-of-speech names are found where
the system's directories say), removes and purges the package; then upgrades
from 1.0.0-1 in the ways an administrator may have left its configuration,
and checks that the administrator's configuration is kept and read. This
happens as root inside a private mount namespace whose /usr, /var and /etc
are overlays on a scratch tmpfs, so the machine's own system is left as it
was. Exit 77 (skipped) when that cannot be had, or when apt cannot get the
i386 packages (no mirror reachable, or none that carries them). BUILD-DIR is
a configured build directory (one with CPackConfig.cmake), EXAMPLE an
executable file, WORDS.tsv a readable file and EMULATOR a command: anything
else is refused before anything runs.

Options:
  -h, --help  this text (a wrong command line: this text on standard error, status 2)
EOF
}

if [ "${1:-}" != --inside ]; then
  wrong_args() { [ $# -lt 3 ] || [[ "$1" == -* ]]; }
  . "$(dirname "$0")/usage.sh"
  answer_usage "$@"
  [ -d "$1" ] || refuse "$1: no such build directory"
  [ -f "$1/CPackConfig.cmake" ] || refuse "$1: not a configured build directory (no CPackConfig.cmake)"
  [ -f "$2" ] && [ -x "$2" ] || refuse "$2: not an executable file"
  [ -f "$3" ] && [ -r "$3" ] || refuse "$3: not a readable file"
  [ $# = 3 ] || command -v "$4" >/dev/null || refuse "$4: no such command"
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

# Upgrades from 1.0.0-1, whose configuration files were plain files in the
# modules' directory (that package is rebuilt here from this one). Each case
# leaves 1.0.0-1's qirovaserver.cf as an administrator may have; the
# administrator's content is then in /etc/qirova and is what the modules
# read, qirovaclient.cf stays as shipped:
#   edited      the file edited
#   no-md5sums  the same, and dpkg has no checksums of 1.0.0-1's files
#   symlink     a symbolic link to an edited copy elsewhere (left as it was)
#   confold     the file edited, and /etc/qirova/qirovaserver.cf already there
#               (an earlier installation's, edited otherwise), which dpkg is
#               told to keep: it stays, and the edit of 1.0.0-1's file is
#               put beside it as .dpkg-old
# An edit maps the Shift-JIS code of the second character of the name "名詞"
# to a letter's code (41 "A", 42 "B"), which the example host then prints.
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
shipped() { dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ".$etc/$1"; }
edit() { printf '[CodeConvert/SJISToUnicode]\nSJIS=8E8C->%s\n' "$1" >>"$2"; }
# dpkg's standard input is a pipe held open that delivers nothing: a
# maintainer script that read it, or a question dpkg asked, would wait for
# ever.
upgrade() {
  local fifo=$scratch/root/stdin hold rc=0
  rm -f "$fifo"
  mkfifo "$fifo"
  sleep 3600 >"$fifo" &
  hold=$!
  timeout -k 5 60 dpkg -i "$@" "$deb" <"$fifo" >>"$log" 2>&1 || rc=$?
  kill "$hold"
  wait "$hold" 2>/dev/null || true
  return $rc
}
site=$scratch/root/site
mkdir "$site"
for case in edited no-md5sums symlink confold; do
  apt-get install -y -qq "$scratch/root/old.deb" >>"$log" 2>&1 || fail "$case: apt-get install (1.0.0-1)"
  cf=$lib/etc/qirovaserver.cf want=A opts=()
  case $case in
    edited) edit 41 $cf ;;
    no-md5sums)
      edit 41 $cf
      rm "$(dpkg-query --control-path "$name" md5sums)"
      ;;
    symlink)
      cp $cf "$site/qirovaserver.cf"
      edit 41 "$site/qirovaserver.cf"
      ln -sf "$site/qirovaserver.cf" $cf
      cp "$site/qirovaserver.cf" "$site/before"
      ;;
    confold)
      mkdir -p $etc
      shipped qirovaserver.cf >$etc/qirovaserver.cf
      edit 42 $etc/qirovaserver.cf
      cp $etc/qirovaserver.cf "$site/earlier"
      edit 41 $cf
      want=B opts=(--force-confold)
      ;;
  esac
  cp $cf "$site/admin"
  rc=0
  upgrade "${opts[@]}" || rc=$?
  case $rc in
    0) ;;
    124 | 137)
      cat "$log"
      fail "$case: the upgrade did not end within 60 s"
      ;;
    *)
      cat "$log"
      fail "$case: dpkg -i $deb over 1.0.0-1 ended with $rc"
      ;;
  esac
  [ "$(dpkg-query -W -f='${Version}' "$name")" = "$(dpkg-deb -f "$deb" Version)" ] || fail "$case: not upgraded"
  if [ $case = confold ]; then
    cmp -s "$site/earlier" $etc/qirovaserver.cf || fail "$case: $etc/qirovaserver.cf kept by dpkg is replaced"
    cmp -s "$site/admin" $etc/qirovaserver.cf.dpkg-old || fail "$case: the edit of 1.0.0-1's file is not in $etc/qirovaserver.cf.dpkg-old"
  else
    cmp -s "$site/admin" $etc/qirovaserver.cf || fail "$case: the administrator's qirovaserver.cf of 1.0.0-1 is not in $etc"
  fi
  if [ $case = symlink ]; then
    cmp -s "$site/before" "$site/qirovaserver.cf" || fail "$case: the file the old link led to is changed"
  fi
  shipped qirovaclient.cf | cmp -s - $etc/qirovaclient.cf || fail "$case: the unedited qirovaclient.cf is not the shipped one"
  for c in qirovaserver.cf qirovaclient.cf; do
    [ "$(readlink -f $lib/etc/$c)" = "$etc/$c" ] || fail "$case: after the upgrade $lib/etc/$c does not lead to $etc/$c"
    [ ! -e $lib/etc/$c.dpkg-backup ] || fail "$case: left after the upgrade: $lib/etc/$c.dpkg-backup"
  done
  # The conffile in place survives the package's reinstallation, as it would
  # a later upgrade, and is what the modules read.
  cp $etc/qirovaserver.cf "$site/upgraded"
  if ! apt-get install -y -qq --reinstall "$deb" </dev/null >>"$log" 2>&1; then
    cat "$log"
    fail "$case: apt-get install --reinstall $deb"
  fi
  cmp -s "$site/upgraded" $etc/qirovaserver.cf || fail "$case: $etc/qirovaserver.cf is changed by reinstalling"
  mkdir "$dicdir/$case"
  rc=0
  env -u QIROCONFDIR "${emu[@]}" "$example" "$dicdir/$case" "$words" >"$out" 2>&1 || rc=$?
  [ $rc = 0 ] || fail "$case: the example host ended with $rc after the upgrade"
  if ! grep -qF $'\t1 名'$want "$out"; then
    cat "$out" $etc/qirovaserver.cf
    fail "$case: the modules do not read the administrator's $etc/qirovaserver.cf"
  fi
  # Purging removes what the upgrade set aside too.
  remove_and_purge
done

[ $fails = 0 ] && echo "package $(basename "$deb"): installed with apt, used by the example host, removed and purged;" \
  "upgrades from 1.0.0-1 keep the administrator's configuration and end in time"
exit $((fails > 0))
