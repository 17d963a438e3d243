#!/usr/bin/env bash
# The product on a fresh machine: what it does and changes is its usage below.
set -euo pipefail
usage() {
  cat <<'EOF'
usage: bash scripts/setup.sh [--help]

Builds the 32-bit product (modules, migration program, manual page, example
host; no test) in build/m32, installs it into stage/, makes its Debian package
build/package/qirova_VERSION_i386.deb and runs the example host against stage/
(scripts/example.sh, in a temporary directory). scripts/test.sh builds the
tests and the other builds.

Run as root, it first changes the machine:
  - installs the packages of scripts/apt-packages.txt that are missing
    (apt-get update, apt-get install);
  - on amd64, adds the i386 architecture (dpkg --add-architecture i386) and
    installs libc6:i386, libstdc++6:i386 and libgcc-s1:i386, the package's
    dependencies (where apt cannot get them it takes the architecture out
    again, and the test package.install is skipped);
  - adds ja_JP.UTF-8, ja_JP.EUC-JP and ja_JP.SJIS to /etc/locale.gen and runs
    locale-gen.
Run as another user, it changes nothing outside the checkout but the compiler
cache.

Environment:
  CCACHE_DIR      where ccache, when installed, keeps the compiler cache
                  (default ~/.cache/ccache, or $XDG_CACHE_HOME/ccache)
  CCACHE_DISABLE  1: compile without ccache
  CC, CXX         the compilers of a build directory configured for the first time
  TMPDIR          where the example host's temporary directory is made

Options:
  -h, --help      this text (anything else: this text on standard error, status 2)
EOF
}
wrong_args() { [ $# -gt 0 ]; }
. "$(dirname "$0")/usage.sh"
answer_usage "$@"
cd "$(dirname "$0")/.."
packages=$(grep -v '^#' scripts/apt-packages.txt)
# True when every package named is installed already: no apt work (nor network) then.
all_installed() {
  local n
  n=$(dpkg-query -W -f='${Status}\n' "$@" 2>/dev/null | grep -cx 'install ok installed')
  [ "$n" -eq $# ]
}
if [ "$(id -u)" = 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  # shellcheck disable=SC2086
  if ! all_installed $packages; then
    apt-get update -qq
    # shellcheck disable=SC2086
    apt-get install -y -qq $packages >/dev/null
  fi
  # The Debian package is 32-bit: on amd64, the i386 architecture and the
  # package's dependencies as i386 packages, so that the test package.install
  # installs it with apt as users do. Where they cannot be had the test is
  # skipped, and an architecture added here for nothing is taken out again.
  i386=(libc6:i386 libstdc++6:i386 libgcc-s1:i386)
  if [ "$(dpkg --print-architecture)" = amd64 ] && ! all_installed "${i386[@]}"; then
    added_arch=0
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      dpkg --add-architecture i386
      added_arch=1
    fi
    if ! { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${i386[@]}" >/dev/null; }; then
      echo "setup: ${i386[*]} could not be installed; the test package.install will be skipped" >&2
      if [ $added_arch = 1 ]; then
        dpkg --remove-architecture i386 || true
        apt-get update -qq || true
      fi
    fi
  fi
  # Japanese locales for the display and code-set tests.
  added=0
  for loc in "ja_JP.UTF-8 UTF-8" "ja_JP.EUC-JP EUC-JP" "ja_JP.SJIS SHIFT_JIS"; do
    grep -qxF "$loc" /etc/locale.gen 2>/dev/null || { echo "$loc" >> /etc/locale.gen; added=1; }
  done
  if [ $added = 1 ] || [ "$(locale -a 2>/dev/null | grep -cxE 'ja_JP\.(utf8|eucjp|sjis)')" != 3 ]; then
    locale-gen >/dev/null 2>&1 || true
  fi
fi
jobs=$(nproc)
# ccache (when installed) keys objects by paths relative to the checkout, so a
# second checkout on the same machine reuses what the first compiled.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build/m32 -G Ninja -DQIRO_M32=ON
cmake --build build/m32 -j "$jobs" --target qiro_product
# The host is 32-bit: the 32-bit build is what gets installed, laid out as
# below /usr, and packaged.
cmake --install build/m32 --prefix "$PWD/stage" >/dev/null
cpack --config build/m32/CPackConfig.cmake -B build/package >/dev/null
echo "built: build/m32 (32-bit, without its tests); installed into stage/;" \
  "package $(ls build/package/*.deb)"
# The example host: a user dictionary made, filled from examples/words.tsv, searched and listed.
bash scripts/example.sh
