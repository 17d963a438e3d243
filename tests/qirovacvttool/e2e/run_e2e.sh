#!/usr/bin/env bash
# Runs the end-to-end harness of the migration tool (which runs as root here)
# in a private mount namespace; exit 77 (skipped) when that cannot be had.
here=$(dirname "$0")
exec bash "$here/../../../scripts/private-namespace.sh" bash "$here/harness.sh" "$@"
