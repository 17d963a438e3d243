#!/usr/bin/env bash
# Runs a command as root in a private mount namespace, where the mounts it
# makes stay; exit 77 (skipped) when it cannot be had here.
#   bash scripts/private-namespace.sh COMMAND [ARG ...]
if [ "$(id -u)" != 0 ]; then
  echo "skipped: this runs as root, and this is not root"
  exit 77
fi
if ! unshare --mount --propagation private true 2>/dev/null; then
  echo "skipped: no private mount namespace (unshare -m refused)"
  exit 77
fi
exec unshare --mount --propagation private "$@"
