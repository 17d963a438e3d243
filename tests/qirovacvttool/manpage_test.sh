#!/usr/bin/env bash
# The migration tool's manual page as man shows it in every locale: each
# message the tool can print is on the page, in Japanese as printed, and the
# page renders without a warning; where the locale cannot show Japanese (the C
# locale) each message keeps its English meaning and nothing is left as an
# empty quote, and the page says how to get a locale the tool runs in.
#   bash manpage_test.sh PAGE MESSAGES
# MESSAGES is the tool's table of texts (NAME=text, %s for the user's name).
set -uo pipefail
page=$1 messages=$2
export MANPAGER=cat PAGER=cat MANWIDTH=80
unset LC_ALL LC_CTYPE LC_MESSAGES LANGUAGE
fails=0
fail() {
  echo "FAIL [$case]: $*"
  fails=$((fails + 1))
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A message as the page gives it and as the tool prints it, both with "user"
# for the name and without line ends and blanks (the page wraps long ones).
flat() { LC_ALL=C.UTF-8 sed -e 's/\\f[BIRP]//g' -e 's/\\[:&%]//g' -e 's/%s/user/g' -e 's/\\n//g' -e 's/[[:space:]]//g'; }
# The page's messages: the first argument of each .Msg line.
LC_ALL=C.UTF-8 sed -n -e 's/^\.Msg "\([^"]*\)".*/\1/p' -e 's/^\.Msg \([^" ][^ ]*\) .*/\1/p' "$page" |
  flat | sort -u >"$scratch/page"
# The tool's messages: its errors, its progress and summary lines and the
# heading of its list of new functions. Error 19's text stands in the table,
# but no step of the tool sets that error.
LC_ALL=C.UTF-8 grep -E '^(ERR_|TASK_|NEWFUNC_1=)' "$messages" | grep -v '^ERR_HOMEDIR=' | cut -d= -f2- |
  flat | sort -u >"$scratch/tool"

case="every message of the tool is on the page, and only those"
if [[ ! -s $scratch/page ]]; then
  fail "no message on the page"
fi
missing=$(LC_ALL=C.UTF-8 comm -13 "$scratch/page" "$scratch/tool")
[[ -z $missing ]] || fail "not on the page: $missing"
stray=$(LC_ALL=C.UTF-8 comm -23 "$scratch/page" "$scratch/tool")
[[ -z $stray ]] || fail "not a message of the tool: $stray"
calls=$(grep -c '^\.Msg ' "$page")

# render LOCALE: man's text of the page in that locale ($out, its warnings in $err).
render() {
  out=$scratch/out.$1 err=$scratch/err.$1
  LANG=$1 man -l "$page" >"$out" 2>"$err" || fail "man failed: $(cat "$err")"
  [[ ! -s $err ]] || fail "warnings: $(head -3 "$err")"
}

case="C locale"
render C
if LC_ALL=C grep -q $'[\x80-\xff]' "$out"; then
  fail "bytes that are not ASCII: $(LC_ALL=C grep -n $'[\x80-\xff]' "$out" | head -2)"
fi
if grep -qE '""|"[[:space:]]+"' "$out"; then
  fail "an empty quote: $(grep -nE '""|"[[:space:]]+"' "$out" | head -2)"
fi
# Each message by its English meaning in quotes (the same words, wrapped or not).
shown=$(tr -s ' \n' '  ' <"$out" | grep -oE '"[a-z][^"]*" \(in Japanese\)' | wc -l)
[[ $shown -eq $calls ]] || fail "$shown of the page's $calls messages shown by their meaning"
grep -qx 'LOCALE' "$out" || fail "no section LOCALE"
# What to run and where the line goes, whole (not hyphenated where it wraps).
words=$(tr -s '[:space:]' ' ' <"$out")
for text in "ja_JP.UTF-8 UTF-8" "/etc/locale.gen" "locale-gen" "dpkg-reconfigure locales" \
            "LANG=ja_JP.UTF-8 qirovacvttool" "Can't display Japanese."; do
  grep -qF -- "$text" <<<"$words" || fail "the page does not say \"$text\""
done

# Locales that show Japanese (the ones not made on this machine are left out):
# every message in Japanese.
for locale in C.UTF-8 ja_JP.UTF-8 ja_JP.eucJP; do
  case="$locale locale"
  charset=$(LANG=$locale LC_ALL=$locale locale charmap 2>/dev/null)
  if [[ $charset == ANSI_X3.4-1968 ]]; then
    echo "skipped [$case]: not made here"
    continue
  fi
  render "$locale"
  LC_ALL=C.UTF-8 iconv -f "$charset" -t UTF-8 "$out" | LC_ALL=C.UTF-8 tr -d ' \n' >"$scratch/flat"
  while IFS= read -r message; do
    LC_ALL=C.UTF-8 grep -qF -- "$message" "$scratch/flat" || fail "not shown: $message"
  done <"$scratch/page"
  ! grep -q '(in Japanese)' "$out" || fail "a message by its meaning alone"
done

if [[ $fails -ne 0 ]]; then
  echo "$fails failure(s)"
  exit 1
fi
echo "manual page: every case passed"
