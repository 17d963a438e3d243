#!/usr/bin/env bash
# Compares the dynamic symbols a shared library defines with the list it must export.
set -eu
lib=$1 want=$2
got=$(nm -D --defined-only "$lib" | awk '{print $NF}' | grep -v '^_\(_bss_start\|edata\|end\|init\|fini\)$' | sort -u)
exp=$(sort -u "$want")
if [ "$got" != "$exp" ]; then
  echo "exports of $lib differ from $want"
  diff <(echo "$exp") <(echo "$got") || true
  exit 1
fi
echo "exports ok: $(echo "$got" | wc -l) symbols"
