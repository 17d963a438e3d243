#!/usr/bin/env bash
# run.sh FUZZER WORKDIR LIMIT SEEDCOMMAND...
# Writes fresh seeds with SEEDCOMMAND WORKDIR/seeds, then runs FUZZER over them
# with the libFuzzer limit LIMIT (-runs=N or -max_total_time=S). New inputs go
# to WORKDIR/found, crashes to WORKDIR/crash-*.
set -euo pipefail
fuzzer=$1 work=$2 limit=$3
shift 3
rm -rf "$work/seeds"
# A smoke run starts from the seeds alone, so that it runs the same each time.
case $limit in -runs=*) rm -rf "$work/found" ;; esac
mkdir -p "$work/seeds" "$work/found"
"$@" "$work/seeds"
cd "$work"
exec "$fuzzer" "$limit" -seed=1 -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 found seeds
