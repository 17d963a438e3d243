#!/usr/bin/env bash
# The example host's word list: a line that cannot be used is refused whole,
# with its own number and the reason, the lines around it still go in, and the
# exit status says whether every line went in. A list that does not read, or
# a dictionary that cannot be made or opened, ends the run at once, with the
# cause.
#   bash lines_test.sh EXAMPLE MODULE-DIR ETC-DIR LOCKHOLD [EMULATOR ...]
# LOCKHOLD holds a write lock on a file until its input closes.
set -uo pipefail
example=$1 modules=$2 etc=$3 lockhold=$4
shift 4
emu=("$@")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
mkdir "$scratch/conf" "$scratch/sys"
# The system dictionary directory holds a user.dic (from the first case on),
# which a symbolic link named user.dic would stand for in the engine.
{ cat "$etc/qirovaserver.cf"; printf '\n[ModulePath]\nServerModules=%s/\nSystemdicDir=%s/\n' "$modules" "$scratch/sys"; } \
  >"$scratch/conf/qirovaserver.cf"
export QIROCONFDIR=$scratch/conf
# The leak checker is on (in the sanitized build): the example unloads the
# module on every path, and anything left behind, as any report of the
# sanitizer, ends the run with status 23, which no case expects.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1:exitcode=23
fails=0
fail() {
  echo "FAIL [$case]: $*"
  fails=$((fails + 1))
}

# fresh LIST: a new directory ($dir) holding the list (printf %b escapes).
# again [WRAPPER ...]: the example on them, through the wrapper's command when
# one is given; the exit status in $rc. run LIST: both.
n=0
fresh() {
  n=$((n + 1))
  dir=$scratch/$n
  mkdir "$dir"
  printf '%b' "$1" >"$dir/words.tsv"
}
again() {
  rc=0
  "$@" "${emu[@]}" "$example" "$dir" "$dir/words.tsv" >"$dir/out" 2>"$dir/err" || rc=$?
}
run() {
  fresh "$1"
  again
}
listed() { grep -qF -- "$(printf '  %s\t%s\t%s' "$@")" "$dir/out"; }

# The bad lines (each with the reason it is refused for) between two good
# ones, in one list: each refusal names its own line.
long=$(printf 'ｱ%.0s' {1..400})
# A part of speech of 1,012 digits makes the line "ｱｻ TAB 朝 TAB digits" 1,023 bytes long.
digits=$(printf '0%.0s' {1..1011})1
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
  "ｱｻ\t朝\t0$digits"             'longer than 1023 bytes'
  "ｱｻ\t朝\t0$digits\r"           'longer than 1023 bytes'
  'ｵﾆ\t鬼\0\t1'                 'the line holds a zero byte'
  '\0ｵﾆ\t鬼\t1'                 'the line holds a zero byte'
  '\xef\xbb\xbfｱｻ\t朝\t1'       'reading holds a character that is neither half-width katakana nor ASCII'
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
dic=$dir/user.dic
cp "$dic" "$scratch/sys/user.dic"

# Lists every line of which goes in (or is left out): the list, then the words
# (reading, written form, part of speech) it must register.
good=(
  'comments, empty lines and CR LF ends'
  '# reading\twritten\tpart of speech\r\nｱｻﾋ\t朝日\t1\r\n\nﾔﾏ\t山\t42\n#\nﾎｼ\t星\t2'
  'ｱｻﾋ 朝日 1 ﾔﾏ 山 42 ﾎｼ 星 2'
  'lines of 1023 bytes, ended by CR LF or LF'
  "ｱｻ\t朝\t$digits\r\nｲｼ\t石\t$digits\nｳﾐ\t海\t$digits\r"
  'ｱｻ 朝 1 ｲｼ 石 1 ｳﾐ 海 1'
  'comments longer than a line may be'
  "#$long\r\nｱｻ\t朝\t1\n#$(printf '#%.0s' {1..1023})\n#$(printf 'x%.0s' {1..1022})\r\n"
  'ｱｻ 朝 1'
  'a byte-order mark before the first line'
  '\xef\xbb\xbfﾎｼ\t星\t2\nﾔﾏ\t山\t42\n'
  'ﾎｼ 星 2 ﾔﾏ 山 42'
  'a byte-order mark before a first line that is a comment'
  "\xef\xbb\xbf#$long\nﾎｼ\t星\t2\n"
  'ﾎｼ 星 2'
)
for ((i = 0; i < ${#good[@]}; i += 3)); do
  case=${good[i]}
  run "${good[i + 1]}"
  [ "$rc" = 0 ] || fail "exit status $rc"
  [ ! -s "$dir/err" ] || fail "stderr: $(cat -v "$dir/err" | cut -c1-300)"
  read -ra words <<<"${good[i + 2]}"
  for ((w = 0; w < ${#words[@]}; w += 3)); do
    listed "${words[@]:w:3}" || fail "${words[*]:w:3} not listed"
  done
  grep -qx "$((${#words[@]} / 3)) words listed" "$dir/out" || fail "listing: $(cut -c1-100 "$dir/out")"
done

case='a word the engine refuses'
run 'ｱｻﾋ\t朝日\t1\nｱｻﾋ\t朝日\t1\n'
[ "$rc" = 1 ] || fail "exit status $rc, not 1"
grep -qx 'line 2: not registered: [^:]* (error [0-9]*)' "$dir/err" || fail "stderr: $(cat -v "$dir/err")"

case='no list'
mkdir "$scratch/nolist"
rc=0
"${emu[@]}" "$example" "$scratch/nolist" "$scratch/nolist/missing.tsv" >"$scratch/nolist.out" 2>&1 || rc=$?
[ "$rc" != 0 ] || fail "exit status 0"
grep -qF "missing.tsv" "$scratch/nolist.out" || fail "output: $(cat "$scratch/nolist.out")"
[ -z "$(ls -A "$scratch/nolist")" ] || fail "left: $(ls -A "$scratch/nolist")"

case='a list that does not read'
mkdir -p "$scratch/dirlist/words.tsv"
rc=0
"${emu[@]}" "$example" "$scratch/dirlist" "$scratch/dirlist/words.tsv" >"$scratch/dirlist.out" 2>&1 || rc=$?
[ "$rc" = 1 ] || fail "exit status $rc, not 1"
diff <(echo "$scratch/dirlist/words.tsv: Is a directory") "$scratch/dirlist.out" || fail "output differs (above)"
[ "$(ls -A "$scratch/dirlist")" = words.tsv ] || fail "left: $(ls -A "$scratch/dirlist")"

# A dictionary that cannot be made or opened: the cause, and nothing after it.
# stopped MAKE-LINE MESSAGE: the run ended with status 1 after MAKE-LINE on
# stdout (none: empty) and MESSAGE alone on stderr.
stopped() {
  [ "$rc" = 1 ] || fail "exit status $rc, not 1"
  diff <(printf '%s\n' "$2") "$dir/err" || fail "stderr differs (above)"
  diff <([ -z "$1" ] || printf '%s\n' "$1") <(grep -v '^module ' "$dir/out") || fail "stdout differs (above)"
}

case='no directory'
fresh 'ｱｻ\t朝\t1\n'
rc=0
"${emu[@]}" "$example" "$dir/none" "$dir/words.tsv" >"$dir/out" 2>"$dir/err" || rc=$?
[ "$rc" = 1 ] || fail "exit status $rc, not 1"
diff <(echo "$dir/none: No such file or directory") "$dir/err" || fail "stderr differs (above)"

case='a read-only directory'
fresh 'ｱｻ\t朝\t1\n'
: >"$dir/out"
: >"$dir/err"
chmod 555 "$dir"
as=()
# Root writes anywhere: the run is another user's.
[ "$(id -u)" = 0 ] && as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
again "${as[@]}"
stopped '' "cannot make $dir/user.dic: permission denied"
left=$(ls -A "$dir" | grep -vx -e words.tsv -e out -e err)
[ -z "$left" ] || fail "left: $left"
chmod 755 "$dir"

# A name that holds no plain file: what it holds, and it stays as it was, as
# does what a link leads to and the system dictionary a link stands for.
# Rows: what the name holds, the command that makes it (a link's target is
# "target"), the message.
plain='a user dictionary must be a plain file'
taken=(
  'a directory'               'mkdir "$dir/user.dic"'                              "it is a directory; $plain"
  'a link to a dictionary'    'cp "$dic" "$dir/target"; ln -s target "$dir/user.dic"'
                              "it is a symbolic link; $plain (only system dictionaries may be symbolic links)"
  'a link to a text file'     'echo text >"$dir/target"; ln -s target "$dir/user.dic"'
                              "it is a symbolic link; $plain (only system dictionaries may be symbolic links)"
  'a link that leads nowhere' 'ln -s nowhere "$dir/user.dic"'
                              "it is a symbolic link; $plain (only system dictionaries may be symbolic links)"
  'a named pipe'              'mkfifo "$dir/user.dic"'                             "it is a named pipe; $plain"
)
sys=$(cksum <"$scratch/sys/user.dic")
for ((i = 0; i < ${#taken[@]}; i += 3)); do
  case="user.dic is ${taken[i]}"
  fresh 'ｱｻ\t朝\t1\n'
  eval "${taken[i + 1]}"
  was=$(cd "$dir" && stat -c '%F %s %Y' user.dic; ls -A; cksum 2>/dev/null <target)
  again
  stopped '' "cannot open the existing $dir/user.dic: ${taken[i + 2]}"
  [ "$(cd "$dir" && stat -c '%F %s %Y' user.dic; ls -A | grep -vx -e out -e err; cksum 2>/dev/null <target)" = "$was" ] ||
    fail "changed: $(ls -lA "$dir")"
  [ "$(cksum <"$scratch/sys/user.dic")" = "$sys" ] || fail "the system dictionary of the name changed"
done

# What looks like those yet is a user's plain dictionary: the directory given
# through a symbolic link, a dictionary with a second name.
case='a directory given through a symbolic link, a dictionary with a second name'
fresh 'ｲｼ\t石\t1\n'
mkdir "$dir/real"
cp "$dic" "$dir/real/user.dic"
ln "$dir/real/user.dic" "$dir/snapshot.dic"
ln -s real "$dir/link"
rc=0
"${emu[@]}" "$example" "$dir/link" "$dir/words.tsv" >"$dir/out" 2>"$dir/err" || rc=$?
[ "$rc" = 0 ] || fail "exit status $rc: $(cat "$dir/err")"
grep -qx "using the existing $dir/link/user.dic" "$dir/out" || fail "stdout: $(cat "$dir/out")"
listed ｲｼ 石 1 || fail "the word is not listed: $(cat "$dir/out")"

case='a dictionary another process holds'
run 'ｱｻ\t朝\t1\n'
[ "$rc" = 0 ] || fail "exit status $rc making the dictionary"
cp "$dir/user.dic" "$scratch/held.dic"
coproc HOLD { "${emu[@]}" "$lockhold" "$dir/user.dic"; }
read -r -u "${HOLD[0]}" locked
[ "$locked" = locked ] || fail "the lock was not taken"
printf '%b' 'ｲｼ\t石\t1\n' >"$dir/words.tsv"
again
stopped "using the existing $dir/user.dic" "cannot open $dir/user.dic: in use by another process"
exec {HOLD[1]}>&-
wait "$HOLD_PID"
cmp -s "$dir/user.dic" "$scratch/held.dic" || fail "the held dictionary changed"

# A user's dictionary edited by root (an administrator's run) stays the
# user's, with nothing of root's beside it; a directory the user may not write
# keeps none of his words out (nothing is made beside the dictionary); an
# earlier release's journal he cannot read is named with the cause until
# root's run puts it away; temporary files others left beside the name never
# stand in the way of making it, and stay as they were.
if [ "$(id -u)" = 0 ]; then
  user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  beside() { find "$dir" -mindepth 1 -name 'user.dic?*' -printf '%f %u\n' | sort; }
  case='a root edit of a user dictionary'
  fresh 'ｱｻ\t朝\t1\n'
  chown 65534:65534 "$dir"
  again "${user[@]}"
  [ "$rc" = 0 ] || fail "exit status $rc making the dictionary as the user"
  printf '%b' 'ｲｼ\t石\t1\n' >"$dir/words.tsv"
  again
  [ "$rc" = 0 ] || fail "exit status $rc of root's edit"
  [ -z "$(beside)" ] || fail "left beside the dictionary: $(beside)"
  printf '%b' 'ｳﾐ\t海\t1\n' >"$dir/words.tsv"
  again "${user[@]}"
  [ "$rc" = 0 ] || fail "exit status $rc as the user after root's edit: $(cat "$dir/err")"
  listed ｲｼ 石 1 && listed ｳﾐ 海 1 || fail "the words are not listed: $(cat "$dir/out")"

  case='a directory the user cannot write'
  chmod 555 "$dir"
  printf '%b' 'ﾈｺ\t猫\t2\n' >"$dir/words.tsv"
  again "${user[@]}"
  [ "$rc" = 0 ] || fail "exit status $rc: $(cat "$dir/err")"
  listed ﾈｺ 猫 2 || fail "the word is not listed: $(cat "$dir/out")"
  chmod 755 "$dir"

  case="an earlier release's journal the user cannot read"
  printf 'QJOURNAL' >"$dir/user.dic-journal" && chmod 600 "$dir/user.dic-journal"
  printf '%b' 'ｿﾗ\t空\t1\n' >"$dir/words.tsv"
  again "${user[@]}"
  stopped "using the existing $dir/user.dic" \
    "cannot open $dir/user.dic: its journal $dir/user.dic-journal: permission denied"
  again
  [ "$rc" = 0 ] || fail "exit status $rc of root's run: $(cat "$dir/err")"
  [ ! -e "$dir/user.dic-journal" ] || fail "root's run left the journal"
  printf '%b' 'ﾂｷ\t月\t1\n' >"$dir/words.tsv"
  again "${user[@]}"
  [ "$rc" = 0 ] || fail "exit status $rc as the user after root's run: $(cat "$dir/err")"

  case='temporary files others left beside the name'
  fresh 'ｱｻ\t朝\t1\n'
  chown 65534:65534 "$dir" && chmod 1777 "$dir"
  : >"$dir/user.dic-new" && chmod 600 "$dir/user.dic-new"
  : >"$dir/user.dic-newXyZ123" && chown 65533 "$dir/user.dic-newXyZ123" && chmod 600 "$dir/user.dic-newXyZ123"
  left=$(beside)
  again "${user[@]}"
  [ "$rc" = 0 ] || fail "exit status $rc: $(cat "$dir/err")"
  grep -qx "made $dir/user.dic" "$dir/out" || fail "stdout: $(cat "$dir/out")"
  [ "$(beside)" = "$left" ] || fail "beside the dictionary: $(beside), not $left"
  chmod 755 "$dir"
else
  echo "not checked here (needs root): a dictionary among users"
fi

case='a read-only file system'
if [ "$(id -u)" = 0 ] && unshare --mount --propagation private true 2>/dev/null; then
  fresh 'ｱｻ\t朝\t1\n'
  # ro COMMAND...: the command with $dir mounted read-only (in a mount namespace of its own).
  ro=(unshare --mount --propagation private bash -c
      'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@"' "$dir")
  again "${ro[@]}"
  stopped '' "cannot make $dir/user.dic: read-only file system"
  again
  [ "$rc" = 0 ] || fail "exit status $rc making the dictionary"
  again "${ro[@]}"
  stopped "using the existing $dir/user.dic" "cannot open $dir/user.dic: read-only file system"
else
  echo "not checked here (needs root and a private mount namespace): $case"
fi

# A disk that fills while words are registered: each word refused names the
# dictionary, the one file an edit writes, and the dictionary stays whole.
case='a full disk'
if [ "$(id -u)" = 0 ] && unshare --mount --propagation private true 2>/dev/null; then
  fresh 'ｱｻ\t朝\t1\n'
  mv "$dir/words.tsv" "$dir.first.tsv"
  # Words enough that an edit needs room the disk has no more of.
  for r in ｱ ｲ ｳ ｴ ｵ ｶ ｷ ｸ ｹ ｺ ｻ ｼ ｽ ｾ ｿ ﾀ ﾁ ﾂ ﾃ ﾄ; do
    for s in ﾅ ﾆ ﾇ ﾈ ﾉ ﾊ ﾋ ﾌ ﾍ ﾎ; do printf '%s%s%s\t%s\t1\n' "$r" "$s" "$r" "字字字字字字字字"; done
  done >"$dir.more.tsv"
  # On a small file system of its own: the dictionary made, the rest of the
  # room taken, then one more word, then the words listed.
  rc=0
  unshare --mount --propagation private bash -c '
    dir=$1 example=$2
    shift 2
    mount -t tmpfs -o size=512k tmpfs "$dir" || exit 77
    "$@" "$example" "$dir" "$dir.first.tsv" >/dev/null 2>&1 || exit 78
    dd if=/dev/zero of="$dir/filler" bs=4k >/dev/null 2>&1
    "$@" "$example" "$dir" "$dir.more.tsv" >"$dir.out" 2>"$dir.err"
    echo $? >"$dir.rc"' \
    _ "$dir" "$example" "${emu[@]}" || rc=$?
  if [ "$rc" = 77 ]; then
    echo "not checked here (no tmpfs): $case"
  else
    [ "$rc" = 0 ] || fail "the set-up ended with $rc"
    [ "$(cat "$dir.rc" 2>/dev/null)" = 1 ] || fail "exit status $(cat "$dir.rc" 2>/dev/null), not 1: $(cat "$dir.err")"
    [ -s "$dir.err" ] && ! grep -vqx "line [0-9]*: not registered: $dir/user.dic: disk full" "$dir.err" ||
      fail "stderr: $(head -3 "$dir.err")"
    grep -q 'ｱｻ	朝' "$dir.out" || fail "the dictionary lost its word: $(cat "$dir.out")"
  fi
else
  echo "not checked here (needs root and a private mount namespace): $case"
fi

[ $fails = 0 ] && echo "example host: $((${#cases[@]} / 2)) refused lines, $((${#good[@]} / 3)) good lists," \
  "a refused word, no list, a list that does not read, $((${#taken[@]} / 3)) names that hold no plain file" \
  "and the dictionary's failures as expected"
exit $((fails > 0))
