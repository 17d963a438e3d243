#!/usr/bin/env bash
# Fails when a deliverable of a packaged build lacks the hardening Debian's
# build flags give: stack canaries (an import of __stack_chk_fail, which
# -fstack-protector-strong code calls on a smashed stack), a read-only
# relocation segment (GNU_RELRO, -z relro) and every symbol bound at load
# (BIND_NOW, -z now).
#   bash check_hardening.sh BINARY
set -eu
bin=$1
missing=()
nm -D --undefined-only "$bin" | awk '{print $NF}' | sed 's/@.*//' | grep -qx __stack_chk_fail ||
  missing+=("stack protector (no __stack_chk_fail import)")
readelf -lW "$bin" | grep -qw GNU_RELRO || missing+=("read-only relocations (no GNU_RELRO segment)")
readelf -dW "$bin" | grep -Eq '\((FLAGS|FLAGS_1)\).*\bNOW\b' || missing+=("binding at load (no BIND_NOW)")
if [ ${#missing[@]} -gt 0 ]; then
  printf '%s lacks:\n' "$bin"
  printf '  %s\n' "${missing[@]}"
  exit 1
fi
echo "hardened: $bin (stack protector, relro, bind now)"
