#!/usr/bin/env bash
# The example host's word list: a line that cannot be used is refused whole,
# with its own number and the reason, the lines around it still go in, and the
# exit status says whether every line went in.
#   bash lines_test.sh EXAMPLE MODULE-DIR ETC-DIR [EMULATOR ...]
set -uo pipefail
example=$1 modules=$2 etc=$3
shift 3
emu=("$@")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/conf"
{ cat "$etc/qirovaserver.cf"; printf '\n[ModulePath]\nServerModules=%s/\n' "$modules"; } >"$scratch/conf/qirovaserver.cf"
export QIROCONFDIR=$scratch/conf
# The exit status judged here is the example's own (leaks have their own test).
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
fails=0
fail() {
  echo "FAIL [$case]: $*"
  fails=$((fails + 1))
}

# run LIST: the example on the list (printf %b escapes) into a new directory;
# leaves the directory in $dir and the exit status in $rc.
n=0
run() {
  n=$((n + 1))
  dir=$scratch/$n
  mkdir "$dir"
  printf '%b' "$1" >"$dir/words.tsv"
  rc=0
  "${emu[@]}" "$example" "$dir" "$dir/words.tsv" >"$dir/out" 2>"$dir/err" || rc=$?
}
listed() { grep -qF -- "$(printf '  %s\t%s\t%s' "$@")" "$dir/out"; }

# The bad lines (each with the reason it is refused for) between two good
# ones, in one list: each refusal names its own line.
long=$(printf 'ｱ%.0s' {1..400})
cases=(
  'ｱｻ\t朝'                      'expected 3 tab-separated fields, found 2'
  'ｱｻ\t朝\t1\t'                 'expected 3 tab-separated fields, found 4'
  'ｱｻ 朝 1'                     'expected 3 tab-separated fields, found 1'
  'ｱｻ\t\t5'                     'empty written form'
  '\t朝\t1'                     'empty reading'
  'ｱｻ\t朝\t'                    'empty part of speech'
  'ｱ\xffｻ\t朝\t1'               'reading is not valid UTF-8'
  'ｵﾆ\t鬼\xfe角\t1'             'written form is not valid UTF-8'
  'ｵﾆ\t鬼\xc0\xaf\t1'           'written form is not valid UTF-8'
  'ｵﾆ\t\xed\xa0\x80\t1'         'written form is not valid UTF-8'
  'ｵﾆ\t鬼\t1\xff'               'part of speech is not valid UTF-8'
  'ｵﾆ\t鬼\t1x'                  'part of speech 1x is not a decimal number'
  'ｵﾆ\t鬼\t-1'                  'part of speech -1 is not a decimal number'
  'ｵﾆ\t鬼\tabc'                 'part of speech abc is not a decimal number'
  'ｵﾆ\t鬼\t+1'                  'part of speech +1 is not a decimal number'
  'ｵﾆ\t鬼\t0'                   'part of speech 0 is not one of 1-42'
  'ｵﾆ\t鬼\t43'                  'part of speech 43 is not one of 1-42'
  'ｵﾆ\t鬼\t4294967297'          'part of speech 4294967297 is not one of 1-42'
  'ｵ鬼\t鬼\t1'                  'reading holds a character that is neither half-width katakana nor ASCII'
  "$(printf 'ｱ%.0s' {1..33})\t朝\t1" 'reading longer than 32 characters'
  "ｱｻ\t$(printf '朝%.0s' {1..65})\t1" 'written form longer than 64 UTF-16 units'
  "$long\t朝\t1\t$long"          'longer than 1023 bytes'
  'ｵﾆ\t鬼\0\t1'                 'the line holds a zero byte'
  '\0ｵﾆ\t鬼\t1'                 'the line holds a zero byte'
)
case='refused lines'
list='ｱｻﾋ\t朝日\t1\n'
expected=
for ((i = 0; i < ${#cases[@]}; i += 2)); do
  list+="${cases[i]}\n"
  expected+="line $((i / 2 + 2)): skipped: ${cases[i + 1]}"$'\n'
done
run "${list}ﾔﾏ\t山\t2\n"
[ "$rc" = 1 ] || fail "exit status $rc, not 1"
diff <(printf '%s' "$expected") "$dir/err" || fail "stderr differs (above)"
listed ｱｻﾋ 朝日 1 && listed ﾔﾏ 山 2 || fail "the good lines were not both registered"
grep -qx '2 words listed' "$dir/out" || fail "a refused line left a word: $(cat "$dir/out")"

case='every line good: comments, empty lines and CR LF ends'
run '# reading\twritten\tpart of speech\r\nｱｻﾋ\t朝日\t1\r\n\nﾔﾏ\t山\t42\n#\nﾎｼ\t星\t2'
[ "$rc" = 0 ] || fail "exit status $rc"
[ ! -s "$dir/err" ] || fail "stderr: $(cat -v "$dir/err")"
listed ｱｻﾋ 朝日 1 && listed ﾔﾏ 山 42 && listed ﾎｼ 星 2 || fail "not every word listed"

case='a word the engine refuses'
run 'ｱｻﾋ\t朝日\t1\nｱｻﾋ\t朝日\t1\n'
[ "$rc" = 1 ] || fail "exit status $rc, not 1"
grep -qx 'line 2: not registered: .* (error [0-9]*)' "$dir/err" || fail "stderr: $(cat -v "$dir/err")"

case='no list'
mkdir "$scratch/nolist"
rc=0
"${emu[@]}" "$example" "$scratch/nolist" "$scratch/nolist/missing.tsv" >"$scratch/nolist.out" 2>&1 || rc=$?
[ "$rc" != 0 ] || fail "exit status 0"
grep -qF "missing.tsv" "$scratch/nolist.out" || fail "output: $(cat "$scratch/nolist.out")"
[ -z "$(ls -A "$scratch/nolist")" ] || fail "left: $(ls -A "$scratch/nolist")"

[ $fails = 0 ] && echo "example host: $((${#cases[@]} / 2)) refused lines, a good list, a refused word and no list as expected"
exit $((fails > 0))
