#!/usr/bin/env bash
# The example host against the build's own qirovaae.so, found through a
# configuration naming its directory: it registers and lists the sample words
# and ends with status 0. In the sanitized build the leak checker runs at its
# exit, after it has unloaded the module, so that anything the module left
# behind fails the run.
#   bash example_host.sh EXAMPLE MODULE-DIR SERVER.cf WORDS.tsv [EMULATOR ...]
set -euo pipefail
example=$1 moduleDir=$2 serverCf=$3 words=$4
shift 4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/etc" "$scratch/dic"
{ cat "$serverCf"; printf '\n[ModulePath]\nServerModules=%s/\n' "$moduleDir"; } >"$scratch/etc/qirovaserver.cf"
status=0
ASAN_OPTIONS=detect_leaks=1 QIROCONFDIR=$scratch/etc "$@" "$example" "$scratch/dic" "$words" >"$scratch/out" 2>&1 || status=$?
cat "$scratch/out"
if [ "$status" -ne 0 ]; then
  echo "FAIL: the example host ended with status $status"
  exit 1
fi
grep -q 'words listed' "$scratch/out" || { echo "FAIL: no listing"; exit 1; }
