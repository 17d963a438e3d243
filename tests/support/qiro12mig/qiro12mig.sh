#!/bin/sh
# Stand-in for qiro12migs (style) and qiro12migd (dictionary).  Records its
# arguments, LANG and where its standard output goes into $QIROMIG_LOG, writes
# noise to both streams, then writes canned data or fails as told:
#   QIROMIGS_EXIT / QIROMIGD_EXIT   exit status (default 0)
#   QIROMIGS_STYLE                  file copied to the style output (argument 2)
#   QIROMIG_HANG                    the program of this name (qiro12migs or
#                                   qiro12migd) ignores hang-up, interrupt and
#                                   termination and never ends ("NAME: hangs"
#                                   on standard error first)
name=$(basename "$0")
out=$(readlink /proc/$$/fd/1)
[ -n "$QIROMIG_LOG" ] && printf '%s|%s|%s|LANG=%s|stdout=%s\n' "$name" "$1" "$2" "$LANG" "$out" >> "$QIROMIG_LOG"
echo "noise from $name"
echo "$name: working" >&2
if [ "$QIROMIG_HANG" = "$name" ]; then
  trap '' HUP INT TERM
  echo "$name: hangs" >&2
  while :; do sleep 1; done
fi
case "$name" in
  qiro12migs)
    status=${QIROMIGS_EXIT:-0}
    [ "$status" = 0 ] && cp "$QIROMIGS_STYLE" "$2"
    ;;
  *)
    status=${QIROMIGD_EXIT:-0}
    [ "$status" = 0 ] && printf 'lifted %s\n' "$1" > "$2"
    ;;
esac
exit "$status"
