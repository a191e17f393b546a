#!/usr/bin/env bash
# A build without SDL2, as on a machine without libsdl2-dev: CMake says so in one line naming
# the package, orvant-c builds and runs on the other screens, links no SDL2, and
# ORVANT_DISPLAY=window says that this build has no window screen (status 1).
# usage: nowindow_test.sh SOURCE_DIR
set -u
src=$(realpath "$1")
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
tmp=$(mktemp -d "${TMPDIR:-/tmp}/nowindow_test.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT

cmake -S "$src" -B "$tmp/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_DISABLE_FIND_PACKAGE_SDL2=ON \
  -DORVANT_TESTS=OFF -DORVANT_BENCH=OFF >"$tmp/configure.log" 2>&1 ||
  { cat "$tmp/configure.log"; fail "configure failed"; exit 1; }
said=$(grep -i 'sdl2' "$tmp/configure.log")
[ "$(grep -c . <<<"$said")" -eq 1 ] || fail "configure said about SDL2:"$'\n'"$said"
grep -q 'libsdl2-dev' <<<"$said" || fail "configure's line names no libsdl2-dev: $said"
cmake --build "$tmp/build" -j 2 --target orvant-c >"$tmp/build.log" 2>&1 ||
  { tail -20 "$tmp/build.log"; fail "build failed"; exit 1; }
bin=$tmp/build/orvant-c
if command -v objdump >/dev/null && objdump -p "$bin" | grep -q 'NEEDED.*SDL'; then
  fail "orvant-c links SDL2"
fi

cp "$src/examples/two.dat" "$tmp/two.dat"
(cd "$tmp" && ORVANT_DISPLAY=window DISPLAY=:0 "$bin" two.dat xy out.dat </dev/null \
   >window.txt 2>&1)
st=$?
[ "$st" -eq 1 ] || fail "ORVANT_DISPLAY=window: status $st, not 1"
grep -qF "Graphics error: this build has no window screen (built without SDL2: install \
libsdl2-dev and build again)" \
  "$tmp/window.txt" || fail "ORVANT_DISPLAY=window said: $(cat "$tmp/window.txt")"
[ -e "$tmp/out.dat" ] && fail "ORVANT_DISPLAY=window wrote out.dat"
# With a display server named, detection goes on past the missing window to the memory screen
# (no terminal: setsid leaves none to draw on).
(cd "$tmp" && env -u ORVANT_DISPLAY DISPLAY=:0 setsid -w "$bin" two.dat xy out.dat </dev/null \
   >run.txt 2>&1)
st=$?
[ "$st" -eq 0 ] || fail "a run without ORVANT_DISPLAY: status $st: $(cat "$tmp/run.txt")"
grep -q '^s=172800.000000$' "$tmp/run.txt" || fail "a run without ORVANT_DISPLAY made no report"

if [ "$fails" -gt 0 ]; then
  echo "$fails failed"
  exit 1
fi
echo "build without SDL2: all checks passed"
