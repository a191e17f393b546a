#!/usr/bin/env bash
# The window screen for real, under Xvfb: the trail pixels in the window in the palette's
# colours at a whole scale factor, keys typed into the window (text, a function key, Enter),
# text mode and back, closing the window, the hold, the window killed and the display server
# gone, and the failure when no display server is reachable.
# usage: window_test.sh ORVANT_BIN FIXTURES_DIR
# Exit 0 passed, 1 failed, 77 skipped (a tool is missing; under CI that is a failure instead).
set -u

bin=$1

for tool in Xvfb xdotool xwd convert python3 stdbuf; do
  if ! command -v "$tool" >/dev/null 2>&1 ||
     { [ "$tool" = convert ] && ! convert -version 2>/dev/null | grep -q ImageMagick; }; then
    if [ -n "${CI:-}" ]; then
      echo "FAIL: $tool missing (the window test needs xvfb, xdotool, x11-apps, imagemagick)"
      exit 1
    fi
    echo "SKIP: $tool missing"
    exit 77
  fi
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/window_test.XXXXXX") || exit 1
xvfb=""
run=""
cleanup() {
  exec 3>&-
  if [ -n "$run" ] && kill -0 "$run" 2>/dev/null; then kill -KILL "$run" 2>/dev/null; fi
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap "exit 1" INT TERM HUP

failed=0
fail() { echo "FAIL: $*"; failed=1; }
die() {
  echo "FAIL: $*"
  if [ -f "$tmp/out.txt" ]; then echo "--- standard output:"; cat "$tmp/out.txt"; fi
  if [ -s "$tmp/err.txt" ]; then echo "--- standard error:"; cat "$tmp/err.txt"; fi
  exit 1
}

# Polls a command every 50 ms until it succeeds or N seconds have passed: waitfor N COMMAND...
waitfor() {
  local seconds=$1 i
  shift
  for ((i = 0; i < seconds * 20; i++)); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

# At zoom 1000 the bodies sit a quarter pixel inside their pixels, so that their slow drift
# never moves them: (320, 240), (420, 190), (120, 340) in colours 1, 2, 3; at zoom 500 the
# first two are at (320, 240) and (520, 140) and the third is off the screen.
printf '1000 1e9 60\n250 -250 0 1 1 0 0 0\n100250 49750 0 1 1 0 0 0\n-199750 -100250 0 1 1 0 0 0' \
  >"$tmp/state.dat"
at1000=(320:240:1 420:190:2 120:340:3)
at500=(320:240:1 520:140:2)

# A 1600 x 1200 desktop: 90 % of it holds 1280 x 960, so the window's factor is 2.
Xvfb -displayfd 4 -screen 0 1600x1200x24 -nolisten tcp -noreset 4>"$tmp/display" \
  >"$tmp/xvfb.log" 2>&1 &
xvfb=$!
displayready() { grep -q '^[0-9]' "$tmp/display"; }
waitfor 10 displayready || { cat "$tmp/xvfb.log"; die "Xvfb did not start"; }
export DISPLAY=":$(head -n1 "$tmp/display")"
unset WAYLAND_DISPLAY

# Line-buffered standard output, so the status screen can be watched while the run goes on
# (stdbuf preloads a library, which a sanitized build must accept). The display libraries
# (libdbus, the GL drivers) keep a few allocations to the end: no leak report for them.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0:detect_leaks=0"
# A command with standard input a terminal of its own, as when a user starts it from one, that
# no one types into.
cat >"$tmp/pty.py" <<'EOF'
import os, subprocess, sys
master, slave = os.openpty()
sys.exit(subprocess.call(sys.argv[1:], stdin=slave))
EOF
# start KEYS [STATE [NAME=VALUE...]]: the run of STATE (state.dat) with keys from KEYS (a file,
# or "pty": a terminal).
start() {
  rm -f "$tmp/out.dat"
  local in=$1 pty=()
  [ "$in" = pty ] && in=/dev/null pty=(python3 "$tmp/pty.py")
  (cd "$tmp" && exec "${pty[@]}" env ORVANT_DISPLAY=window "${@:3}" stdbuf -oL "$bin" \
    "${2:-state.dat}" xy out.dat >"$tmp/out.txt" 2>"$tmp/err.txt" <"$in") &
  run=$!
}

# The window's title: the name, then the run's figures or its end.
title='^ORVANT-C( - .*)?$'

# The window's id in $win and its place in $wx $wy $ww $wh.
findwindow() {
  win=$(timeout 10 xdotool search --sync --name "$title" 2>/dev/null | head -n1)
  [ -n "$win" ] || die "no window appeared"
  local WINDOW X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$win")"
  wx=$X wy=$Y ww=$WIDTH wh=$HEIGHT
}
nowindow() { ! xdotool search --name "$title" >/dev/null 2>&1; }
titled() { xdotool getwindowname "$win" | grep -qE "$1"; }
sendkey() { xdotool windowfocus --sync "$win" && xdotool key --clearmodifiers "$1"; }

# Succeeds when the window shows exactly the given pixels (COLUMN:ROW:COLOUR, each a block of
# factor x factor) on the palette's black; the differences are left in $tmp/diff.
picture() {
  xwd -root -silent | convert xwd:- -crop "${ww}x${wh}+${wx}+${wy}" +repage rgb:"$tmp/win.rgb" \
    2>/dev/null || return 1
  python3 - "$tmp/win.rgb" "$ww" "$wh" "$@" >"$tmp/diff" <<'EOF'
import sys
path, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
k = w // 640
rgb = {1: (0, 0, 170), 2: (0, 170, 0), 3: (0, 170, 170)}
want = {}
for spot in sys.argv[4:]:
    col, row, c = map(int, spot.split(":"))
    want[(col, row)] = rgb[c]
data = open(path, "rb").read()
if len(data) != w * h * 3:
    print("capture of %d bytes, not %d" % (len(data), w * h * 3))
    sys.exit(1)
bad = []
for y in range(h):
    line = data[3 * w * y : 3 * w * (y + 1)]
    marked = any(r == y // k for _, r in want)
    if not marked and line.count(0) == len(line):
        continue
    for x in range(w):
        got = tuple(line[3 * x : 3 * x + 3])
        exp = want.get((x // k, y // k), (0, 0, 0))
        if got != exp:
            bad.append("window pixel (%d, %d): %s, not %s" % (x, y, got, exp))
print("\n".join(bad[:12]))
sys.exit(1 if bad else 0)
EOF
}
# shows WHAT CHECK ARGS...: waits until CHECK (picture or console) succeeds; else fails,
# showing the differences.
shows() {
  local what=$1 check=$2
  shift 2
  waitfor 10 "$check" "$@" || { cat "$tmp/diff"; fail "$what: the window does not show the $check"; }
}
checkpicture() { shows "$1" picture "${@:2}"; }

# Succeeds when the window shows the text console holding exactly the given lines from its
# top, in the console font, light grey on black; the differences are left in $tmp/diff.
console() {
  xwd -root -silent | convert xwd:- -crop "${ww}x${wh}+${wx}+${wy}" +repage rgb:"$tmp/win.rgb" \
    2>/dev/null || return 1
  python3 - "$tmp/win.rgb" "$ww" "$wh" "$@" >"$tmp/diff" <<'EOF'
import gzip, sys
path, w, h, lines = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4:]
k = w // 640
font = gzip.open("/usr/share/consolefonts/Lat15-VGA16.psf.gz").read()
mode, height = font[2], font[3]
count = 512 if mode & 1 else 256
of = {}
at, glyph = 4 + count * height, 0
while mode & 2 and glyph < count and at + 1 < len(font):
    u = font[at] | font[at + 1] << 8
    at += 2
    if u == 0xFFFF:
        glyph += 1
    elif u < 0xFFFE and u not in of:
        of[u] = glyph
top = (480 - 25 * height) // 2
data = open(path, "rb").read()
if len(data) != w * h * 3:
    print("capture of %d bytes, not %d" % (len(data), w * h * 3))
    sys.exit(1)
ink, paper = bytes((170, 170, 170)), bytes((0, 0, 0))
bad = []
for y in range(h):
    row, dy = divmod(y // k - top, height)
    text = lines[row] if y // k >= top and row < len(lines) else ""
    want = []
    for x in range(640):
        col = x // 8
        on = False
        if col < len(text):
            g = of.get(ord(text[col]), ord(text[col]))
            on = font[4 + g * height + dy] & (0x80 >> (x % 8)) != 0
        want.append((ink if on else paper) * k)
    want = b"".join(want)
    got = data[3 * w * y : 3 * w * (y + 1)]
    if got != want:
        x = next(i for i in range(0, 3 * w, 3) if got[i : i + 3] != want[i : i + 3]) // 3
        bad.append("window pixel (%d, %d): %s, not %s" % (x, y, tuple(got[3 * x : 3 * x + 3]),
                                                           tuple(want[3 * x : 3 * x + 3])))
print("\n".join(bad[:12]))
sys.exit(1 if bad else 0)
EOF
}
checkconsole() { shows "$1" console "${@:2}"; }

exited() { ! kill -0 "$run" 2>/dev/null; }
# Waits for the run to end and checks its status, the saved file and the report.
checkend() {
  local what=$1 rc
  waitfor 10 exited || die "$what: the run did not end"
  wait "$run"
  rc=$?
  run=""
  [ "$rc" -eq 0 ] || fail "$what: exit status $rc, not 0"
  [ -s "$tmp/out.dat" ] || fail "$what: out.dat was not written"
  [ "$(wc -l <"$tmp/out.dat")" -eq 3 ] || fail "$what: out.dat does not hold 3 bodies"
  grep -qx 'r=2' "$tmp/out.txt" || fail "$what: no report 'r=2' on standard output"
  grep -q '^ data saved to file out.dat$' "$tmp/out.txt" || fail "$what: no 'data saved to file'"
}
status() { grep -qx " Zoom: $1" "$tmp/out.txt"; }

# 1. A window at a whole factor with the three bodies; "+" halves the zoom and clears the
# screen; F1 (0 then 59) switches to the status screen and straight back to a new window;
# "e" typed into the window ends the run and saves it.
start /dev/null
findwindow
[ $((ww * 480)) -eq $((wh * 640)) ] && [ $((ww % 640)) -eq 0 ] ||
  fail "window of ${ww}x${wh} is not 640x480 times a whole factor"
[ "$ww" -eq 1280 ] || fail "window ${ww} wide on a 1600x1200 desktop, not 1280 (factor 2)"
[ "$wx" -ge 0 ] && [ "$wy" -ge 0 ] && [ $((wx + ww)) -le 1600 ] && [ $((wy + wh)) -le 1200 ] ||
  die "window at ${wx},${wy} ${ww}x${wh} is not inside the screen"
checkpicture "at zoom 1000" "${at1000[@]}"
waitfor 10 titled '^ORVANT-C - [0-9]+ passes, day [0-9.]+ of 1000000000\.0, 3 bodies, [0-9]+ passes/s, [0-9:?]+ to go, dE/E [-+][0-9.]+e[-+][0-9]+$' ||
  fail "no figures of the run in the window's title: $(xdotool getwindowname "$win")"
sendkey plus || fail "xdotool key plus"
checkpicture "after +" "${at500[@]}"
sendkey F1 || fail "xdotool key F1"
waitfor 10 status 500.000000 || fail "F1: no status screen with the halved zoom"
findwindow
checkpicture "back from F1" "${at500[@]}"
sendkey e || fail "xdotool key e"
checkend "e in the window"
[ "$(grep -c '^ r   : 2$' "$tmp/out.txt")" -eq 1 ] ||
  fail "F1 did not show the status screen exactly once"
head -n1 "$tmp/out.dat" | grep -q '^500\.000000 ' || fail "out.dat does not hold the zoom 500"

# 2. Enter turns the window into the text console of the status screen, holding exactly the
# status lines; "x" in the window brings the trails back in the same window, and so does a key
# from standard input; closing the window ends the run as "e" does.
mkfifo "$tmp/keys"
exec 3<>"$tmp/keys"
start "$tmp/keys"
findwindow
first=$win
checkpicture "second run" "${at1000[@]}"
sendkey Return || fail "xdotool key Return"
waitfor 10 status 1000.000000 || fail "Enter: no status screen"
checkconsole "Enter" " r   : 2" " Zoom: 1000.000000"
titled '^ORVANT-C - status screen: ' || fail "Enter: no hint in the title: $(xdotool getwindowname "$win")"
sendkey minus || fail "xdotool key minus"
waitfor 10 status 2000.000000 || fail "-: no status screen after -"
checkconsole "- in the console" " r   : 2" " Zoom: 2000.000000"
at2000=(320:240:1 370:215:2 220:290:3)
sendkey x || fail "xdotool key x"
checkpicture "x in the console" "${at2000[@]}"
sendkey Return || fail "xdotool key Return"
checkconsole "Enter again" " r   : 2" " Zoom: 2000.000000"
printf x >&3
checkpicture "x from standard input" "${at2000[@]}"
findwindow
[ "$win" = "$first" ] || fail "the trails came back in another window"
# What a window manager sends when its close button is pressed.
python3 - "$win" <<'EOF' || fail "could not ask the window to close"
import ctypes, ctypes.util, sys
x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                         ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("l", ctypes.c_long * 5), ("pad", ctypes.c_long * 24)]
d = x.XOpenDisplay(None)
if not d:
    sys.exit(1)
ev = ClientMessage(type=33, window=int(sys.argv[1]), format=32)
ev.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
ev.l[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
ok = x.XSendEvent(d, ev.window, 0, 0, ctypes.byref(ev))
x.XCloseDisplay(d)
sys.exit(0 if ok else 1)
EOF
checkend "closing the window"
exec 3>&-

# 3. A run that reaches its end with a person at the keys (standard input a terminal) keeps its
# window and its last picture, the title saying so, until a key in the window, and then ends as
# ever; with ORVANT_HOLD=0, or standard input /dev/null (a script, cron, CI), the window just
# goes.
sed '1s/.*/1000 0.1 60/' "$tmp/state.dat" >"$tmp/day.dat"  # a tenth of a day
start pty day.dat
findwindow
waitfor 20 titled '^ORVANT-C - the run has ended: any key closes the window$' ||
  fail "hold: the title does not say that the run has ended: $(xdotool getwindowname "$win")"
checkpicture "the held picture" "${at1000[@]}"
exited && fail "hold: the run ended without a key"
sendkey space || fail "xdotool key space"
waitfor 10 nowindow || fail "hold: the window did not close on a key"
checkend "a key after the hold"
grep -q '^ r   :' "$tmp/out.txt" && fail "hold: the closing key reached the run"
start pty day.dat ORVANT_HOLD=0
checkend "ORVANT_HOLD=0"
start /dev/null day.dat
checkend "standard input /dev/null"

# 4. The window destroyed from outside (its connection killed, as xdotool windowkill does, or
# the window itself) ends the run as closing it does: saved, reported, status 0.
start /dev/null
findwindow
checkpicture "before windowkill" "${at1000[@]}"
xdotool windowkill "$win" || fail "xdotool windowkill"
checkend "windowkill"
grep -q 'connection to the display server was lost' "$tmp/err.txt" ||
  fail "windowkill: no word of the lost display on standard error"
# Its window destroyed by another client, which leaves the connection: the same end.
start /dev/null
findwindow
python3 - "$win" <<'EOF' || fail "could not destroy the window"
import ctypes, ctypes.util, sys
x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
d = x.XOpenDisplay(None)
if not d:
    sys.exit(1)
x.XDestroyWindow(d, int(sys.argv[1]))
x.XCloseDisplay(d)
EOF
checkend "the window destroyed"

# 5. No display server: the forced window cannot start.
rm -f "$tmp/out.dat"
(cd "$tmp" && env -u DISPLAY -u WAYLAND_DISPLAY ORVANT_DISPLAY=window \
  timeout 10 "$bin" state.dat xy out.dat >"$tmp/out.txt" 2>"$tmp/err.txt" </dev/null)
rc=$?
[ "$rc" -eq 1 ] || fail "without a display: exit status $rc, not 1"
grep -qx '  Graphics error: no display server is reachable' "$tmp/out.txt" ||
  fail "without a display: no 'Graphics error: no display server is reachable'"
[ ! -e "$tmp/out.dat" ] || fail "without a display: out.dat was written"

# A display that no server answers: the window must not start elsewhere, unseen.
for ((n = 900; n < 1000; n++)); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] ||
    grep -q "@/tmp/.X11-unix/X$n\$" /proc/net/unix 2>/dev/null || break
done
(cd "$tmp" && env -u WAYLAND_DISPLAY DISPLAY=":$n" ORVANT_DISPLAY=window \
  timeout 10 "$bin" state.dat xy out.dat >"$tmp/out.txt" 2>"$tmp/err.txt" </dev/null)
rc=$?
[ "$rc" -eq 1 ] || fail "display :$n with no server: exit status $rc, not 1"
grep -q '^  Graphics error: no display server is reachable (' "$tmp/out.txt" ||
  fail "display :$n with no server: no 'Graphics error: no display server is reachable (...)'"

# 6. The display server goes away while the window shows the text console: the same end.
start /dev/null
findwindow
sendkey Return || fail "xdotool key Return"
waitfor 10 status 1000.000000 || fail "Enter: no status screen"
kill "$xvfb"
wait "$xvfb" 2>/dev/null
xvfb=""
checkend "the display server gone"

if [ "$failed" -ne 0 ]; then
  echo "--- standard output of the last run:"
  cat "$tmp/out.txt"
  exit 1
fi
echo "PASS"
