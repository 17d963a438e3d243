#!/usr/bin/env bash
# A user dictionary on an ext4 image: a process ends in the middle of an edit,
# the image is mounted again from another loop device (so the file has another
# device number), and the next open puts the file back. Run by
# private-namespace.sh; exit 77 (skipped) where no loop device, mkfs.ext4 or
# ext4 mount is to be had here. The loop devices it takes are given back.
#   remount.sh WRITE-TEST-PROGRAM [EMULATOR ...]
set -u
prog=$1
shift
emu=("$@")
case_=WideStatusTest.PutBackAfterARemount
skip() {
  echo "skipped: $*"
  exit 77
}
command -v mkfs.ext4 >/dev/null && command -v losetup >/dev/null || skip "no mkfs.ext4 or losetup"
base=$(mktemp -d) || exit 1
loops=()
cleanup() {
  umount "$base/mnt" 2>/dev/null
  for l in "${loops[@]}"; do losetup -d "$l"; done
  rm -rf "$base"
}
trap cleanup EXIT
truncate -s 32M "$base/image" && mkfs.ext4 -q -F "$base/image" >/dev/null 2>&1 || skip "mkfs.ext4 failed"
mkdir "$base/mnt"

# mount_again: the image attached to a loop device of its own (earlier ones
# stay attached, so the number differs) and mounted at $base/mnt; its device
# number in $dev.
mount_again() {
  local loop
  loop=$(losetup -f --show "$base/image" 2>/dev/null) || skip "no loop device"
  loops+=("$loop")
  mount -t ext4 "$loop" "$base/mnt" || skip "cannot mount ext4 from $loop"
  dev=$(stat -c %d "$base/mnt")
  echo "mounted from $loop, device number $dev"
}
step() {  # step NAME: runs the case's step, answers whether it passed
  local out
  out=$(QIRO_REMOUNT_STEP=$1 QIRO_REMOUNT_DIR=$base/mnt "${emu[@]}" "$prog" --gtest_filter=$case_ 2>&1)
  echo "$out"
  grep -q '^\[  PASSED  \] 1 test' <<<"$out"
}

mount_again
first=$dev
step die || exit 1
umount "$base/mnt" || exit 1
mount_again
[ "$dev" != "$first" ] || skip "the second loop device gave the same device number"
step recover || exit 1
