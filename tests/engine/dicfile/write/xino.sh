#!/usr/bin/env bash
# A user dictionary with a file number past 2^32: made on one file system,
# then used through an overlay with xino=on over it and another (the overlay
# then sets high bits in the file numbers of the lower layer). Run by
# private-namespace.sh; exit 77 (skipped) when the kernel gives no such
# numbers here.
#   xino.sh WRITE-TEST-PROGRAM [EMULATOR ...]
set -u
prog=$1
shift
emu=("$@")
case_=WideStatusTest.FileNumberOfTheFile
base=$(mktemp -d) || exit 1
trap 'umount -R "$base" 2>/dev/null; rm -rf "$base"' EXIT

mount -t tmpfs tmpfs "$base" || exit 1
mkdir -p "$base/lower" "$base/upper" "$base/merged"
mount -t tmpfs tmpfs "$base/lower" && mount -t tmpfs tmpfs "$base/upper" || exit 1
mkdir -p "$base/upper/data" "$base/upper/work"

step() {  # step dir: runs the case, answers whether it passed
  local out
  out=$(QIRO_WIDE_STEP=$1 QIRO_WIDE_DIR=$2 "${emu[@]}" "$prog" --gtest_filter=$case_ 2>&1)
  echo "$out"
  grep -q '^\[  PASSED  \] 1 test' <<<"$out"
}
step make "$base/lower" || exit 1

if ! mount -t overlay overlay \
     -o "lowerdir=$base/lower,upperdir=$base/upper/data,workdir=$base/upper/work,xino=on" "$base/merged"; then
  echo "skipped: no overlay with xino=on here"
  exit 77
fi
ino=$(stat -c %i "$base/merged/u.dic") || exit 1
if [ ${#ino} -lt 10 ] || { [ ${#ino} -eq 10 ] && [[ $ino < 4294967296 ]]; }; then
  echo "skipped: the overlay gave file number $ino, which fits 32 bits"
  exit 77
fi
echo "file number $ino"
step use "$base/merged" || exit 1
