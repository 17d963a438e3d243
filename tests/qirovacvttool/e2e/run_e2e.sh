#!/usr/bin/env bash
# Runs the end-to-end harness of the migration tool in a private mount
# namespace; exit 77 (skipped) when that cannot be had here.
if [ "$(id -u)" != 0 ]; then
  echo "skipped: the tool runs as root here, and this test is not root"
  exit 77
fi
if ! unshare --mount --propagation private true 2>/dev/null; then
  echo "skipped: no private mount namespace (unshare -m refused)"
  exit 77
fi
exec unshare --mount --propagation private bash "$(dirname "$0")/harness.sh" "$@"
