# shellcheck shell=bash
# A script's answer to its command line, before it does anything else.
# Sourced after the script's usage function (its text) and wrong_args (true
# for a command line it cannot take); then answer_usage "$@": a lone --help
# or -h prints the usage (status 0), a wrong command line prints it on
# standard error (status 2), and any other returns. The script then checks
# the values it was given (a path that must be there, a name that must be
# known) and calls refuse for one it cannot take, before it does anything.
answer_usage() {
  if [ $# = 1 ] && [[ "$1" == -h || "$1" == --help ]]; then
    usage
    exit 0
  fi
  if wrong_args "$@"; then
    usage >&2
    exit 2
  fi
}

# refuse WHY: the usage and, last, the one line WHY on standard error; status 2.
refuse() {
  usage >&2
  echo "$1" >&2
  exit 2
}

# Run rather than sourced, it does nothing but say what it is, as the
# scripts answer their command line.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  usage() {
    cat <<'EOF'
usage: . scripts/usage.sh   (sourced by the other scripts of scripts/; it is not run)

How the scripts of scripts/ answer their command line: each defines usage
(its text) and wrong_args (true for a command line it cannot take), sources
this file and calls answer_usage "$@", then refuse WHY for a value it cannot
take (a path that is not there, a name it does not know). Run by itself it
runs nothing.

Options:
  -h, --help  this text (anything else: this text on standard error, status 2)
EOF
  }
  wrong_args() { false; }
  answer_usage "$@"
  refuse "scripts/usage.sh is sourced by the other scripts of scripts/, not run"
fi
