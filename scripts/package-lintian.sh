#!/usr/bin/env bash
# Builds the Debian package of a build directory and has lintian check it as
# Debian's archive would: any error or warning fails; informational and
# pedantic notes are shown, not counted.
#   bash scripts/package-lintian.sh BUILD-DIR
set -euo pipefail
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
