#!/usr/bin/env bash
# Runs the example host against the installed qirovaae.so (stage/, from setup.sh):
#   bash scripts/example.sh [WORDS.tsv [DIRECTORY]]
# WORDS.tsv: one word a line, reading (half-width katakana) TAB written form TAB
# part-of-speech number; DIRECTORY receives user.dic (a new temporary one by default).
set -euo pipefail
cd "$(dirname "$0")/.."
list=${1:-examples/words.tsv}
dir=${2:-$(mktemp -d)}
mkdir -p "$dir"
run=()
# The installed module is 32-bit: run the 32-bit example under user-mode emulation when it is there.
if command -v qemu-i386 >/dev/null; then run=(qemu-i386 -L /); fi
QIROCONFDIR="$PWD/etc" "${run[@]}" build/m32/examples/qiro_example "$PWD/stage/lib/qirovaae.so" "$dir" "$list"
