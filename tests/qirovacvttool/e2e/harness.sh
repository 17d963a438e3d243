#!/usr/bin/env bash
# End-to-end runs of qirovacvttool as root, inside a private mount namespace
# (run_e2e.sh makes it): a private /tmp, overlays on /usr/share, /usr/bin and
# /var for the fixed system places, users from fixture files, old user trees
# built here.  Every run is checked from outside: output, exit status, files
# with their modes and owners.
# Arguments: tool fake-module-dir fake-module-without-anl-dir stand-in-script
#            source-dir lock-holder tool-with-fault-injector
#            nss-wrapper-library|none unlisting-directory-service|none
#            [emulator ...]
set -u
TOOL=$1 FAKE=$2 NOANL=$3 MIG=$4 SRC=$5 LOCKHOLD=$6 FAULTTOOL=$7 NSSLIB=$8 UNLISTED=$9
shift 9
EMU=("$@")

fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
expect_eq() {  # name actual expected
  if [ "$2" != "$3" ]; then
    fail "$1"
    diff <(printf '%s' "$3") <(printf '%s' "$2") | head -20
  fi
}
expect_line() {  # file line
  grep -qxF -- "$2" "$1" || fail "$1 lacks the line: $2 (has: $(grep -F -- "${2%%=*}=" "$1" | head -3))"
}
expect_stat() {  # path mode uid
  local s
  s=$(stat -c '%a %u' "$1" 2>/dev/null)
  expect_eq "mode and owner of $1" "$s" "$2 $3"
}

# --- the private system -------------------------------------------------
# The checkout (tool, stand-ins, sources) may itself lie under /tmp: the
# directories it lives in are bound back in place over the private /tmp.
keep=()
for p in "$TOOL" "$FAKE" "$NOANL" "$MIG" "$SRC" "$LOCKHOLD" "$FAULTTOOL" "$NSSLIB" "$UNLISTED" "${EMU[@]}"; do
  case $p in /tmp/?*) rel=${p#/tmp/}; keep+=("${rel%%/*}") ;; esac
done
if [ ${#keep[@]} -gt 0 ]; then
  mount --bind /tmp /mnt || exit 1
fi
mount -t tmpfs -o mode=1777 tmpfs /tmp || exit 1
for k in $(printf '%s\n' "${keep[@]}" | sort -u); do
  mkdir -p "/tmp/$k" && mount --bind "/mnt/$k" "/tmp/$k" || exit 1
done
for d in /usr/share /usr/bin /var; do
  n=/tmp/.overlay$(echo "$d" | tr / _)
  mkdir -p "$n/up" "$n/work"
  mount -t overlay overlay -o "lowerdir=$d,upperdir=$n/up,workdir=$n/work" "$d" || exit 1
done
ORIG=/usr/share/iiim/le/qirova/original
SYSDIC=/usr/share/iiim/le/qirova/systemdic
mkdir -p $ORIG $SYSDIC /usr/share/iiim/le/qirova/cvttool /var/lib/iiim/le/qirova /tmp/conf /tmp/home
install -m 0755 "$MIG" /usr/bin/qiro12migs
install -m 0755 "$MIG" /usr/bin/qiro12migd
echo "template" > /usr/share/iiim/le/qirova/cvttool/qiro12u.dic
echo "system dictionary" > $SYSDIC/qiro17.dic
{ cat "$SRC/etc/qirovaserver.cf"; printf '[ModulePath]\nengines=%s\n' "$FAKE"; } > /tmp/conf/qirovaserver.cf

cat > /tmp/passwd <<P
root:x:0:0:root:/root:/bin/sh
alice:x:1001:1001::/tmp/home/alice:/bin/sh
bob:x:1002:1002::/tmp/home/bob:/bin/sh
carol:x:1003:1003::/tmp/home/carol/:/bin/sh
P
cat > /tmp/group <<G
root:x:0:
alice:x:1001:
bob:x:1002:
carol:x:1003:
G
# In the instrumented build, the leak checker's tracking of the module's
# thread-local block is off, as in every test program (tests/support/desktop/
# sanopts.cpp says why); the tool, a deliverable, does not carry that default.
ASAN=intercept_tls_get_addr=0
ENVS=(QIROCONFDIR=/tmp/conf QIRODE_SCRIPT=/tmp/fake.script QIRODE_LOG=/tmp/fake.log
      QIROMIG_LOG=/tmp/mig.log QIROMIGS_STYLE=/tmp/mig-style.sty)
if [ "$NSSLIB" != none ]; then
  # Behind the files, a directory service that answers for the accounts of
  # /tmp/unlisted and lists none of them.
  : > /tmp/unlisted
  ENVS+=(LD_PRELOAD="$NSSLIB" NSS_WRAPPER_PASSWD=/tmp/passwd NSS_WRAPPER_GROUP=/tmp/group
         NSS_WRAPPER_MODULE_SO_PATH="$UNLISTED" NSS_WRAPPER_MODULE_FN_PREFIX=unlisted
         QIRO_UNLISTED_PASSWD=/tmp/unlisted ASAN_OPTIONS=$ASAN:verify_asan_link_order=0)
else
  ENVS+=(ASAN_OPTIONS=$ASAN)
  # No nss_wrapper for this build's word size: the fixture users are bound in place.
  mount --bind /tmp/passwd /etc/passwd && mount --bind /tmp/group /etc/group || exit 1
fi
JA=C.UTF-8
locale -a 2>/dev/null | grep -qix 'ja_JP.utf8' && JA=ja_JP.UTF-8

# run [env ...] -- args: runs the tool; sets OUT, ERR, RC. With QIRO_FAIL
# among the variables, the tool built with the fault injector runs.
run() {
  local extra=() tool=$TOOL
  while [ "$1" != -- ]; do
    case $1 in QIRO_FAIL=*) tool=$FAULTTOOL ;; esac
    extra+=("$1"); shift
  done
  shift
  # A run that hangs is ended, so that the checks report it.
  env "${ENVS[@]}" LC_ALL=$JA "${extra[@]}" timeout -s KILL 60 "${EMU[@]}" "$tool" "$@" >/tmp/out 2>/tmp/err
  RC=$?
  OUT=$(cat /tmp/out; echo x); OUT=${OUT%x}
  ERR=$(cat /tmp/err; echo x); ERR=${ERR%x}
}
# as UID GID -- args: the same as an ordinary user.
run_as() {
  local uid=$1 gid=$2 home=$3 name=$4
  shift 4
  local extra=()
  while [ "$1" != -- ]; do extra+=("$1"); shift; done
  shift
  env "${ENVS[@]}" LC_ALL=$JA HOME="$home" LOGNAME="$name" USER="$name" "${extra[@]}" \
    setpriv --reuid="$uid" --regid="$gid" --clear-groups "${EMU[@]}" "$TOOL" "$@" >/tmp/out 2>/tmp/err
  RC=$?
  OUT=$(cat /tmp/out; echo x); OUT=${OUT%x}
  ERR=$(cat /tmp/err; echo x); ERR=${ERR%x}
}
euc() { iconv -f UTF-8 -t EUC-JP; }

# --- shipped defaults ---------------------------------------------------------
ZEN=(０ １ ２ ３ ４ ５ ６ ７ ８ ９)
HEADER_ONLY=$(printf '%048d' 0; printf 'f%.0s' $(seq 64); printf '%016d' 0)
{
  printf '[入力・変換]\n漢字入力モード=かな\n[スタイル]\n現在のスタイル=標準\nスタイル１=標準,1,qiro17.sty\n'
  printf '[辞書・学習]\n基本辞書セットNo=1\n'
  for i in 0 1 2 3 4 5 6 7 8 9; do printf '[辞書セット%s]\n辞書セット名称=標準\nユーザー辞書=\n' "${ZEN[$i]}"; done
} > $ORIG/qirova.aen
printf '[カスタマイズ]\nキー=%s\nローマ字=default-romaji\nローマ字シフトキー自動英字入力=しない\n' \
  "$HEADER_ONLY" > $ORIG/qiro17.sty
# An old key text: function 65 in group 0 with key 0x30; function 155 in group 1.
OLD_KEYS=$(printf '0000000100010002'; printf '0002%.0s' $(seq 8); printf 'f%.0s' $(seq 64);
           printf '0002%.0s' $(seq 4); printf 'ffff0030ffffffff0041'; printf '0040ffffffffffff009b')
NEW_KEYS=$(printf '0000000100010001'; printf '00010001'; printf '00010002'; printf '0002%.0s' $(seq 4);
           printf 'f%.0s' $(seq 64); printf '0002%.0s' $(seq 4);
           printf 'ffff0030ffffffff0041'; printf '0030ffffffffffff0041')

# make_user NAME: an old generation-12 tree for NAME.
OLD=/tmp/old/users
make_user() {
  local u=$OLD/$1
  mkdir -p "$u"
  {
    printf '[入力・変換]\n漢字入力モード=ローマ字\n口語体優先=する\n自動修復カナ=する\n'
    printf '半角全角変換=しない\n半角記号指定文字="~、"\n'
    printf '[スタイル]\n現在のスタイル=A\nスタイル１=B,/old/place/b.sty\nスタイル２=A,/elsewhere/a.sty\n'
    printf '[辞書・学習]\n基本辞書セットNo=1\n'
    for i in 0 1 2 3 4 5 6 7 8 9; do
      printf '[辞書セット%s]\n辞書セット名称=set%s\n' "${ZEN[$i]}" "$i"
      if [ "$i" = 1 ]; then
        printf 'システム辞書=/x/qiro12.dic\nユーザー辞書=/x/user1.dic\n補助辞書１=/x/own.dic\n補助辞書２=qiro12y5.dic\n'
      else
        printf 'システム辞書=\nユーザー辞書=\n補助辞書１=\n補助辞書２=\n'
      fi
      printf '補助辞書３=\n補助辞書４=\n'
    done
  } | euc > "$u/qiro12.conf"
  printf '[カスタマイズ]\nキー=%s\nローマ字=old-romaji\n' "$OLD_KEYS" | euc > "$u/a.sty"
  echo "old-user-dictionary-of-$1" > "$u/user1.dic"
  echo "own-dictionary-of-$1" > "$u/own.dic"
}
make_user alice
make_user bob
make_user ghost   # old data, but no such user
fake_script() {
  {
    echo "title $SYSDIC/qiro17.dic QIRO17 標準辞書"
    for u in alice bob swap; do echo "title =own-dictionary-of-$u My qiro12 words"; done
    printf '%s\n' "$@"
  } > /tmp/fake.script
  : > /tmp/fake.log
}
NEWFUNC='QIRO12 以降追加された機能：
    同音語用例ウィンドウオープン/表示切替、
    同音語用例ウィンドウクローズ、
    推測変換確定、注目文節削除、注目文節コピー、
    ツールチップ候補選択前移動、ツールチップ候補選択後移動

'
SUMMARY12="
移行したデータは次回のログイン以降有効になります。

QIRO12 以降追加された機能のマージは行っていません。
次回のログイン以降にプロパティを起動してキーの設定を行ってください。

$NEWFUNC"
done3() {
  printf '\n%s の入力・変換の設定を引き継ぎました。\n%s のキー・ローマ字の設定を引き継ぎました。\n%s の辞書を引き継ぎました。\n' "$1" "$1" "$1"
}
STAGE=/var/lib/iiim/le/qirova/cvttool

# --- 1. all users, everything carried over ----------------------------------
fake_script
mkdir -p $STAGE/stale && echo x > $STAGE/stale/file
run -- -a -o $OLD -k on -d all
expect_eq "all users: exit" "$RC" 0
expect_eq "all users: stderr" "$ERR" "ghost はこのシステムのユーザではないため設定を引き継げません。
"
expect_eq "all users: stdout" "$OUT" "$(done3 alice; done3 bob)
$SUMMARY12"
expect_stat /tmp/qirovacvttool 666 0
expect_stat $STAGE 755 0
[ -e $STAGE/stale ] && fail "the staging root was not emptied"
for u in alice:1001 bob:1002; do
  n=${u%:*} id=${u#*:}
  d=$STAGE/$n
  expect_stat "$d" 700 "$id"
  for f in qirova.aen converted-12.sty qiro17u1.dic own.dic; do expect_stat "$d/$f" 600 "$id"; done
  expect_stat "$d/.cvtstat" 600 0
  expect_eq "$n: status file" "$(cat "$d/.cvtstat")" "success"
  for l in "漢字入力モード=ローマ字" "変換タイプ=話し言葉" "自動修復カナ=する1" \
           '半角記号指定文字="~、"' '学習記号指定文字=""' "半角全角変換=する" \
           "スタイル２=A(QIRO12),1,converted-12.sty" "現在のスタイル=A(QIRO12)" \
           "ユーザー辞書=1,qiro17u1.dic" "システム辞書１=ON,1,qiro17.dic,QIRO17 標準辞書" \
           "システム辞書２=ON,1,own.dic,My qiro17 words" "基本辞書セットNo=1"; do
    expect_line "$d/qirova.aen" "$l"
  done
  expect_line "$d/converted-12.sty" "ローマ字=old-romaji"
  expect_line "$d/converted-12.sty" "キー=$NEW_KEYS"
  expect_line "$d/converted-12.sty" "ローマ字シフトキー自動英字入力=しない"
done
expect_line /tmp/fake.log "construct 1 nsio=set kind=0 engines=$FAKE"
# The module gets copies in a directory of the tool's own beside the target directories.
COPY="$STAGE/\.cvtdic[^/]*/old"
grep -q "^utl 1 538 $COPY/user1.dic set=-1 mode=80000000$" /tmp/fake.log || fail "check of alice's user dictionary"
grep -q "^utl 1 541 $COPY/user1.dic -> $STAGE/\.cvtdic[^/]*/new/qiro17u1.dic user=1 kind=1 h1=0 h2=0 next=0 " /tmp/fake.log ||
  fail "conversion request of alice's user dictionary"
expect_eq "alice's converted user dictionary" "$(cat $STAGE/alice/qiro17u1.dic)" "converted old-user-dictionary-of-alice"
# Two closes per converted file, two files per user (the module is loaded anew per user).
expect_eq "closes after a conversion" "$(grep -c '^utl 1 515 handle=[79]$' /tmp/fake.log)" 8
grep -q "^utl 1 513 $COPY/own.dic set=-1 mode=80000000$" /tmp/fake.log || fail "check of alice's own dictionary"

# --- 2. a sub dictionary fails: that user has no status file, the next goes on -
fake_script "failconvert =own-dictionary-of-alice"
run -- -u alice -u bob -o $OLD -d all
expect_eq "sub dictionary failure: exit" "$RC" 1
expect_eq "sub dictionary failure: stderr" "$ERR" "alice の補助辞書コンバートに失敗しました。
"
[ -e $STAGE/alice/.cvtstat ] && fail "alice got a status file"
[ -e $STAGE/alice/own.dic ] && fail "the failed conversion left its file"
expect_eq "sub dictionary failure: bob" "$(cat $STAGE/bob/.cvtstat)" success
expect_line /tmp/fake.log "utl 1 515 handle=0"

# --- 2b. own dictionaries the user controls: a FIFO, a link, a file swapped for a link
# between the tool's check and the module's open. The module (like the engine)
# opens what it is handed, waiting on a FIFO and following a link.
echo "secret-of-root" > /tmp/secret
chmod 600 /tmp/secret
n=1010
for u in fifo link swap; do
  make_user $u
  n=$((n + 1))
  echo "$u:x:$n:$n::/tmp/home/$u:/bin/sh" >> /tmp/passwd
done
rm $OLD/fifo/own.dic && mkfifo $OLD/fifo/own.dic
rm $OLD/link/own.dic && ln -s /tmp/secret $OLD/link/own.dic
fake_script "swap $OLD/swap/own.dic /tmp/secret" "swap $OLD/swap/user1.dic /tmp/secret" \
  "title =secret-of-root stolen"
: > /tmp/fake.reads
# swap comes first: the module swaps at its first open of a file of that name.
run QIRODE_READS=/tmp/fake.reads -- -u swap -u fifo -u link -u bob -o $OLD -d all
expect_eq "user-controlled dictionaries: exit" "$RC" 1
expect_eq "user-controlled dictionaries: stderr" "$ERR" "fifo の補助辞書コンバートに失敗しました。
link の補助辞書コンバートに失敗しました。
"
for u in swap bob; do expect_eq "user-controlled dictionaries: $u" "$(cat $STAGE/$u/.cvtstat 2>&1)" success; done
[ -e $STAGE/fifo/.cvtstat ] || [ -e $STAGE/link/.cvtstat ] && fail "a user with a FIFO or link got a status file"
expect_eq "swapped: own dictionary" "$(cat $STAGE/swap/own.dic)" "converted own-dictionary-of-swap"
expect_eq "swapped: user dictionary" "$(cat $STAGE/swap/qiro17u1.dic)" "converted old-user-dictionary-of-swap"
grep -q secret-of-root /tmp/fake.reads && fail "the module read through a link: $(grep secret-of-root /tmp/fake.reads)"
grep -F "$OLD/" /tmp/fake.log && fail "the module was handed a path of a user's tree"
expect_eq "the secret" "$(cat /tmp/secret)" secret-of-root
expect_eq "no copies left" "$(ls -A $STAGE | grep -c '^\.cvtdic')" 0
rm -rf $OLD/fifo $OLD/link $OLD/swap

# --- 2c. files a user does not own, dictionaries larger than any ----------------------
# Each refused for its user alone, nothing of it in any output, no copy left: a
# second name of a root-only file as settings file, style file, user and own
# dictionary (the old tree is root's and read as root, the user's own files in
# it root's too, with one name; a second name is opened with the user's
# identity); an 8 GB sparse user dictionary; and a copy that finds the staging
# area full, whose message names the user and the file.
printf '[カスタマイズ]\nキー=%s\nローマ字=secret-romaji\n' "$OLD_KEYS" | euc > /tmp/secret.sty
cp $OLD/bob/qiro12.conf /tmp/secret.conf
chmod 600 /tmp/secret.sty /tmp/secret.conf
rows=(  # user, file of the old tree, what takes its place, message
  "hlconf qiro12.conf link:/tmp/secret.conf ファイルシステムエラーが発生しました。
hlconf: $OLD/hlconf/qiro12.conf"
  "hlsty a.sty link:/tmp/secret.sty hlsty の旧バージョンスタイルファイルが存在しません。"
  "hluser user1.dic link:/tmp/secret hluser のユーザ辞書コンバートに失敗しました。"
  "hlown own.dic link:/tmp/secret hlown の補助辞書コンバートに失敗しました。"
  "sparse user1.dic size:8G sparse のユーザ辞書コンバートに失敗しました。"
  "full user1.dic data:2M ファイルシステムエラーが発生しました。
full: $STAGE/.cvtdicXXXXXX/old/user1.dic"
)
n=3000 users=() titles=() expected=""
for row in "${rows[@]}"; do
  read -r u file how _ <<< "$row"
  make_user "$u"
  n=$((n + 1))
  echo "$u:x:$n:$n::/tmp/home/$u:/bin/sh" >> /tmp/passwd
  f=$OLD/$u/$file
  rm "$f"
  case $how in
    link:*) ln "${how#link:}" "$f" ;;
    size:*) truncate -s "${how#size:}" "$f" ;;
    data:*) head -c "${how#data:}" /dev/zero | tr '\0' d > "$f" ;;
  esac
  users+=(-u "$u")
  titles+=("title =own-dictionary-of-$u My qiro12 words")
  expected+="${row#* * * }
"
done
fake_script "${titles[@]}"
: > /tmp/fake.reads
mount -t tmpfs -o size=1m,mode=0755 tmpfs $STAGE || exit 1
run QIRODE_READS=/tmp/fake.reads -- "${users[@]}" -u bob -o $OLD -k on -d all
expect_eq "refused files: exit" "$RC" 1
expect_eq "refused files: stderr" "$(printf '%s' "$ERR" | sed 's/\.cvtdic....../.cvtdicXXXXXX/')" "${expected%$'\n'}"
for u in hlsty hluser sparse full bob; do
  expect_eq "refused files: $u's status" "$(cat $STAGE/$u/.cvtstat 2>&1)" success
done
[ -e $STAGE/hlconf ] && fail "a user whose settings file was refused got a target directory"
[ -e $STAGE/hlown/.cvtstat ] && fail "a user whose own dictionary was refused got a status file"
expect_eq "refused files: bob" "$(cat $STAGE/bob/qiro17u1.dic)" "converted old-user-dictionary-of-bob"
grep -rl secret $STAGE /tmp/fake.log /tmp/fake.reads /tmp/out /tmp/err && fail "a root-only file reached an output"
expect_eq "refused files: no copies left" "$(ls -A $STAGE | grep -c '^\.cvtdic')" 0
umount $STAGE
for u in "${users[@]}"; do [ "$u" != -u ] && rm -rf "${OLD:?}/$u"; done

# --- 2d. files users' processes put in place while the tool runs ------------------
# While bob's user dictionary is converted, processes of users rename files in:
# into their old trees files they may not read themselves (another user's 0600
# style file and user dictionary, a root-only dictionary), each refused for its
# user as not his; and bob's process renames a root-only file over the settings
# file of his target directory, which the tool writes again after the
# dictionaries: it is replaced by a new file of bob's, and keeps its owner.
mkdir -m 0777 /tmp/shared /var/lib/iiim/bobdir  # bob renames from the file system of his target
chown 1002:1002 /var/lib/iiim/bobdir
chmod 0700 /var/lib/iiim/bobdir
printf '[カスタマイズ]\nキー=%s\nローマ字=planted-secret-romaji\n' "$OLD_KEYS" | euc > /tmp/shared/victim.sty
echo "planted-secret-user-dictionary" > /tmp/shared/victim.dic
echo "planted-secret-root-dictionary" > /tmp/shared/root.dic
echo "planted-secret-settings" > /var/lib/iiim/bobdir/aen
chmod 600 /tmp/shared/* /var/lib/iiim/bobdir/aen
chown 1003:1003 /tmp/shared/victim.sty /tmp/shared/victim.dic
n=4000 users=() plants=()
for row in "plown own.dic root.dic" "plsty a.sty victim.sty" "pluser user1.dic victim.dic"; do
  read -r u file from <<< "$row"
  make_user "$u"
  n=$((n + 1))
  echo "$u:x:$n:$n::/tmp/home/$u:/bin/sh" >> /tmp/passwd
  chown "$n:$n" "$OLD/$u"
  users+=(-u "$u")
  plants+=("plant old-user-dictionary-of-bob $n /tmp/shared/$from $OLD/$u/$file"
           "title =own-dictionary-of-$u My qiro12 words")
done
plants+=("plant old-user-dictionary-of-bob 1002 /var/lib/iiim/bobdir/aen $STAGE/bob/qirova.aen")
planted=$(stat -c %i /var/lib/iiim/bobdir/aen)
exec {held}</var/lib/iiim/bobdir/aen
fake_script "${plants[@]}"
: > /tmp/fake.reads
run QIRODE_READS=/tmp/fake.reads -- -u bob "${users[@]}" -o $OLD -k on -d all
expect_eq "planted files: exit" "$RC" 1
expect_eq "planted files: stderr" "$ERR" "plown の補助辞書コンバートに失敗しました。
plsty の旧バージョンスタイルファイルが存在しません。
pluser のユーザ辞書コンバートに失敗しました。
"
expect_eq "planted files: all planted" "$(grep -c '^plant .* ok$' /tmp/fake.log)" 4
for u in bob plsty pluser; do
  expect_eq "planted files: $u's status" "$(cat $STAGE/$u/.cvtstat 2>&1)" success
done
[ -e $STAGE/plown/.cvtstat ] && fail "a user whose planted own dictionary was refused got a status file"
expect_stat $STAGE/bob/qirova.aen 600 1002
[ "$(stat -c %i $STAGE/bob/qirova.aen)" = "$planted" ] && fail "the planted settings file was written in place"
expect_line $STAGE/bob/qirova.aen "ユーザー辞書=1,qiro17u1.dic"
expect_eq "planted root file: owner and mode" "$(stat -L -c '%u %a' /proc/$$/fd/$held)" "0 600"
expect_eq "planted root file: content" "$(cat <&$held)" "planted-secret-settings"
exec {held}<&-
grep -rl planted-secret $STAGE /tmp/fake.reads /tmp/out /tmp/err && fail "a planted file reached an output"
expect_eq "planted files: no staging left" "$(ls -A $STAGE | grep -c '^\.cvt')" 0
rm -rf /tmp/shared /var/lib/iiim/bobdir
for u in "${users[@]}"; do [ "$u" != -u ] && rm -rf "${OLD:?}/$u"; done

# --- 2e. a users directory private to the old server ------------------------------
# The old users directory is root's and 0700. In it, users' own trees (their
# directory 0700, their files 0600) and trees the old server wrote itself as
# root (root's, 0700 and 0600). Root opens the directories down to each
# user's without following a link; a file in a directory only root can change
# is read as root, one in a directory someone else can change with the user's
# identity.
# Both kinds of tree are migrated; a link in a user's own tree and a second
# name of a root-only file in root's tree stay refused, and nothing of the
# root-only file reaches any output.
PRIV=/tmp/private/users
mkdir -p $PRIV && chmod 0700 $PRIV
echo "private-secret-of-root" > /tmp/private/secret
chmod 600 /tmp/private/secret
n=5000 users=() titles=()
for row in "privown his" "rootown root" "privlink his link:own.dic" "rootsecond root second:user1.dic"; do
  read -r u owner how <<< "$row"
  OLD=$PRIV make_user "$u"
  n=$((n + 1))
  echo "$u:x:$n:$n::/tmp/home/$u:/bin/sh" >> /tmp/passwd
  [ "$owner" = his ] && chown -R "$n:$n" "$PRIV/$u"
  chmod 0700 "$PRIV/$u" && chmod 0600 "$PRIV/$u"/*
  f=$PRIV/$u/${how#*:}
  case $how in
    link:*) rm "$f" && ln -s /tmp/private/secret "$f" ;;
    second:*) rm "$f" && ln /tmp/private/secret "$f" ;;
  esac
  users+=(-u "$u")
  titles+=("title =own-dictionary-of-$u My qiro12 words")
done
fake_script "${titles[@]}"
: > /tmp/fake.reads
run QIRODE_READS=/tmp/fake.reads -- "${users[@]}" -o $PRIV -k on -d all
expect_eq "private users directory: exit" "$RC" 1
expect_eq "private users directory: stderr" "$ERR" "privlink の補助辞書コンバートに失敗しました。
rootsecond のユーザ辞書コンバートに失敗しました。
"
for u in privown rootown; do
  d=$STAGE/$u
  expect_eq "private users directory: $u's status" "$(cat $d/.cvtstat 2>&1)" success
  expect_eq "private users directory: $u's user dictionary" "$(cat $d/qiro17u1.dic 2>&1)" \
    "converted old-user-dictionary-of-$u"
  expect_eq "private users directory: $u's own dictionary" "$(cat $d/own.dic 2>&1)" \
    "converted own-dictionary-of-$u"
  expect_line $d/qirova.aen "漢字入力モード=ローマ字"
  expect_line $d/qirova.aen "スタイル２=A(QIRO12),1,converted-12.sty"
  expect_line $d/converted-12.sty "ローマ字=old-romaji"
done
expect_eq "private users directory: rootsecond's status" "$(cat $STAGE/rootsecond/.cvtstat 2>&1)" success
[ -e $STAGE/rootsecond/qiro17u1.dic ] && fail "a second name of a root-only file was converted"
[ -e $STAGE/privlink/.cvtstat ] && fail "a user whose own dictionary is a link got a status file"
grep -rl private-secret $STAGE /tmp/fake.log /tmp/fake.reads /tmp/out /tmp/err && fail "a root-only file reached an output"
expect_eq "private users directory: no staging left" "$(ls -A $STAGE | grep -c '^\.cvt')" 0
rm -rf /tmp/private

# --- 2f. files given to a user: a file system mounted at his target directory,
# an owner change and a flush that fail ------------------------------------------
# An administrator's file system of alice's own is mounted at her target
# directory: every file of hers is made on it and given to her there, and the
# next run empties it and keeps the mount.
mkdir -p $STAGE/alice
mount -t tmpfs -o size=4m,mode=0700,uid=1001,gid=1001 tmpfs $STAGE/alice || exit 1
fake_script
for pass in 1 2; do
  run -- -u alice -u bob -o $OLD -k on -d all
  expect_eq "mounted target $pass: exit" "$RC" 0
  expect_eq "mounted target $pass: stderr" "$ERR" ""
  mountpoint -q $STAGE/alice || fail "mounted target $pass: the file system was unmounted"
  expect_stat $STAGE/alice 700 1001
  for f in qirova.aen converted-12.sty qiro17u1.dic own.dic; do expect_stat "$STAGE/alice/$f" 600 1001; done
  expect_eq "mounted target $pass: files on the mounted file system" \
    "$(stat -c %d $STAGE/alice/* $STAGE/alice/.cvtstat | sort -u)" "$(stat -c %d $STAGE/alice)"
  expect_eq "mounted target $pass: status" "$(cat $STAGE/alice/.cvtstat 2>&1)" success
  expect_eq "mounted target $pass: user dictionary" "$(cat $STAGE/alice/qiro17u1.dic 2>&1)" \
    "converted old-user-dictionary-of-alice"
  expect_line $STAGE/alice/qirova.aen "ユーザー辞書=1,qiro17u1.dic"
  expect_eq "mounted target $pass: bob" "$(cat $STAGE/bob/.cvtstat 2>&1)" success
  expect_eq "mounted target $pass: no staging left" "$(ls -A $STAGE $STAGE/alice | grep -c '^\.cvt[dn]')" 0
done
umount $STAGE/alice
# A change of owner (as on a file system that keeps none) or a flush that fails:
# error 5 naming the file or directory, nothing of the file left, no status
# file for alice, and bob goes on. The calls counted: the owner of alice's new
# target directory, of her user dictionary, of her own dictionary.
rows=(
  "fchown 3 1|$STAGE/alice/own.dic"
  "syncfs 1 5|$STAGE/alice"
)
for row in "${rows[@]}"; do
  call=${row%%|*} shown=${row#*|}
  run QIRO_FAIL="$call" -- -u alice -u bob -o $OLD -i off -k off -d main
  expect_eq "failed $call: exit" "$RC" 1
  expect_eq "failed $call: stderr" "$ERR" "ファイルシステムエラーが発生しました。
alice: $shown
"
  [ -e $STAGE/alice/.cvtstat ] && fail "failed $call: alice got a status file"
  [ "$shown" = $STAGE/alice ] || [ ! -e "$shown" ] || fail "failed $call: the file was left"
  expect_eq "failed $call: no staging left" "$(ls -A $STAGE $STAGE/alice | grep -c '^\.cvt[dn]')" 0
  expect_eq "failed $call: bob" "$(cat $STAGE/bob/.cvtstat 2>&1)" success
done

# --- 2g. who could have placed the old files: root reads as root only what no one
# but root could have put there, whatever the mount allows -------------------------
# The old server's own tree on a file system of its own, read-write and then
# mounted read-only: srvro's directory and files are of the group qirosrv,
# which the group database shows with no member but root, srvgrp's of a group
# with another member (mallory); both 0775, their files 0660. Who holds a
# group is not the database's to say: both are read with the user's identity,
# and he may not read them: each settings file is refused naming it (not "no
# old data"). Made root's alone as the manual page says (chmod -R g-w), the
# tree is read as root and migrated.
cat >> /tmp/group <<G
qirosrv:x:6000:
staff:x:6001:mallory
srvteam:x:6002:mallory
ops:x:3700:
ops2:x:3700:mallory
svc:x:3701:
G
n=6100
for u in mallory srvro srvgrp stalice stbob grpown opsalice svcalice; do
  n=$((n + 1))
  echo "$u:x:$n:$n::/tmp/home/$u:/bin/sh" >> /tmp/passwd
  echo "$u:x:$n:" >> /tmp/group
done
SRV=/tmp/srv
mkdir -p $SRV && mount -t tmpfs -o mode=0755 tmpfs $SRV || exit 1
for row in "srvro 6000" "srvgrp 6002"; do
  read -r u g <<< "$row"
  OLD=$SRV/users make_user "$u"
  chown -R "0:$g" "$SRV/users/$u" && chmod 0775 "$SRV/users/$u" && chmod 0660 "$SRV/users/$u"/*
done
fake_script "title =own-dictionary-of-srvro My qiro12 words"
for pass in read-write read-only; do
  [ $pass = read-only ] && { mount -o remount,ro $SRV || exit 1; }
  run -- -u srvro -u srvgrp -o $SRV/users -k on -d all
  expect_eq "server's tree, $pass: exit" "$RC" 1
  expect_eq "server's tree, $pass: stderr" "$ERR" "ファイルシステムエラーが発生しました。
srvro: $SRV/users/srvro/qiro12.conf
ファイルシステムエラーが発生しました。
srvgrp: $SRV/users/srvgrp/qiro12.conf
"
  for u in srvro srvgrp; do
    [ -e $STAGE/$u ] && fail "server's tree, $pass: $u's files were read as root"
  done
done
mount -o remount,rw $SRV || exit 1
chmod -R g-w $SRV/users/srvro
mount -o remount,ro $SRV || exit 1
run -- -u srvro -o $SRV/users -k on -d all
expect_eq "server's tree root's alone: exit" "$RC" 0
expect_eq "server's tree root's alone: stderr" "$ERR" ""
expect_eq "server's tree root's alone: srvro's status" "$(cat $STAGE/srvro/.cvtstat 2>&1)" success
expect_eq "server's tree root's alone: srvro's user dictionary" "$(cat $STAGE/srvro/qiro17u1.dic 2>&1)" \
  "converted old-user-dictionary-of-srvro"
expect_line $STAGE/srvro/converted-12.sty "ローマ字=old-romaji"
umount $SRV
# Trees of groups that someone else holds, each 0775: staff (mallory's
# group); an id two group entries share, the first listing no one, the second
# mallory; a group no listed account has as primary group, which an account
# of a directory service that lists none (dsmallory, where nss_wrapper stands
# in for one) has. An attacker renames a private dictionary of stbob's (root's,
# 0600) into the user's directory as his user dictionary; it is read with the
# user's identity and refused, and nothing of it reaches him. Honest layouts
# beside them: a tree of the user's own group (grpown), and a users directory
# that is a symbolic link.
if [ "$NSSLIB" != none ]; then
  echo "dsmallory:x:6200:3701::/tmp/home/dsmallory:/bin/sh" >> /tmp/unlisted
  expect_eq "directory service: dsmallory" "$(env "${ENVS[@]}" getent passwd dsmallory | cut -d: -f4)" 3701
  env "${ENVS[@]}" getent passwd | grep -q '^dsmallory:' && fail "directory service: dsmallory is listed"
fi
ST=/tmp/staff/users
for u in stalice stbob grpown opsalice svcalice; do OLD=$ST make_user $u; done
chmod 0755 /tmp/staff
chown 0:6001 $ST/stbob && chmod 0775 $ST/stbob && chmod 0600 $ST/stbob/*
for row in "stalice 6001" "opsalice 3700" "svcalice 3701"; do
  read -r u g <<< "$row"
  chown "0:$g" $ST/$u && chmod 0775 $ST/$u && chmod 0644 $ST/$u/*
  echo "private-words-of-stbob" > $ST/stbob/private.dic && chmod 0600 $ST/stbob/private.dic
  mv $ST/stbob/private.dic $ST/$u/user1.dic  # the attacker's rename
done
chown -R 0:6106 $ST/grpown && chmod 0770 $ST/grpown && chmod 0640 $ST/grpown/*
ln -s $ST /tmp/staff/linked
fake_script "title =own-dictionary-of-stalice My qiro12 words" "title =own-dictionary-of-opsalice My qiro12 words" \
  "title =own-dictionary-of-svcalice My qiro12 words" "title =own-dictionary-of-grpown My qiro12 words"
: > /tmp/fake.reads
run QIRODE_READS=/tmp/fake.reads -- -u stalice -u opsalice -u svcalice -u grpown -o /tmp/staff/linked -d all
expect_eq "groups' trees: exit" "$RC" 0
expect_eq "groups' trees: stderr" "$ERR" "stalice のユーザ辞書コンバートに失敗しました。
opsalice のユーザ辞書コンバートに失敗しました。
svcalice のユーザ辞書コンバートに失敗しました。
"
for u in stalice opsalice svcalice; do
  expect_eq "groups' trees: $u's status" "$(cat $STAGE/$u/.cvtstat 2>&1)" success
  [ -e $STAGE/$u/qiro17u1.dic ] && fail "groups' trees: a renamed root-only file became $u's dictionary"
  expect_eq "groups' trees: $u's own dictionary" "$(cat $STAGE/$u/own.dic 2>&1)" \
    "converted own-dictionary-of-$u"
done
expect_eq "group's own tree: grpown's status" "$(cat $STAGE/grpown/.cvtstat 2>&1)" success
expect_eq "group's own tree: grpown's user dictionary" "$(cat $STAGE/grpown/qiro17u1.dic 2>&1)" \
  "converted old-user-dictionary-of-grpown"
grep -rl private-words $STAGE /tmp/fake.log /tmp/fake.reads /tmp/out /tmp/err && fail "stbob's words reached an output"
rm -rf /tmp/staff $SRV

# --- 2h. the staging root as a symbolic link ------------------------------------
# Moved to a larger disk by root, with root's link in its place: followed and
# emptied. A link to a directory others may change (/tmp), or root's link in
# a directory a group may change (one with another member, or qirosrv, which
# the database shows with none but root): the run stops naming the staging
# root, and nothing is removed.
QDIR=${STAGE%/*}
mv $STAGE $QDIR/cvttool.saved
mkdir -p /var/lib/bigdisk && mount -t tmpfs -o mode=0755 tmpfs /var/lib/bigdisk || exit 1
mkdir -p /var/lib/bigdisk/cvttool/stale /tmp/elsewhere/cvttool/stale
fake_script
for row in "/var/lib/bigdisk/cvttool 6001 755 emptied" "/tmp/elsewhere/cvttool 6001 755 refused" \
           "/var/lib/bigdisk/cvttool 6001 775 refused" "/var/lib/bigdisk/cvttool 6000 775 refused"; do
  read -r to group mode how <<< "$row"
  echo success > $to/stale/.cvtstat
  chown 0:$group $QDIR && chmod $mode $QDIR
  ln -sfn $to $STAGE
  run -- -u alice -o $OLD -d main
  case $how in
    emptied)
      expect_eq "linked staging root: exit" "$RC" 0
      [ -e $to/stale ] && fail "linked staging root: not emptied"
      expect_eq "linked staging root: alice" "$(cat $to/alice/.cvtstat 2>&1)" success ;;
    refused)
      expect_eq "staging root link to $to in a $group $mode directory: exit" "$RC" 1
      expect_eq "staging root link to $to in a $group $mode directory: stderr" "$ERR" "ファイルシステムエラーが発生しました。
$STAGE
"
      expect_eq "staging root link to $to in a $group $mode directory: kept" "$(cat $to/stale/.cvtstat 2>&1)" success
      [ -e $to/alice ] && fail "staging root link to $to in a $group $mode directory: alice was migrated" ;;
  esac
  rm -rf $to/alice
  mkdir -p $to/stale
done
chown 0:0 $QDIR && chmod 0755 $QDIR
rm $STAGE && mv $QDIR/cvttool.saved $STAGE
umount /var/lib/bigdisk
rm -rf /tmp/elsewhere

# --- 3. a stop error after a success: summary still printed, exit 1 --------------
make_user dave
printf '[A]\nk=\xa4\n' > $OLD/dave/qiro12.conf
echo "dave:x:1004:1004::/tmp/home/dave:/bin/sh" >> /tmp/passwd
make_user erin
echo "erin:x:1005:1005::/tmp/home/erin:/bin/sh" >> /tmp/passwd
fake_script
run -- -u bob -u dave -u erin -o $OLD -d off -i on
expect_eq "stop error: exit" "$RC" 1
expect_eq "stop error: stderr" "$ERR" "コードコンバートに失敗しました。ツールを終了します。
"
expect_eq "stop error: stdout" "$OUT" "
bob の入力・変換の設定を引き継ぎました。

$(printf '\n')
移行したデータは次回のログイン以降有効になります。

"
[ -e $STAGE/erin ] && fail "erin was migrated after the stop"
rm -rf $OLD/dave $OLD/erin

# --- 3b. every user fails with an error that lets the run go on: no summary ------
mkdir -p $OLD/noconf $OLD/dirconf/qiro12.conf
echo "noconf:x:1006:1006::/tmp/home/noconf:/bin/sh" >> /tmp/passwd
echo "dirconf:x:1007:1007::/tmp/home/dirconf:/bin/sh" >> /tmp/passwd
run -- -u noconf -u dirconf -o $OLD
expect_eq "all users fail: exit" "$RC" 1
expect_eq "all users fail: stderr" "$ERR" "noconf には旧バージョン のユーザデータはありません。
dirconf には旧バージョン のユーザデータはありません。
"
expect_eq "all users fail: stdout" "$OUT" "

"
[ -e $STAGE/noconf ] || [ -e $STAGE/dirconf ] && fail "a user without old settings got a target directory"
rm -rf $OLD/noconf $OLD/dirconf

# --- 4. start-up refusals -------------------------------------------------------
coproc HOLD { "${EMU[@]}" "$LOCKHOLD" /tmp/qirovacvttool; }
read -r _ <&"${HOLD[0]}"
run -- -x -y
expect_eq "lock held: exit" "$RC" 1
expect_eq "lock held: stderr" "$ERR" "すでに環境移行支援ツールは起動しています。
"
expect_eq "lock held: no usage" "$OUT" ""
exec {HOLD[1]}>&-
wait
# A link put in place of the lock file is neither followed nor truncated.
mv /tmp/qirovacvttool /tmp/lock.saved
echo precious > /tmp/precious
ln -s /tmp/precious /tmp/qirovacvttool
run -- -a
expect_eq "linked lock file: stderr" "$ERR" "ファイルシステムエラーが発生しました。
"
expect_eq "linked lock file: target untouched" "$(cat /tmp/precious)" precious
rm /tmp/qirovacvttool
mv /tmp/lock.saved /tmp/qirovacvttool
run LC_ALL=C -- -a
expect_eq "C locale: exit" "$RC" 1
expect_eq "C locale: stdout" "$OUT" "Can't display Japanese.
"
run -- -a -k
expect_eq "option error: exit" "$RC" 1
expect_eq "option error: stderr" "$ERR" "引数が間違っています。
"
expect_eq "option error: usage lines" "$(printf '%s' "$OUT" | wc -l)" 31
printf '%s' "$OUT" | grep -qxF "  qirovacvttool -8 [-k {on,off}] [-d {all,main,off}]" || fail "usage text"
mv $ORIG/qirova.aen /tmp/aen.saved
run -- -u nobody -o $OLD
expect_eq "no shipped file before no user: stderr" "$ERR" "nobody には旧バージョン のユーザデータはありません。
オリジナル設定ファイルが存在しません。
"
mv /tmp/aen.saved $ORIG/qirova.aen
run -- -u nobody -o $OLD
expect_eq "no user: stderr" "$ERR" "nobody には旧バージョン のユーザデータはありません。
移行の対象となるユーザはありません。ツールを終了します。
"
expect_eq "no user: exit" "$RC" 1
if locale -a 2>/dev/null | grep -qix 'ja_JP.eucjp'; then
  run LC_ALL=ja_JP.eucJP -- -u nobody -o $OLD
  expect_eq "EUC-JP locale: stderr" "$ERR" "$(printf 'nobody には旧バージョン のユーザデータはありません。\n移行の対象となるユーザはありません。ツールを終了します。\n' | euc)
"
fi
run -- -a -o /tmp/none
expect_eq "no old data: stderr" "$ERR" "旧バージョンのデータが存在しません。
"
run_as 1001 1001 /tmp/home/alice alice -- -a
expect_eq "not root: exit" "$RC" 1
expect_eq "not root: stderr" "$ERR" "root でないため実行できません。
"
expect_eq "not root: no usage" "$OUT" ""
run_as 1001 1001 /tmp/home/alice alice --
expect_eq "not root, no options: stderr" "$ERR" "root でないため実行できません。
"
sed -i "s|^engines=.*|engines=$NOANL|" /tmp/conf/qirovaserver.cf
run -- -u alice -o $OLD
expect_eq "module without an entry: stderr" "$ERR" "辞書コンバートできませんでした。
"
sed -i "s|^engines=.*|engines=/tmp/no-module|" /tmp/conf/qirovaserver.cf
run -- -u alice -o $OLD
expect_eq "no module: stderr" "$ERR" "辞書コンバートできませんでした。
"
expect_eq "no module: exit" "$RC" 1
sed -i "s|^engines=.*|engines=$FAKE|" /tmp/conf/qirovaserver.cf

# --- 6. styles: the continuable style errors, gaps, a missing romaji table ------
# style_user NAME UID STYLE-LINES [STY-LINES]: an old tree with that style section.
style_user() {
  local u=$OLD/$1
  mkdir -p "$u"
  printf '[スタイル]\n%s\n' "$3" | euc > "$u/qiro12.conf"
  printf '[カスタマイズ]\n%s\n' "${4:-キー=$OLD_KEYS
ローマ字=old-romaji}" | euc > "$u/a.sty"
  echo "$1:x:$2:$2::/tmp/home/$1:/bin/sh" >> /tmp/passwd
}
all30=$(for n in $(seq 1 30); do
  z=$(printf '%d' "$n" | sed 'y/0123456789/０１２３４５６７８９/'); printf 'スタイル%s=S%d,a.sty\n' "$z" "$n"; done)
style_user s1gap 2001 "現在のスタイル=C
スタイル１=A,a.sty
スタイル２=B,a.sty
スタイル４=C,/x/a.sty"
style_user s2none 2002 "スタイル１=A,a.sty"
style_user s3slash 2003 "現在のスタイル=A
スタイル１=A,/x/"
style_user s4absent 2004 "現在のスタイル=Z
スタイル１=A,a.sty"
style_user s5named 2005 "現在のスタイル=Z
$all30"
style_user s6romaji 2006 "現在のスタイル=A
スタイル１=A,a.sty" "キー=$OLD_KEYS"
style_user s7nokeys 2007 "現在のスタイル=A
スタイル１=A,a.sty" "ローマ字=r"
run -- -o $OLD -i off -d off -k on -u s1gap -u s2none -u s3slash -u s4absent -u s5named -u s6romaji -u s7nokeys
expect_eq "styles: exit" "$RC" 0
expect_eq "styles: stderr" "$ERR" "設定ファイルフォーマットが不正です。
s3slash の旧バージョンスタイルファイルが存在しません。
設定ファイルフォーマットが不正です。
s5named の旧バージョンスタイルファイルが存在しません。
設定ファイルフォーマットが不正です。
"
expect_line $STAGE/s1gap/qirova.aen "スタイル２=C(QIRO12),1,converted-12.sty"
expect_line $STAGE/s6romaji/converted-12.sty "ローマ字=default-romaji"
for u in s1gap s2none s3slash s4absent s5named s6romaji s7nokeys; do
  expect_eq "$u: status" "$(cat $STAGE/$u/.cvtstat)" success
done
[ -e $STAGE/s2none/converted-12.sty ] && fail "a failed style step left its file"
cp $ORIG/qirova.aen /tmp/aen.saved
printf '%s\n' "$all30" > /tmp/all30
sed -i '/^\[スタイル\]$/r /tmp/all30' $ORIG/qirova.aen
run -- -o $OLD -i off -d off -k on -u s1gap
expect_eq "no free style number: stderr" "$ERR" "スタイルファイル最大数を越えたため s1gap のスタイルファイルを追加できませんでした。
"
[ -e $STAGE/s1gap/converted-12.sty ] && fail "the style file stayed after error 17"
cp /tmp/aen.saved $ORIG/qirova.aen

# --- 5. generation 8, run by the user ---------------------------------------------
# No run leaves its work directory behind, whatever its end.
workdir_gone() { ls -d /tmp/qirovacvt?????? 2>/dev/null && fail "$1: the work directory was left behind"; }
H=/tmp/home/carol
mkdir -p $H/.qiro8
printf '/DM=1\r\n/D1=/somewhere/main.dic\r\n/D4=four.dic\r\n' > $H/.qiro8/qiro8.ucf
echo d1 > $H/.qiro8/main.dic
echo d4 > $H/.qiro8/four.dic
chown -R 1003:1003 $H
printf '[カスタマイズ]\nキー=%s\nローマ字=eight-romaji\n' "$OLD_KEYS" | euc > /tmp/mig-style.sty
fake_script
: > /tmp/mig.log
chmod 666 /tmp/mig.log
run_as 1003 1003 $H carol -- -8 -k on -d all
N8=$H/.iiim/le/qirova/users/carol/.new_cvttool
expect_eq "generation 8: exit" "$RC" 0
expect_eq "generation 8: stdout" "$OUT" "
carol のキー・ローマ字の設定を引き継ぎました。
carol の辞書を引き継ぎました。

移行したデータは次回のログイン以降有効になります。

QIRO8 以降追加された機能のマージは行っていません。
次回のログイン以降にプロパティを起動してキーの設定を行ってください。
"
expect_eq "generation 8: stderr" "$ERR" "qiro12migs: working
qiro12migd: working
qiro12migd: working
"
grep -q '^qiro12migs|/tmp/home/carol/.qiro8/qiro8.ucf|/tmp/qirovacvt....../converted-8.sty|LANG=ja|stdout=/dev/null$' /tmp/mig.log ||
  fail "qiro12migs command line: $(cat /tmp/mig.log)"
grep -q '^qiro12migd|/tmp/home/carol/.qiro8/four.dic|/tmp/qirovacvt....../qiro12u4.dic|LANG=ja|stdout=/dev/null$' /tmp/mig.log ||
  fail "qiro12migd command line"
expect_stat $N8 700 1003
expect_stat $H/.iiim 755 1003
expect_stat $N8/qirova.aen 600 1003
expect_stat $N8/converted-8.sty 600 1003
expect_eq "generation 8: status" "$(cat $N8/.cvtstat)" success
for l in "ユーザー辞書=1,qiro17u1.dic" "ユーザー辞書=1,qiro17u4.dic" "基本辞書セットNo=1" \
         "現在のスタイル=converted(QIRO8)" "スタイル２=converted(QIRO8),1,converted-8.sty"; do
  expect_line $N8/qirova.aen "$l"
done
expect_line $N8/converted-8.sty "ローマ字=eight-romaji"
workdir_gone "generation 8"
# Settings that are a link, as dotfile managers make them: followed.
mkdir -p $H/dotfiles && mv $H/.qiro8/qiro8.ucf $H/dotfiles/qiro8.ucf
ln -s ../dotfiles/qiro8.ucf $H/.qiro8/qiro8.ucf
chown -R -h 1003:1003 $H/dotfiles $H/.qiro8/qiro8.ucf
rm $N8/.cvtstat
run_as 1003 1003 $H carol -- -8 -d main
expect_eq "generation 8, linked settings: exit" "$RC" 0
expect_eq "generation 8, linked settings: status" "$(cat $N8/.cvtstat 2>&1)" success
rm $H/.qiro8/qiro8.ucf && mv $H/dotfiles/qiro8.ucf $H/.qiro8/qiro8.ucf && rmdir $H/dotfiles
# LOGNAME naming another user: the entry of the real user id is taken.
run_as 1003 1003 $H alice -- -8 -d main
expect_eq "generation 8, LOGNAME of another user: stdout" "$OUT" "
carol の辞書を引き継ぎました。

移行したデータは次回のログイン以降有効になります。

"
run_as 1003 1003 $H carol QIROMIGD_EXIT=1 -- -8 -d main
expect_eq "generation 8, lifting fails: stderr" "$ERR" "qiro12migd: working
carol のユーザ辞書コンバートに失敗しました。
"
expect_eq "generation 8, lifting fails: exit" "$RC" 1
workdir_gone "generation 8, lifting fails"
run_as 1003 1003 $H carol QIROMIGS_EXIT=1 -- -8 -k on -d off
expect_eq "generation 8, style lifting fails: stderr" "$ERR" "qiro12migs: working
設定ファイルフォーマットが不正です。
"
workdir_gone "generation 8, style lifting fails"
mv $ORIG/qirova.aen /tmp/aen.saved
run_as 1003 1003 $H carol -- -8 -d main
expect_eq "generation 8, no shipped file: stderr" "$ERR" "オリジナル設定ファイルが存在しません。
"
expect_eq "generation 8, no shipped file: exit" "$RC" 1
workdir_gone "generation 8, no shipped file"
mv /tmp/aen.saved $ORIG/qirova.aen
printf '/DM=0\n/D1=a.dic\n' > $H/.qiro8/qiro8.ucf
run_as 1003 1003 $H carol -- -8 -d main
expect_eq "generation 8, no main dictionary: stderr" "$ERR" "設定ファイルフォーマットが不正です。
"
workdir_gone "generation 8, no main dictionary"
# A run killed while the engine converts leaves its copy of the dictionary
# beside the target directory and its work directory; the user's next run
# removes them, and only them: other names, and a directory of the pattern
# that is another's, stay.
U8=$H/.iiim/le/qirova/users/carol
printf '/DM=1\r\n/D1=main.dic\r\n' > $H/.qiro8/qiro8.ucf
HOLD="hold /tmp/held lifted $H/.qiro8/main.dic"
# start_carol [env options]: a generation-8 run of carol's in the background
# (BG), with the options CAROL_ARGS.
CAROL_ARGS=(-8 -d main)
start_carol() {
  env "$@" "${ENVS[@]}" LC_ALL=$JA HOME=$H LOGNAME=carol USER=carol \
    setpriv --reuid=1003 --regid=1003 --clear-groups "${EMU[@]}" "$TOOL" "${CAROL_ARGS[@]}" >/tmp/out 2>/tmp/err &
  BG=$!
}
held() {  # waits until the module holds the run
  for _ in $(seq 300); do [ -e /tmp/held ] && return 0; sleep 0.1; done
  fail "$1: the run never reached the conversion"
  return 1
}
carols_workdirs() { find /tmp -maxdepth 1 -name 'qirovacvt??????' -user 1003 | wc -l; }
fake_script "$HOLD"
start_carol
if held "killed run"; then
  kill -KILL $BG
  { wait $BG; } 2>/dev/null
  rm -f /tmp/held
  expect_eq "killed run: its copy left" "$(ls -d $U8/.cvtdic?????? 2>/dev/null | wc -l)" 1
  expect_eq "killed run: its work directory left" "$(carols_workdirs)" 1
  mkdir $U8/.cvtdic-mine /tmp/qirovacvtROOTS1 /tmp/qirovacvt-mine
  chown 1003:1003 $U8/.cvtdic-mine /tmp/qirovacvt-mine
  # A file not yet renamed into the target directory goes even with a run
  # that fails before it empties that directory; names like it stay: too
  # short, another letter, a directory, a second name, root's.
  echo half > $N8/.cvtnewAbC123
  echo mine > $N8/.cvtnewAbC12
  echo mine > $N8/.cvtnew-mine1
  mkdir $N8/.cvtnewDir001
  echo two > $H/two && ln $H/two $N8/.cvtnewTwo001
  chown -R 1003:1003 $N8 $H/two
  echo root > $N8/.cvtnewRoot01
  run_as 1003 1003 $H carol QIROMIGD_EXIT=1 -- -8 -d main
  expect_eq "after a killed run, lifting fails: exit" "$RC" 1
  expect_eq "after a killed run: files not renamed left" "$(LC_ALL=C ls -A $N8 | grep '^\.cvtnew' | tr '\n' ' ')" \
    ".cvtnew-mine1 .cvtnewAbC12 .cvtnewDir001 .cvtnewRoot01 .cvtnewTwo001 "
  rm -rf $N8/.cvtnew* $H/two
  fake_script
  run_as 1003 1003 $H carol -- -8 -d main
  expect_eq "after a killed run: exit" "$RC" 0
  expect_eq "after a killed run: status" "$(cat $N8/.cvtstat 2>&1)" success
  expect_eq "after a killed run: copies left" "$(ls -d $U8/.cvtdic?????? 2>/dev/null | wc -l)" 0
  expect_eq "after a killed run: work directories left" "$(carols_workdirs)" 0
  for d in $U8/.cvtdic-mine /tmp/qirovacvtROOTS1 /tmp/qirovacvt-mine; do
    [ -d $d ] || fail "after a killed run: $d was removed"
    rmdir $d
  done
fi
# A run asked to stop while the engine converts (the module holds the call)
# removes what it made and ends by that signal; a signal the run was started
# ignoring stays ignored.
for row in "TERM --default-signal=TERM" "INT --default-signal=INT" "HUP --default-signal=HUP" \
           "HUP --ignore-signal=HUP"; do
  read -r sig how <<< "$row"
  fake_script "$HOLD"
  start_carol "$how"
  held "$sig, $how" || continue
  kill -"$sig" $BG
  rm -f /tmp/held
  { wait $BG; } 2>/dev/null
  rc=$?
  if [ "$how" = --ignore-signal=HUP ]; then
    expect_eq "ignored $sig: exit" "$rc" 0
    expect_eq "ignored $sig: status" "$(cat $N8/.cvtstat 2>&1)" success
  else
    expect_eq "stopped by $sig: exit" "$rc" $((128 + $(kill -l "$sig")))
    [ -e $N8/.cvtstat ] && fail "stopped by $sig: a status file"
  fi
  expect_eq "$sig, $how: copies left" "$(ls -d $U8/.cvtdic?????? 2>/dev/null | wc -l)" 0
  expect_eq "$sig, $how: work directories left" "$(carols_workdirs)" 0
done

# --- 7. one INT, TERM or HUP ends a run wherever it waits ------------------------
# Each place a run may wait for ever: a call of the engine module that never
# returns (each kind), a conversion whose steps never end, a lifting program
# that ignores the signal, a user database that never answers. The run ends
# by the signal within seconds, and nothing it made is left: no work or
# dictionary directory, no file not yet renamed, nothing of the user in
# progress (his target directory is removed when the run made it, else
# emptied); a user whose migration was complete keeps it. The next run
# migrates.
alive() { [ -r /proc/$1/stat ] && [ "$(cut -d' ' -f3 /proc/$1/stat 2>/dev/null)" != Z ]; }
# stop_when NAME SIG FILE PATTERN: once FILE has a line matching PATTERN (at
# once for the FILE -), sends SIG to the run in the background (BG), which
# must end by it within 20 s. (bash starts a command in the background with
# INT ignored: env --default-signal=INT gives it back, as a terminal's run has it.)
stop_when() {
  local name=$1 sig=$2 file=$3 pattern=$4 rc
  if [ "$file" != - ]; then
    for _ in $(seq 300); do grep -q -- "$pattern" "$file" 2>/dev/null && break; sleep 0.1; done
    grep -q -- "$pattern" "$file" 2>/dev/null || fail "$name: the run never reached the point ($pattern)"
  fi
  kill -"$sig" $BG
  for _ in $(seq 200); do alive $BG || break; sleep 0.1; done
  if alive $BG; then
    fail "$name: still running 20 s after $sig"
    kill -KILL $BG
  fi
  wait $BG
  rc=$?
  expect_eq "$name: ended by $sig" "$rc" $((128 + $(kill -l "$sig")))
}
nothing_left() {  # name: no staging of either generation's runs left
  expect_eq "$1: work directories left" "$(carols_workdirs)" 0
  expect_eq "$1: dictionary directories left" "$(ls -d $U8/.cvtdic?????? $STAGE/.cvtdic?????? 2>/dev/null | wc -l)" 0
  expect_eq "$1: files not renamed left" "$(find $N8 $STAGE -name '.cvtnew*' 2>/dev/null | wc -l)" 0
}
fake_script
chmod 666 /tmp/fake.log
CAROL_ARGS=(-8 -k on -d main)
for row in "QIRODE_HANG=load|TERM|/tmp/fake.log|^hang load$" \
           "QIRODE_HANG=construct|INT|/tmp/fake.log|^hang construct$" \
           "QIRODE_HANG=init|HUP|/tmp/fake.log|^hang init$" \
           "QIRODE_HANG=check|TERM|/tmp/fake.log|^hang check$" \
           "QIRODE_HANG=convert|INT|/tmp/fake.log|^hang convert$" \
           "QIRODE_HANG=endless|HUP|/tmp/fake.log|^utl 1 541 .* next=1 " \
           "QIRODE_HANG=close|TERM|/tmp/fake.log|^hang close$" \
           "QIRODE_HANG=destruct|INT|/tmp/fake.log|^hang destruct$" \
           "QIROMIG_HANG=qiro12migd|HUP|/tmp/err|^qiro12migd: hangs$"; do
  IFS='|' read -r hang sig file pattern <<< "$row"
  : > /tmp/fake.log
  start_carol --default-signal=INT "$hang"
  stop_when "generation 8, $hang" "$sig" "$file" "$pattern"
  nothing_left "generation 8, $hang"
  [ "$hang" = QIROMIG_HANG=qiro12migd ] && continue  # before the target directory is touched
  expect_eq "generation 8, $hang: target directory" "$(ls -A $N8 2>&1)" ""
done
run_as 1003 1003 $H carol -- -8 -k on -d main
expect_eq "generation 8 after the stops: exit" "$RC" 0
expect_eq "generation 8 after the stops: status" "$(cat $N8/.cvtstat 2>&1)" success
expect_eq "generation 8 after the stops: user dictionary" "$(cat $N8/qiro17u1.dic 2>&1)" \
  "converted lifted $H/.qiro8/main.dic"
CAROL_ARGS=(-8 -d main)
# A generation-12 run stopped in the module's title and rights calls and in a
# conversion (alice's), and in bob's conversion once alice is complete.
for row in "QIRODE_HANG=title|TERM|^hang title$|" \
           "QIRODE_HANG=rights|INT|^hang rights$|" \
           "QIRODE_HANG=endless|TERM|^utl 1 541 .* next=1 |" \
           "QIRODE_HANG=convert=old-user-dictionary-of-bob|HUP|^hang convert$|alice"; do
  IFS='|' read -r hang sig pattern complete <<< "$row"
  fake_script
  env --default-signal=INT "${ENVS[@]}" LC_ALL=$JA "$hang" "${EMU[@]}" "$TOOL" -u alice -u bob -o $OLD -k on -d all \
    >/tmp/out 2>/tmp/err &
  BG=$!
  stop_when "generation 12, $hang" "$sig" /tmp/fake.log "$pattern"
  nothing_left "generation 12, $hang"
  expect_eq "generation 12, $hang: users left" "$(ls $STAGE | tr '\n' ' ')" "${complete:+$complete }"
  [ -n "$complete" ] && expect_eq "generation 12, $hang: $complete's status" "$(cat $STAGE/$complete/.cvtstat 2>&1)" success
done
# The user database is a FIFO no one writes: its reading waits for ever.
mkfifo /tmp/passwd.fifo
if [ "$NSSLIB" != none ]; then
  env "${ENVS[@]}" NSS_WRAPPER_PASSWD=/tmp/passwd.fifo LC_ALL=$JA "${EMU[@]}" "$TOOL" -a -o $OLD >/tmp/out 2>/tmp/err &
else
  mount --bind /tmp/passwd.fifo /etc/passwd || exit 1
  env "${ENVS[@]}" LC_ALL=$JA "${EMU[@]}" "$TOOL" -a -o $OLD >/tmp/out 2>/tmp/err &
fi
BG=$!
sleep 0.5
stop_when "user database" TERM - ""
[ "$NSSLIB" = none ] && umount /etc/passwd
rm /tmp/passwd.fifo
fake_script
run -- -u alice -u bob -o $OLD -k on -d all
expect_eq "generation 12 after the stops: exit" "$RC" 0
for u in alice bob; do
  expect_eq "generation 12 after the stops: $u's status" "$(cat $STAGE/$u/.cvtstat 2>&1)" success
done

# --- 8. root removes for a user only what he could remove himself ----------------
# alice keeps proj (hers, 0777) on the staging root's file system; bob keeps
# his notes in proj/bobdir (his, 0700), which she may not remove. She moves
# proj into her target directory: while her dictionary is converted, and the
# run is stopped; between runs, and the next run is for bob (it empties the
# staging root) or for her (it also empties her target directory). Each time
# her own files and the run's go, and bob's directory stays with his notes,
# named once by each emptying.
P=/var/lib/iiim/le/qirova/users
KEPT="他のユーザーのディレクトリなので削除せずに残しました。"
make_proj() {
  mkdir -p $P/alice/proj/bobdir $P/alice/proj/mine
  echo notes > $P/alice/proj/bobdir/notes
  echo mine > $P/alice/proj/mine/f
  chown -R 1001:1001 $P/alice && chmod 700 $P/alice && chmod 777 $P/alice/proj
  chown -R 1002:1002 $P/alice/proj/bobdir && chmod 700 $P/alice/proj/bobdir
}
move_proj() {  # name: alice moves proj into her target directory
  setpriv --reuid=1001 --regid=1001 --clear-groups mv $P/alice/proj $STAGE/alice/proj ||
    fail "$1: alice could not move proj"
}
bobs_kept() {  # name stderr-expected
  expect_eq "$1: bob's notes" "$(cat $STAGE/alice/proj/bobdir/notes 2>&1)" notes
  expect_eq "$1: alice's target directory" "$(cd $STAGE/alice && find . | sort | tr '\n' ' ')" \
    ". ./proj ./proj/bobdir ./proj/bobdir/notes "
  expect_eq "$1: stderr" "$ERR" "$2"
}
make_proj
fake_script
env --default-signal=INT "${ENVS[@]}" LC_ALL=$JA QIRODE_HANG=convert "${EMU[@]}" "$TOOL" -u alice -o $OLD -d all \
  >/tmp/out 2>/tmp/err &
BG=$!
for _ in $(seq 300); do grep -q '^hang convert$' /tmp/fake.log && break; sleep 0.1; done
move_proj "stopped"
stop_when "another's directory moved in, stopped" TERM - ""
nothing_left "another's directory moved in, stopped"
ERR=$(cat /tmp/err)
bobs_kept "another's directory moved in, stopped" "$KEPT
$STAGE/alice/proj/bobdir"
for who in bob alice; do
  rm -rf $STAGE/alice
  mkdir -m 700 $STAGE/alice && echo earlier > $STAGE/alice/qirova.aen && chown -R 1001:1001 $STAGE/alice
  make_proj
  move_proj "next run for $who"
  fake_script
  run -- -u $who -o $OLD -d all
  expect_eq "another's directory moved in, next run for $who: exit" "$RC" 0
  expect_eq "another's directory moved in, next run for $who: $who's status" "$(cat $STAGE/$who/.cvtstat 2>&1)" success
  if [ $who = bob ]; then
    bobs_kept "another's directory moved in, next run for bob" "$KEPT
$STAGE/alice/proj/bobdir
"
  else
    expect_eq "another's directory moved in, next run for alice: bob's notes" \
      "$(cat $STAGE/alice/proj/bobdir/notes 2>&1)" notes
    expect_eq "another's directory moved in, next run for alice: stderr" "$ERR" "$KEPT
$STAGE/alice/proj/bobdir
$KEPT
$STAGE/alice/proj/bobdir
"
  fi
done
rm -rf $STAGE/alice $P

if [ "$fails" != 0 ]; then
  echo "$fails check(s) failed"
  exit 1
fi
echo "all end-to-end checks passed"
