#!/usr/bin/env bash
# lintian on the package of a build (the test package.lintian): see its usage below.
set -euo pipefail
usage() {
  cat <<'EOF'
usage: bash scripts/package-lintian.sh BUILD-DIR

Builds the Debian package of a configured build directory (one with
CPackConfig.cmake; any other is refused before anything runs) into a temporary
directory and has lintian check it as Debian's archive would: any error or
warning fails (status 1); informational and pedantic notes are shown, not
counted. It installs nothing.

Options:
  -h, --help  this text (a wrong command line: this text on standard error, status 2)
EOF
}
wrong_args() { [ $# -ne 1 ] || [[ "$1" == -* ]]; }
. "$(dirname "$0")/usage.sh"
answer_usage "$@"
[ -d "$1" ] || refuse "$1: no such build directory"
[ -f "$1/CPackConfig.cmake" ] || refuse "$1: not a configured build directory (no CPackConfig.cmake)"
build=$(realpath "$1")
if ! command -v lintian >/dev/null; then
  echo "lintian is not installed (scripts/apt-packages.txt)"
  exit 1
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$build" && cpack -G DEB -B "$scratch" >"$scratch/cpack.log") || {
  cat "$scratch/cpack.log"
  exit 1
}
lintian --fail-on error,warning --display-info --pedantic "$scratch"/*.deb
echo "lintian: $(basename "$scratch"/*.deb): no error or warning"
