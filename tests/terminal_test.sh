#!/usr/bin/env bash
# The terminal screen for real: the binary runs in a tmux pane of 120 x 40 and is read back
# with capture-pane. Each run gets its own session running pane.sh, which prints a marker,
# runs the binary, prints its exit status and then records `stty -a` of the pane; the runs
# that need job control get an interactive shell instead.
#   bash terminal_test.sh ORVANT-C-BINARY [FIXTURES-DIR [PART...]]
# PART: screen (the default), hold, progress, signals, stops, hangup, background.
# Exit 0 when all checks pass, 1 on a failure, 77 (skipped) when tmux is missing outside CI.
set -u
export LC_ALL=C  # byte-wise matching of the captured screens

bin=${1:?usage: terminal_test.sh ORVANT-C-BINARY [FIXTURES-DIR [PART...]]}
parts=("${@:3}")
((${#parts[@]} > 0)) || parts=(screen)
if ! command -v tmux >/dev/null 2>&1; then
  if [[ -n ${CI:-} ]]; then
    echo "FAIL: tmux is missing; CI must run the terminal test (install tmux)"
    exit 1
  fi
  echo "SKIP: tmux missing"
  exit 77
fi
[[ -x $bin ]] || { echo "FAIL: $bin is not an executable"; exit 1; }
bin=$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")

# A UTF-8 locale for tmux and the pane, when there is one.
utf8=$(locale -a 2>/dev/null | grep -iE '^c\.utf-?8$' | head -n 1)
[[ -n $utf8 ]] || utf8=$(locale -a 2>/dev/null | grep -iE '^en_us\.utf-?8$' | head -n 1)
[[ -n $utf8 ]] || utf8=$(locale -a 2>/dev/null | grep -iE '\.utf-?8$' | head -n 1)
[[ -n $utf8 ]] || utf8=C

work=$(mktemp -d "${TMPDIR:-/tmp}/orvant-term.XXXXXX")
server=orvant-test-$$
unset TMUX

tm() { LC_ALL=$utf8 tmux -u -L "$server" -f "$work/tmux.conf" "$@"; }

cleanup() {
  local f pid
  for f in "$work"/*.pid; do
    [[ -f $f ]] || continue
    pid=$(<"$f")
    [[ $(ps -o comm= -p "$pid" 2>/dev/null) == orvant-c* ]] && kill -KILL "$pid" 2>/dev/null
  done
  tmux -L "$server" kill-server 2>/dev/null
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$server"
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The server stays up between sessions: one that exits as its last session closes can take
# the next session's client down with it ("server exited unexpectedly").
cat >"$work/tmux.conf" <<'EOF'
set -s exit-empty off
set -g status off
set -g history-limit 2000
EOF

cat >"$work/pane.sh" <<EOF
# pane.sh NAME COMMAND...: the pane's whole life; it stays open after the run for the checks.
name=\$1
shift
cd "$work" || exit 1
export TERM=xterm-256color LC_ALL=$utf8
unset DISPLAY WAYLAND_DISPLAY ORVANT_DISPLAY ORVANT_SNAPSHOT ORVANT_HOLD ORVANT_PACE ORVANT_PROGRESS
ulimit -c 0  # the fatal signals' core dumps are not kept
trap : INT  # Ctrl-C reaches the whole foreground group: live on to report
echo BEFORE-MARKER
( echo \$BASHPID >"\$name.pid"; exec "\$@" )
echo "EXIT=\$?"
stty -a >"\$name.stty" 2>&1
echo AFTER-MARKER
exec sleep 300
EOF

# A heavy body at the origin with two light ones on circular orbits 100 and 180 pixels out
# (zoom 1e6 m per pixel), and a run length far beyond the test.
cat >"$work/state.dat" <<'EOF'
1e6 1e9 60
0 0 0 6e24 5.5 0 0 0
1e8 0 0 1e10 2 0 2000.9 0
0 -1.8e8 0 1e10 2 1491.4 0 0
EOF

# A year of the inner planets (8760 passes, over in a moment).
examples=$(cd "$(dirname "${BASH_SOURCE[0]}")/../examples" && pwd)
cp "$examples/inner.dat" "$work/inner.dat"
mkdir "$work/ref"
cp "$examples/inner.dat" "$work/ref/inner.dat"

# same NAME: NAME.dat, and NAME.txt when it is there, are what the run of inner.dat saving to
# NAME.dat gives on the memory screen.
same() {
  (cd "$work/ref" && ORVANT_DISPLAY=memory "$bin" inner.dat xy "$1.dat" </dev/null >"$1.txt")
  cmp -s "$work/ref/$1.dat" "$work/$1.dat" || fail "$1: $1.dat is not the memory screen's"
  if [[ -e $work/$1.txt ]]; then
    cmp -s "$work/ref/$1.txt" "$work/$1.txt" ||
      fail "$1: its standard output is not the memory screen's"
  fi
}

# start NAME COMMAND...: a new session of 120 x 40 running the command in pane.sh.
start() {
  local name=$1
  shift
  local cmd
  cmd=$(printf '%q ' bash --noprofile --norc "$work/pane.sh" "$name" "$@")
  tm new-session -d -s "$name" -x 120 -y 40 "$cmd" ||
    { sleep 0.2 && tm new-session -d -s "$name" -x 120 -y 40 "$cmd"; }
}

# shell NAME: a new session of 120 x 40 running an interactive shell (with job control) in the
# work folder, the screens' variables unset, after a marker.
shell() {
  local cmd="cd $(printf '%q' "$work") && TERM=xterm-256color LC_ALL=$utf8 PS1='$ ' bash --noprofile --norc -i"
  tm new-session -d -s "$1" -x 120 -y 40 "$cmd" ||
    { sleep 0.2 && tm new-session -d -s "$1" -x 120 -y 40 "$cmd"; }
  tm send-keys -t "$1" "unset DISPLAY WAYLAND_DISPLAY ORVANT_DISPLAY ORVANT_SNAPSHOT ORVANT_HOLD \
ORVANT_PACE ORVANT_PROGRESS; ulimit -c 0; echo BEFORE-MARKER" Enter
}

capture() { tm capture-pane -p -t "$1" "${@:2}"; }
paneflag() { tm display-message -p -t "$1" "#{$2}"; }

# The braille cells with at least one dot, U+2801 to U+28FF, in UTF-8.
braille=$'\xe2\xa0[\x81-\xbf]|\xe2[\xa1-\xa3][\x80-\xbf]'
hasbraille() { grep -aqE "$braille"; }
# Each braille character of the screen as one "B", so that columns count characters.
cells() { sed $'s/\xe2[\xa0-\xa3][\x80-\xbf]/B/g'; }

# waitfor NAME WHAT TEST...: polls until TEST (a command reading the capture on standard
# input) succeeds, for at most 20 s; on a timeout it fails, showing the screen.
screen=""
capflags=""  # more capture-pane flags (-e: with the colours)
waitfor() {
  local name=$1 what=$2
  shift 2
  local end=$((SECONDS + 20))
  while :; do
    screen=$(capture "$name" -S - $capflags)
    if "$@" <<<"$screen"; then return 0; fi
    if ((SECONDS >= end)); then
      fail "$name: timed out waiting for $what; the pane shows:"
      capture "$name" | sed 's/^/    | /'
      return 1
    fi
    sleep 0.1
  done
}

ended() { grep -q '^AFTER-MARKER$'; }
statusshown() {
  local c
  c=$(cat)
  grep -q '^ r   : 2$' <<<"$c" && grep -q '^ Zoom: 1000000\.000000$' <<<"$c" && ! hasbraille <<<"$c"
}

# graphics NAME COLS ROWS: the pane is on the alternate screen with the cursor hidden, and the
# picture lies centred above the last row (the run's figures): the body at the origin in the
# cell of pixel (320, 240) or the one above it (its pixel row wavers between 239 and 240), no
# cell left or right of the picture.
graphics() {
  local name=$1 cols=$2 rows=$3 prow=$(($3 - 1))
  local s=$(((640 + 2 * cols - 1) / (2 * cols)))
  local sy=$(((480 + 4 * prow - 1) / (4 * prow)))
  ((sy > s)) && s=$sy
  local pcols=$(((640 + 2 * s - 1) / (2 * s))) prows=$(((480 + 4 * s - 1) / (4 * s)))
  local left=$(((cols - pcols) / 2)) top=$(((prow - prows) / 2))
  local col=$((left + 320 / (2 * s))) row=$((top + 240 / (4 * s))) row2=$((top + 239 / (4 * s)))
  waitfor "$name" "the picture laid out for $cols x $rows" centred "$col" "$row" "$row2" \
    "$left" "$((left + pcols - 1))" || return 1
  [[ $(paneflag "$name" alternate_on) == 1 ]] || fail "$name: graphics not on the alternate screen"
  [[ $(paneflag "$name" cursor_flag) == 0 ]] || fail "$name: cursor shown in graphics mode"
  waitfor "$name" "the run's figures on the last row" lastrow "$rows" "$cols" || return 1
  capflags=-e
  waitfor "$name" "bodies 0, 1, 2 in blue, green and cyan" palette "32 34 36"
  capflags=""
}

# lastrow ROWS COLS < capture: the run's figures, drift last, on row ROWS of the pane (cut to
# the width of a pane too narrow for them).
lastrow() {
  local line
  line=$(sed -n "${1}p")
  if (($2 >= 110)); then
    grep -qE '^[0-9]+ passes, day [0-9.]+ of [0-9.]+, [0-9]+ bodies, [0-9]+ passes/s, [0-9:?]+ to go, dE/E [-+][0-9.]+e[-+][0-9]+ *$' <<<"$line"
  else
    grep -qE '^[0-9]+ passes, day [0-9.]+ of ' <<<"$line" && ((${#line} == $2 - 1))
  fi
}

# palette CODES < capture with escapes: the foreground colours set are CODES, in order.
palette() {
  local codes
  codes=$(grep -aoE $'\e\\[[0-9;]*m' | tr -d '\033[m' | tr ';' '\n' |
    grep -xE '3[0-7]|9[0-7]' | sort -n -u | tr '\n' ' ')
  [[ $codes == "$1 " ]]
}

# centred COL ROW ROW2 FIRST LAST < capture: braille at (ROW or ROW2, COL), all of it within
# the columns FIRST to LAST.
centred() {
  local col=$1 row=$2 row2=$3 first=$4 last=$5 line n=0 hit=0 pre post
  while IFS= read -r line; do
    line=$(cells <<<"$line")
    if [[ $line == *B* ]]; then
      pre=${line%%B*}
      post=${line##*B}
      ((${#pre} < first || ${#line} - ${#post} - 1 > last)) && return 1
      if ((n == row || n == row2)) && [[ ${line:col:1} == B ]]; then hit=1; fi
    fi
    n=$((n + 1))
  done
  ((hit == 1))
}

# normalmode NAME: the pane is back on the normal screen with the cursor shown, and the
# terminal was in canonical mode with echo after the run.
normalmode() {
  local name=$1
  [[ $(paneflag "$name" alternate_on) == 0 ]] || fail "$name: still on the alternate screen"
  [[ $(paneflag "$name" cursor_flag) == 1 ]] || fail "$name: cursor still hidden"
  local modes
  modes=$(tr '\n' ' ' <"$work/$name.stty" 2>/dev/null)
  [[ " $modes " == *" icanon "* ]] || fail "$name: terminal left without icanon: $modes"
  [[ " $modes " == *" echo "* ]] || fail "$name: terminal left without echo: $modes"
}

# saved NAME: the run ended as by "e": status 0, the report, the state file written.
saved() {
  local name=$1
  grep -q '^EXIT=0$' <<<"$screen" || fail "$name: exit status not 0: $(grep '^EXIT=' <<<"$screen")"
  grep -q '^r=2$' <<<"$screen" || fail "$name: no end report (r=2)"
  grep -q '^s=[0-9]' <<<"$screen" || fail "$name: no end report (s=)"
  grep -q "^ data saved to file $name.dat$" <<<"$screen" || fail "$name: no 'data saved' line"
  [[ -s $work/$name.dat ]] || fail "$name: $name.dat not written"
}

part_screen() {
# 1. Found without ORVANT_DISPLAY; "x" to the status screen and back, then "e".
name=detect
start $name "$bin" state.dat xy $name.dat
if graphics $name 120 40; then
  tm send-keys -t $name x
  if waitfor $name "the status screen" statusshown; then
    [[ $(paneflag $name alternate_on) == 0 ]] || fail "$name: status screen not on the normal screen"
  fi
  tm send-keys -t $name x
  if waitfor $name "braille after the second x" hasbraille; then
    [[ $(paneflag $name alternate_on) == 1 ]] || fail "$name: graphics not on the alternate screen"
  fi
  tm send-keys -t $name e
  if waitfor $name "the end of the run" ended; then
    saved $name
    # The normal screen as it was: the status lines above the report.
    grep -q '^ r   : 2$' <<<"$screen" || fail "$name: status lines gone from the normal screen"
    hasbraille <<<"$screen" && fail "$name: braille left on the normal screen"
    normalmode $name
  fi
fi
tm kill-session -t $name

# 2. Forced by ORVANT_DISPLAY; the picture follows a resize; "e" brings back the marker.
name=forced
start $name env ORVANT_DISPLAY=terminal "$bin" state.dat xy $name.dat
if graphics $name 120 40; then
  tm resize-window -t $name -x 60 -y 20
  graphics $name 60 20
  tm send-keys -t $name e
  if waitfor $name "the end of the run" ended; then
    saved $name
    grep -q '^BEFORE-MARKER$' <<<"$screen" || fail "$name: the text from before the run is gone"
    normalmode $name
  fi
fi
tm kill-session -t $name

# 3. Ctrl-C ends the run as "e" does.
name=sigint
start $name "$bin" state.dat xy $name.dat
if graphics $name 120 40; then
  tm send-keys -t $name C-c
  if waitfor $name "the end of the run" ended; then
    saved $name
    grep -q '^BEFORE-MARKER$' <<<"$screen" || fail "$name: the text from before the run is gone"
    normalmode $name
  fi
fi
tm kill-session -t $name

# 4. Two signals at once are one wish to end, as a closed terminal and `timeout` send them:
# the run ends as by "e". Two signals sent to a stopped process are both handled before it
# runs on (two of one kind would merge into one).
name=twosignals
start $name "$bin" state.dat xy $name.dat
if graphics $name 120 40; then
  pid=$(<"$work/$name.pid")
  kill -STOP "$pid" && kill -TERM "$pid" && kill -HUP "$pid" && kill -CONT "$pid"
  if waitfor $name "the end of the run" ended; then
    saved $name
    hasbraille <<<"$screen" && fail "$name: braille left on the normal screen"
    grep -q '^BEFORE-MARKER$' <<<"$screen" || fail "$name: the text from before the run is gone"
    normalmode $name
  fi
fi
tm kill-session -t $name
}

part_stops() {
# 5. A stop in an interactive shell, by Ctrl-Z or by a signal from outside: the stopped job
# gives back the normal screen (not after SIGSTOP, which cannot be caught); after fg the
# picture and the run's modes come back, and "e" still ends the run with the terminal
# restored. (A stop needs job control: without it the stop signal is discarded and the run
# simply goes on. While the job is stopped the modes are the shell's, so they are not checked.)
local how
for how in C-z STOP TTOU TTIN; do
  name=stop-$how
  shell $name
  tm send-keys -t $name "sh -c 'echo \$\$ >$name.pid; exec \"\$0\" state.dat xy $name.dat' $(printf '%q' "$bin")" Enter
  graphics $name 120 40 || { tm kill-session -t $name; continue; }
  tty=$(paneflag $name pane_tty)
  if [[ $how == C-z ]]; then
    tm send-keys -t $name C-z
  else
    kill -s "$how" "$(<"$work/$name.pid")"
  fi
  stopped() { grep -q 'Stopped' && { [[ $how == STOP ]] || [[ $(paneflag $name alternate_on) == 0 ]]; }; }
  waitfor $name "the normal screen while stopped" stopped
  tm send-keys -t $name "fg" Enter
  if graphics $name 120 40; then
    modes=" $(stty -a -F "$tty" | tr '\n' ' ') "
    [[ $modes == *" -icanon "* && $modes == *" -echo "* ]] ||
      fail "$name: the run's terminal modes not back after fg: $modes"
    tm send-keys -t $name e
    reported() { grep -q '^ data saved to file'; }
    if waitfor $name "the end of the run" reported; then
      tm send-keys -t $name "echo EXIT=\$?; stty -a >$name.stty; echo AFTER-MARKER" Enter
      if waitfor $name "the shell after the run" ended; then
        saved $name
        grep -q '^BEFORE-MARKER$' <<<"$screen" || fail "$name: the text from before the run is gone"
        normalmode $name
      fi
    fi
  fi
  tm kill-session -t $name
done
}

held() { grep -q 'The run has ended: press any key to close the picture\.'; }

part_hold() {
# 6. A run that reaches its end keeps its last picture, with the line that says so, until a
# key; that key closes it and is not a key of the run; the report follows, and the state saved
# is the memory screen's.
name=hold
start $name "$bin" inner.dat xy $name.dat
if waitfor $name "the picture held at the end" held; then
  [[ $(paneflag $name alternate_on) == 1 ]] || fail "$name: the held picture is not on the alternate screen"
  hasbraille <<<"$screen" || fail "$name: no trails in the held picture"
  sleep 1
  screen=$(capture $name)
  { held <<<"$screen" && hasbraille <<<"$screen"; } || fail "$name: the picture is gone a second later"
  grep -q '^EXIT=' <<<"$screen" && fail "$name: the run ended without a key"
  tm send-keys -t $name q
  if waitfor $name "the end of the run" ended; then
    grep -q '^EXIT=0$' <<<"$screen" || fail "$name: exit status not 0"
    grep -q "^ data saved to file $name.dat$" <<<"$screen" || fail "$name: no 'data saved' line"
    grep -q '^ r   :' <<<"$screen" && fail "$name: the closing key reached the run"
    same $name
    normalmode $name
  fi
fi
tm kill-session -t $name

# Ctrl-C during the hold ends it as a key does.
name=holdsigint
start $name "$bin" inner.dat xy $name.dat
if waitfor $name "the picture held at the end" held; then
  tm send-keys -t $name C-c
  if waitfor $name "the end of the run" ended; then
    grep -q '^EXIT=0$' <<<"$screen" || fail "$name: exit status not 0"
    same $name
    normalmode $name
  fi
fi
tm kill-session -t $name

# 7. No hold with ORVANT_HOLD=0, nor when the keys come from a file; the run just ends.
: >"$work/nokeys"
for name in hold0 script; do
  if [[ $name == hold0 ]]; then
    start $name env ORVANT_HOLD=0 "$bin" inner.dat xy $name.dat
  else
    start $name bash -c 'exec "$0" inner.dat xy script.dat <nokeys' "$bin"
  fi
  if waitfor $name "the end of the run without a key" ended; then
    grep -q '^EXIT=0$' <<<"$screen" || fail "$name: exit status not 0"
    same $name
    normalmode $name
  fi
  tm kill-session -t $name
done

# 8. Output piped: the picture on the controlling terminal, and the pipe gets exactly the
# memory screen's text.
name=piped
start $name bash -c '"$0" inner.dat xy piped.dat | tee piped.txt' "$bin"
if waitfor $name "the picture held at the end" held; then
  [[ $(paneflag $name alternate_on) == 1 ]] || fail "$name: the picture is not on the alternate screen"
  hasbraille <<<"$screen" || fail "$name: no trails on the terminal"
  tm send-keys -t $name x
  if waitfor $name "the end of the run" ended; then
    same $name
    normalmode $name
  fi
fi
tm kill-session -t $name

# 9. With TERM dumb or unset there is no terminal screen: the run goes on the memory screen
# (so it ends without a hold); forced, the terminal screen says why it cannot start.
for name in dumb noterm; do
  if [[ $name == dumb ]]; then
    start $name env TERM=dumb "$bin" inner.dat xy $name.dat
  else
    start $name env -u TERM "$bin" inner.dat xy $name.dat
  fi
  if waitfor $name "the end of the run on the memory screen" ended; then
    grep -q '^EXIT=0$' <<<"$screen" || fail "$name: exit status not 0"
    hasbraille <<<"$screen" && fail "$name: braille on a terminal that cannot show it"
    same $name
  fi
  tm kill-session -t $name
  start $name-forced env TERM=dumb ORVANT_DISPLAY=terminal "$bin" inner.dat xy $name.dat
  if waitfor $name-forced "the refusal" ended; then
    grep -q '^EXIT=1$' <<<"$screen" || fail "$name-forced: exit status not 1"
    grep -q '^  Graphics error: the terminal cannot draw the picture (TERM is unset or dumb)$' \
      <<<"$screen" || fail "$name-forced: no reason given"
  fi
  tm kill-session -t $name-forced
done
}

part_progress() {
# 14. On the memory screen with standard error on the terminal: the progress line, erased at
# the end, and standard output byte for byte as without it.
name=progress
start $name env ORVANT_DISPLAY=memory bash -c 'exec "$0" state.dat xy progress.dat >progress.txt' "$bin"
progressline() {
  grep -qE '^[0-9]+ passes, day [0-9.]+ of 1000000000\.0, 3 bodies, [0-9]+ passes/s, [0-9:?]+ to go, dE/E [-+][0-9.]+e[-+][0-9]+ *$'
}
if waitfor $name "the progress line" progressline; then
  tm send-keys -t $name e
  if waitfor $name "the end of the run" ended; then
    grep -q 'passes/s' <<<"$screen" && fail "$name: the progress line was not erased"
    grep -q '^EXIT=0$' <<<"$screen" || fail "$name: exit status not 0"
    grep -q 'passes' "$work/progress.txt" && fail "$name: the progress line reached standard output"
  fi
fi
tm kill-session -t $name
# A step of 0: the run goes on until ended, and the line says so instead of a time to go.
sed '1s/ 60$/ 0/' "$work/state.dat" >"$work/endless.dat"
name=progress-endless
start $name env ORVANT_DISPLAY=memory bash -c 'exec "$0" endless.dat xy >progress-endless.txt' "$bin"
endlessline() {
  grep -qE '^[0-9]+ passes, day 0\.0 of 1000000000\.0, 3 bodies, [0-9]+ passes/s, until ended, dE/E [-+?][0-9.e+-]* *$'
}
if waitfor $name "the progress line of an endless run" endlessline; then
  tm send-keys -t $name e
  waitfor $name "the end of the run" ended && { grep -q '^EXIT=0$' <<<"$screen" ||
    fail "$name: exit status not 0"; }
fi
tm kill-session -t $name
name=progress-inner
start $name env ORVANT_DISPLAY=memory bash -c 'exec "$0" inner.dat xy progress-inner.dat >progress-inner.txt' "$bin"
if waitfor $name "the end of the run" ended; then
  grep -q '^EXIT=0$' <<<"$screen" || fail "$name: exit status not 0"
  same $name
fi
tm kill-session -t $name
}

part_signals() {
# 10. Each other signal that ends the program gives the terminal back, then takes its own
# course: its status (and a core dump where it makes one).
local sig
for sig in QUIT USR1 ALRM SEGV ABRT BUS IO PWR STKFLT RTMIN RTMIN+3 RTMAX; do
  name=fatal-$sig
  # A sanitized build leaves the faults to the program, as a plain one does.
  start $name env ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0:handle_sigbus=0" \
    "$bin" state.dat xy $name.dat
  if graphics $name 120 40; then
    kill -s "$sig" "$(<"$work/$name.pid")"
    if waitfor $name "the end of the program" ended; then
      grep -q "^EXIT=$((128 + $(kill -l "$sig")))$" <<<"$screen" ||
        fail "$name: not ended by SIG$sig: $(grep '^EXIT=' <<<"$screen")"
      grep -q '^r=' <<<"$screen" && fail "$name: the run went on to its report"
      grep -q '^BEFORE-MARKER$' <<<"$screen" || fail "$name: the text from before the run is gone"
      normalmode $name
    fi
  fi
  tm kill-session -t $name
done

# Signals that the program's parent ignores stay ignored: the run goes on, and "e" ends it.
name=ignored
start $name bash -c 'trap "" USR1 IO RTMIN HUP; exec "$0" state.dat xy ignored.dat' "$bin"
if graphics $name 120 40; then
  for sig in USR1 IO RTMIN HUP; do kill -s "$sig" "$(<"$work/$name.pid")"; done
  sleep 0.5
  screen=$(capture $name)
  grep -q '^EXIT=' <<<"$screen" && fail "$name: a signal ignored by the parent ended the program"
  tm send-keys -t $name e
  if waitfor $name "the end of the run" ended; then
    saved $name
    normalmode $name
  fi
fi
tm kill-session -t $name

# 11. The end state into a FIFO: with no reader the save fails at once (nothing waits for
# one) and the run ends with status 1; a reader that reads late gets the state after the
# first signal asked for the end; with a reader that never reads the program waits at its
# write, the first signal asks for the end and the second ends the program at once.
mkfifo "$work/fifo"
local a
{
  printf '1e9 0.0001 60'
  # 640 records of long numbers: over 64 KiB, more than a pipe holds.
  for ((a = 0; a < 640; a++)); do
    printf '\n%d %d 0 1e20 1 0 0 0' $((a % 32))000000000000000 $((a / 32))000000000000000
  done
} >"$work/many.dat"
local how fpid rpid w end rc
for how in none read-late never-read; do
  rpid=""
  rm -f "$work/go"
  if [[ $how == never-read ]]; then
    sleep 120 <"$work/fifo" &
    rpid=$!
  elif [[ $how == read-late ]]; then
    # Open for reading (its open waits for the writer), read once told to.
    (until [[ -e $work/go ]]; do sleep 0.05; done; cat >"$work/fifo.dat") <"$work/fifo" &
    rpid=$!
  fi
  # A failed save's rescue file goes into the temporary directory: the test's own.
  (cd "$work" && TMPDIR=$work ORVANT_DISPLAY=memory exec "$bin" many.dat xy fifo </dev/null \
     >fifo.txt 2>&1) &
  fpid=$!
  # Waits up to 20 s for the program's end, killing it after that; its status in rc.
  ended() {
    end=$((SECONDS + 20))
    until ! kill -0 "$fpid" 2>/dev/null || ((SECONDS >= end)); do sleep 0.05; done
    if kill -0 "$fpid" 2>/dev/null; then
      fail "fifo-$how: $1"
      kill -KILL "$fpid"
    fi
    wait "$fpid"
    rc=$?
  }
  if [[ $how == none ]]; then
    ended "the program waits for a reader"
    ((rc == 1)) || fail "fifo-$how: exit status $rc, not 1"
    grep -q 'the FIFO fifo has no reader' "$work/fifo.txt" || fail "fifo-$how: no reason given"
    [[ $(wc -l <"$work"/fifo.rescued-*.dat) == 640 ]] || fail "fifo-$how: the state not rescued"
    continue
  fi
  blocked() {
    # The name of the wait differs between kernels (pipe_write, anon_pipe_write).
    w=$(cat "/proc/$fpid/wchan" 2>/dev/null)
    [[ $w == *pipe_write || $w == pipe_wait* ]]
  }
  end=$((SECONDS + 20))
  until blocked || ((SECONDS >= end)); do sleep 0.05; done
  blocked || fail "fifo-$how: the program is not waiting at the FIFO (${w:-gone})"
  kill -INT "$fpid"
  end=$((SECONDS + 2))
  until ! kill -0 "$fpid" 2>/dev/null || ((SECONDS >= end)); do sleep 0.05; done
  kill -0 "$fpid" 2>/dev/null || fail "fifo-$how: the first signal ended the program"
  if [[ $how == read-late ]]; then
    touch "$work/go"
  else
    kill -TERM "$fpid"
  fi
  ended "the program still waits after the signals"
  if [[ $how == read-late ]]; then
    wait "$rpid"
    ((rc == 0)) || fail "fifo-$how: exit status $rc after the state was read, not 0"
    grep -q '^ data saved to file fifo$' "$work/fifo.txt" || fail "fifo-$how: no 'data saved' line"
    [[ $(wc -l <"$work/fifo.dat") == 640 ]] || fail "fifo-$how: the reader did not get 640 bodies"
  else
    ((rc == 143)) || fail "fifo-$how: exit status $rc, not 143 (SIGTERM)"
    kill "$rpid" 2>/dev/null
    wait "$rpid" 2>/dev/null
  fi
done
}

part_hangup() {
# 15. The terminal closed under a run: the interactive shell sends SIGHUP to its jobs and the
# kernel another as the shell goes; one wish to end, so the end state is saved every time.
# The runs' standard output goes to a file (or, every other run, to the closed terminal, when
# the report is lost), and a wrapper that outlives the hang-up keeps the exit status.
local i out rc
for ((i = 1; i <= 20; i++)); do
  name=hup$i
  out=">$name.txt"
  ((i % 2 == 0)) && out=""
  shell $name
  tm send-keys -t $name "bash -c 'trap : HUP; \"\$0\" state.dat xy $name.dat $out; echo \$? >$name.rc' $(printf '%q' "$bin")" Enter
  onalternate() { [[ $(paneflag $name alternate_on) == 1 ]] && hasbraille; }
  if ! waitfor $name "the picture" onalternate; then
    tm kill-session -t $name
    continue
  fi
  tm kill-session -t $name
  local end=$((SECONDS + 20))
  until [[ -s $work/$name.rc ]] || ((SECONDS >= end)); do sleep 0.05; done
  rc=$(cat "$work/$name.rc" 2>/dev/null)
  if [[ -n $out ]]; then
    [[ $rc == 0 ]] || fail "$name: exit status '${rc}' after the hang-up, not 0"
    grep -q "^ data saved to file $name.dat$" "$work/$name.txt" || fail "$name: no 'data saved' line"
  else
    # The report went to the closed terminal: lost, and said so by status 1.
    [[ $rc == 0 || $rc == 1 ]] || fail "$name: exit status '${rc}' after the hang-up, not 0 or 1"
  fi
  [[ $(wc -l <"$work/$name.dat" 2>/dev/null) == 3 ]] || fail "$name: the end state was not saved"
done

# 16. GNU timeout signals the program and then its process group: one wish, the run saved.
command -v timeout >/dev/null || return 0
for ((i = 1; i <= 10; i++)); do
  name=timeout$i
  (cd "$work" && exec timeout --preserve-status 0.3 "$bin" state.dat xy $name.dat </dev/null \
    >$name.txt 2>&1)
  rc=$?
  ((rc == 0)) || fail "$name: exit status $rc under timeout, not 0"
  grep -q "^ data saved to file $name.dat$" "$work/$name.txt" || fail "$name: no 'data saved' line"
  [[ $(wc -l <"$work/$name.dat" 2>/dev/null) == 3 ]] || fail "$name: the end state was not saved"
done
}

part_background() {
# 12. A run started in the background of an interactive shell is not stopped: it leaves the
# terminal's modes alone and runs, saves and reports as on the memory screen.
name=background
shell $name
tm send-keys -t $name "stty -a >bg-before.stty; $(printf '%q' "$bin") inner.dat xy background.dat >background.txt & echo \$! >bg.pid" Enter
local end=$((SECONDS + 20)) pid="" state=""
until [[ -s $work/bg.pid ]] || ((SECONDS >= end)); do sleep 0.05; done
pid=$(<"$work/bg.pid")
while [[ -e /proc/$pid ]] && ((SECONDS < end)); do
  state=$(sed 's/^.*) \(.\).*/\1/' "/proc/$pid/stat" 2>/dev/null)
  [[ $state == T ]] && break
  sleep 0.05
done
if [[ $state == T ]]; then
  fail "$name: the run was stopped in the background"
  kill -KILL "$pid"
else
  tm send-keys -t $name "wait; stty -a >bg-after.stty; echo AFTER-MARKER" Enter
  if waitfor $name "the shell after the run" ended; then
    same $name
    cmp -s "$work/bg-before.stty" "$work/bg-after.stty" || fail "$name: the terminal's modes changed"
  fi
fi
tm kill-session -t $name

# 13. A long run in the background takes the keyboard once brought back with fg: "e" ends it.
name=foreground
shell $name
tm send-keys -t $name "$(printf '%q' "$bin") state.dat xy fg.dat >fg.txt & echo \$! >fg.pid" Enter
end=$((SECONDS + 20))
until [[ -s $work/fg.pid ]] || ((SECONDS >= end)); do sleep 0.05; done
pid=$(<"$work/fg.pid")
local tty
tty=$(paneflag $name pane_tty)
tm send-keys -t $name "fg" Enter
# The job is the terminal's foreground (field 8 of its stat, past the name, is the terminal's
# foreground group; field 5 its own) and the modes are the run's: while the shell reads a
# line, its own editing has the same modes, but not while a job has the terminal.
fields() { sed 's/^.*) //' "/proc/$pid/stat" 2>/dev/null; }
taken() {
  local f
  read -ra f <<<"$(fields)"
  ((${#f[@]} > 5)) && [[ ${f[5]} == "${f[2]}" ]] &&
    [[ " $(stty -a -F "$tty" | tr '\n' ' ') " == *" -icanon "*" -echo "* ]]
}
end=$((SECONDS + 20))
until taken || ((SECONDS >= end)); do sleep 0.05; done
if taken; then
  tm send-keys -t $name e
  end=$((SECONDS + 20))
  while [[ -e /proc/$pid ]] && ((SECONDS < end)); do sleep 0.05; done
  tm send-keys -t $name "echo EXIT=\$?; stty -a >$name.stty; echo AFTER-MARKER" Enter
  if waitfor $name "the shell after the run" ended; then
    grep -q '^EXIT=0$' <<<"$screen" || fail "$name: exit status after fg and e not 0"
    grep -q '^ data saved to file fg.dat$' "$work/fg.txt" || fail "$name: no 'data saved' after fg and e"
    normalmode $name
  fi
else
  fail "$name: the run brought back with fg did not take the keyboard (stat: $(fields))"
  kill -KILL "$pid" 2>/dev/null
fi
tm kill-session -t $name
}

for part in "${parts[@]}"; do
  "part_$part"
done

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "terminal screen: all checks passed"
exit 0
