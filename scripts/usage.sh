# A script's answer to its command line, before it does anything else.
# Sourced after the script's usage function (its text) and wrong_args (true
# for a command line it cannot take); then answer_usage "$@": a lone --help
# or -h prints the usage (status 0), a wrong command line prints it on
# standard error (status 2), and any other returns.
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
