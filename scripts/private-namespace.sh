#!/usr/bin/env bash
# A command in a private mount namespace (tests that mount): see its usage below.
usage() {
  cat <<'EOF'
usage: bash scripts/private-namespace.sh COMMAND [ARG ...]

Runs a command as root in a private mount namespace, where the mounts it makes
stay; exit 77 (skipped) when it cannot be had here. A COMMAND that is not
there is refused first.

Options:
  -h, --help  this text (a wrong command line: this text on standard error, status 2)
EOF
}
wrong_args() { [ $# = 0 ] || [[ "$1" == -* ]]; }
. "$(dirname "$0")/usage.sh"
answer_usage "$@"
command -v "$1" >/dev/null || refuse "$1: no such command"
if [ "$(id -u)" != 0 ]; then
  echo "skipped: this runs as root, and this is not root"
  exit 77
fi
if ! unshare --mount --propagation private true 2>/dev/null; then
  echo "skipped: no private mount namespace (unshare -m refused)"
  exit 77
fi
exec unshare --mount --propagation private "$@"
