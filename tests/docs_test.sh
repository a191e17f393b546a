#!/usr/bin/env bash
# Help and manual pages: --help and --version of orvant-c, the pages rendered by groff without
# a warning, and every ORVANT_* variable the code reads, every key and every option and tool
# of orvant-gen named both in the help and in the pages.
# usage: docs_test.sh ORVANT_BIN ORVANT_GEN SOURCE_DIR
set -u
bin=$(realpath "$1") gen=$(realpath "$2") src=$(realpath "$3")
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

if ! command -v groff >/dev/null; then
  echo "SKIP: no groff (Debian's groff-base)"
  [ -n "${CI:-}" ] && exit 1
  exit 77
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/docs_test.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT

# --help and -h alone: the help on standard output, nothing else, status 0, one screen of 80
# columns. With another argument, --help is a state file name like any other.
for flag in --help -h; do
  "$bin" "$flag" >"$tmp/help$flag" 2>"$tmp/err" </dev/null
  st=$?
  [ "$st" -eq 0 ] || fail "$flag: status $st"
  [ -s "$tmp/err" ] && fail "$flag wrote on standard error: $(cat "$tmp/err")"
done
cmp -s "$tmp/help--help" "$tmp/help-h" || fail "-h and --help differ"
help=$tmp/help--help
awk 'length > 80 { print "line " NR " has " length " columns"; bad = 1 } END { exit bad }' \
  "$help" || fail "--help is wider than 80 columns"
[ "$(wc -l <"$help")" -le 30 ] || fail "--help takes more than 30 lines"
grep -q '^Usage: orvant-c STATEFILE PROJ \[OUTFILE \[TEXT\]\]' "$help" ||
  fail "--help has no usage line"
out=$("$bin" --version </dev/null) || fail "--version: status $?"
[[ "$out" =~ ^orvant-c\ [0-9]+\.[0-9]+$ ]] || fail "--version printed '$out'"
# orvant-gen's version is the same one.
genout=$("$gen" --version </dev/null) || fail "orvant-gen --version: status $?"
[ "$genout" = "orvant-gen ${out#orvant-c }" ] || fail "orvant-gen --version printed '$genout'"
# The help or the version that cannot be written is lost output: status 1, said on standard
# error, for a full device and for a closed standard output alike.
for flag in --help --version; do
  for to in full closed; do
    if [ "$to" = full ]; then
      "$bin" "$flag" >/dev/full 2>"$tmp/err" </dev/null
    else
      "$bin" "$flag" >&- 2>"$tmp/err" </dev/null
    fi
    st=$?
    [ "$st" -eq 1 ] || fail "$flag to a $to standard output: status $st, not 1"
    grep -q '^orvant-c: some of standard output was lost: ' "$tmp/err" ||
      fail "$flag to a $to standard output: standard error says '$(cat "$tmp/err")'"
  done
done
(cd "$tmp" && ORVANT_DISPLAY=memory "$bin" --help xy >"$tmp/notice" </dev/null)
st=$?
[ "$st" -eq 1 ] || fail "--help xy: status $st, not 1 (no such state file)"
grep -q '^ORVANT-C v' "$tmp/notice" || fail "--help xy: no banner"
grep -q 'unable to open file --help' "$tmp/notice" || fail "--help xy: not taken as a file"

# Every page renders without a warning; its text, on lines long enough that nothing wraps or
# is hyphenated, is what the names are looked for in.
for page in "$src"/man/orvant-c.1 "$src"/man/orvant-gen.1 "$src"/man/orvant-state.5; do
  name=$(basename "$page")
  warn=$(groff -ww -z -man "$page" 2>&1) || fail "$name: groff failed"
  [ -z "$warn" ] && [ "$(wc -l <"$page")" -gt 20 ] || fail "$name: groff says: $warn"
  groff -man -Tascii -rLL=250n -rHY=0 -P-cbou "$page" >"$tmp/$name.txt" 2>/dev/null
done

# has FILE WORD...: each word appears in FILE as a word of its own.
has() {
  local file=$1 what=$2
  shift 2
  for w in "$@"; do
    grep -qE -- "(^|[^A-Za-z0-9_-])$(sed 's/[][\.*^$+?(){}|/]/\\&/g' <<<"$w")([^A-Za-z0-9_]|$)" \
      "$file" || fail "$what lacks $w"
  done
}

# Every ORVANT_* variable is read by the settings reader, from its table, and by no library;
# orvant-gen's main reads the one of them it takes, ORVANT_EXACT, and no other.
vars=$(grep -hoE '\.name = "ORVANT_[A-Z_]+"' "$src"/app/settings.cpp | sed 's/.*"\(.*\)"/\1/' |
       sort -u)
[ "$(wc -w <<<"$vars")" -ge 11 ] || fail "found only these ORVANT_ variables in the settings: $vars"
elsewhere=$(grep -rlE 'getenv\("ORVANT_' "$src"/sim "$src"/display "$src"/bodies
            grep -rlE --exclude=main.cpp 'getenv\("ORVANT_' "$src"/gen)
[ -z "$elsewhere" ] || fail "ORVANT_ variables read outside the settings: $elsewhere"
genvars=$(grep -hoE 'ORVANT_[A-Z_]+' "$src"/gen/main.cpp | sort -u)
[ "$(echo $genvars)" = ORVANT_EXACT ] || fail "orvant-gen reads $(echo $genvars), not ORVANT_EXACT alone"
grep -qx ORVANT_EXACT <<<"$vars" || fail "ORVANT_EXACT is not in the settings' table"
has "$help" "orvant-c --help" $vars
has "$tmp/orvant-c.1.txt" "orvant-c(1)" $vars
has "$src/README.md" "README.md" $vars
# A default that --help gives in brackets is the one the variable's entry in the page states
# ("Default: ...") and the one in its row of the README's table.
defaults=$(grep -oE 'ORVANT_[A-Z_]+=[^ ]+ +[^][]*\[[^]]*\]' "$help" |
           sed -E 's/^(ORVANT_[A-Z_]+)=[^[]*\[(.*)\]$/\1 \2/')
[ "$(wc -l <<<"$defaults")" -ge 6 ] || fail "--help gives only these defaults: $defaults"
while read -r var default; do
  entry=$(awk -v v="       $var" '$0 == v { on = 1; next } on && /^       [^ ]/ { on = 0 } on' \
            "$tmp/orvant-c.1.txt" | tr -s ' \n' '  ')
  grep -qF "Default: $default" <<<"$entry" ||
    fail "orvant-c(1) does not give $var the default of --help: $default"
  grep -qF "| \`$var\` |" "$src/README.md" &&
    grep -F "| \`$var\` |" "$src/README.md" | grep -qF "| $default |" ||
    fail "the README's table does not give $var the default of --help: $default"
done <<<"$defaults"

# Keys: each one the handler tests for, and any other (x), as a line of its own list.
keys=$(grep -ohE "cha == '.'" "$src"/display/keys.cpp | sed "s/cha == '\(.\)'/\1/" | sort -u)
[ "$(echo $keys)" = "+ - e" ] || fail "the key handler tests for '$(echo $keys)', not '+ - e'"
for k in $keys x; do
  for f in "$help" "$tmp/orvant-c.1.txt"; do
    grep -qE "^ +$(sed 's/[+]/\\+/' <<<"$k")( |,|$)" "$f" || fail "$(basename "$f") lists no key $k"
  done
done
has "$help" "orvant-c --help" "any other key"
has "$tmp/orvant-c.1.txt" "orvant-c(1)" "any other key"

# orvant-gen: every option its parser knows and every tool it dispatches.
"$gen" --help >"$tmp/gen-help" || fail "orvant-gen --help: status $?"
opts=$(grep -ohE '\{"-{1,2}[a-z0-9]+", (true|false)\}' "$src"/gen/*.cpp |
       sed 's/{"\([^"]*\)".*/\1/' | sort -u)
# The tools by name, the scenarios by their rows in the table of scenarios.
tools=$({ grep -ohE 'name == "[a-z]+"' "$src"/gen/main.cpp | sed 's/name == "\(.*\)"/\1/'
          grep -ohE '^ +\{"[a-z]+",' "$src"/gen/main.cpp | sed 's/^ *{"\([a-z]*\)",/\1/'; } |
        sort -u)
[ "$(wc -w <<<"$opts")" -ge 15 ] || fail "found only these options of orvant-gen: $opts"
[ "$(wc -w <<<"$tools")" -ge 7 ] || fail "found only these tools of orvant-gen: $tools"
for f in "$tmp/gen-help" "$tmp/orvant-gen.1.txt"; do
  has "$f" "$(basename "$f")" $opts $tools --help -h
done
has "$tmp/orvant-c.1.txt" "orvant-c(1)" --help -h --version orvant-state orvant-gen
has "$tmp/orvant-state.5.txt" "orvant-state(5)" zoom "run length" "time step" density 640

if [ "$fails" -gt 0 ]; then
  echo "$fails failed"
  exit 1
fi
echo "help and manual pages: all checks passed"
