#!/usr/bin/env bash
# The terminal screen for real: the binary runs in a tmux pane of 120 x 40 and is read back
# with capture-pane. Each run gets its own session running pane.sh, which prints a marker,
# runs the binary, prints its exit status and then records `stty -a` of the pane.
#   bash terminal_test.sh ORVANT-C-BINARY [FIXTURES-DIR]
# Exit 0 when all checks pass, 1 on a failure, 77 (skipped) when tmux is missing outside CI.
set -u
export LC_ALL=C  # byte-wise matching of the captured screens

bin=${1:?usage: terminal_test.sh ORVANT-C-BINARY [FIXTURES-DIR]}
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
unset DISPLAY WAYLAND_DISPLAY ORVANT_DISPLAY ORVANT_SNAPSHOT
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

# start NAME COMMAND...: a new session of 120 x 40 running the command in pane.sh.
start() {
  local name=$1
  shift
  local cmd
  cmd=$(printf '%q ' bash --noprofile --norc "$work/pane.sh" "$name" "$@")
  tm new-session -d -s "$name" -x 120 -y 40 "$cmd" ||
    { sleep 0.2 && tm new-session -d -s "$name" -x 120 -y 40 "$cmd"; }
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
# picture lies centred: the body at the origin in the cell of pixel (320, 240) or the one above
# it (its pixel row wavers between 239 and 240), no cell left or right of the picture.
graphics() {
  local name=$1 cols=$2 rows=$3
  local s=$(((640 + 2 * cols - 1) / (2 * cols)))
  local sy=$(((480 + 4 * rows - 1) / (4 * rows)))
  ((sy > s)) && s=$sy
  local pcols=$(((640 + 2 * s - 1) / (2 * s))) prows=$(((480 + 4 * s - 1) / (4 * s)))
  local left=$(((cols - pcols) / 2)) top=$(((rows - prows) / 2))
  local col=$((left + 320 / (2 * s))) row=$((top + 240 / (4 * s))) row2=$((top + 239 / (4 * s)))
  waitfor "$name" "the picture laid out for $cols x $rows" centred "$col" "$row" "$row2" \
    "$left" "$((left + pcols - 1))" || return 1
  [[ $(paneflag "$name" alternate_on) == 1 ]] || fail "$name: graphics not on the alternate screen"
  [[ $(paneflag "$name" cursor_flag) == 0 ]] || fail "$name: cursor shown in graphics mode"
  capflags=-e
  waitfor "$name" "bodies 0, 1, 2 in blue, green and cyan" palette "32 34 36"
  capflags=""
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

# 4. A second signal ends the program at once, in graphics mode. Two signals sent to a stopped
# process are both handled before it runs on (two of one kind would merge into one).
name=twosignals
start $name "$bin" state.dat xy $name.dat
if graphics $name 120 40; then
  pid=$(<"$work/$name.pid")
  kill -STOP "$pid" && kill -TERM "$pid" && kill -HUP "$pid" && kill -CONT "$pid"
  if waitfor $name "the end of the program" ended; then
    grep -qE '^EXIT=(129|143)$' <<<"$screen" ||
      fail "$name: not ended by the signal: $(grep '^EXIT=' <<<"$screen")"
    grep -q '^r=' <<<"$screen" && fail "$name: the run went on to its report"
    hasbraille <<<"$screen" && fail "$name: braille left on the normal screen"
    grep -q '^BEFORE-MARKER$' <<<"$screen" || fail "$name: the text from before the run is gone"
    normalmode $name
  fi
fi
tm kill-session -t $name

# 5. Ctrl-Z in an interactive shell: the stopped job gives back the normal screen; after fg
# the picture and the run's modes come back, and "e" still ends the run with the terminal
# restored. (A stop needs job control: without it the stop signal is discarded and the run
# simply goes on. While the job is stopped the modes are the shell's, so they are not checked.)
name=suspend
tm new-session -d -s $name -x 120 -y 40 \
  "cd $(printf '%q' "$work") && TERM=xterm-256color LC_ALL=$utf8 PS1='$ ' bash --noprofile --norc -i"
tm send-keys -t $name "unset DISPLAY WAYLAND_DISPLAY ORVANT_DISPLAY ORVANT_SNAPSHOT; echo BEFORE-MARKER; $(printf '%q' "$bin") state.dat xy $name.dat" Enter
if graphics $name 120 40; then
  tty=$(paneflag $name pane_tty)
  tm send-keys -t $name C-z
  stopped() { [[ $(paneflag $name alternate_on) == 0 ]] && grep -q 'Stopped'; }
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
fi
tm kill-session -t $name

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "terminal screen: all checks passed"
exit 0
