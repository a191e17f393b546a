#!/usr/bin/env bash
# Install and the Debian package: cmake --install into a scratch prefix puts there the two
# programs, the manual pages, the examples, the copyright and the changelog, and nothing else;
# the .deb that CPack makes names its library dependencies, installs into a scratch root with
# dpkg --root (its dependencies are the host's own, hence --force-depends), its orvant-c runs
# an example there, and dpkg --remove leaves no file behind.
# usage: install_test.sh BUILD_DIR
set -u
build=$(realpath "$1")
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
for tool in cpack dpkg dpkg-deb dpkg-shlibdeps file; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: no $tool (Debian's dpkg-dev and file)"
    [ -n "${CI:-}" ] && exit 1
    exit 77
  fi
done
tmp=$(mktemp -d "${TMPDIR:-/tmp}/install_test.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT

expected="bin/orvant-c
bin/orvant-gen
share/doc/orvant-c/changelog.gz
share/doc/orvant-c/copyright
share/doc/orvant-c/examples/README.md
share/doc/orvant-c/examples/binary.dat
share/doc/orvant-c/examples/cluster.dat
share/doc/orvant-c/examples/eight.dat
share/doc/orvant-c/examples/inner.dat
share/doc/orvant-c/examples/two.dat
share/man/man1/orvant-c.1.gz
share/man/man1/orvant-gen.1.gz
share/man/man5/orvant-state.5.gz"

# Runs the installed orvant-c on two.dat in a folder of its own; its report must be the one
# of the built program.
runs() {
  local where=$1 what=$2
  mkdir -p "$tmp/run" && rm -f "$tmp/run/"*
  (cd "$tmp/run" && ORVANT_DISPLAY=memory "$where/bin/orvant-c" \
     "$where/share/doc/orvant-c/examples/two.dat" xy end.dat </dev/null >out.txt 2>err.txt)
  local st=$?
  [ "$st" -eq 0 ] || { fail "$what: orvant-c exited $st: $(cat "$tmp/run/err.txt")"; return; }
  grep -q '^s=172800.000000$' "$tmp/run/out.txt" || fail "$what: no s=172800 in the report"
  [ -s "$tmp/run/end.dat" ] || fail "$what: no end state written"
  "$where/bin/orvant-gen" info "$tmp/run/end.dat" >/dev/null || fail "$what: orvant-gen info failed"
}

# 1. cmake --install into a scratch prefix.
cmake --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log" 2>&1 ||
  fail "cmake --install: $(cat "$tmp/install.log")"
got=$(cd "$tmp/prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
[ "$got" = "$expected" ] || fail "cmake --install put there:"$'\n'"$got"
for gz in "$tmp"/prefix/share/man/man*/*.gz "$tmp/prefix/share/doc/orvant-c/changelog.gz"; do
  gzip -t "$gz" || fail "$gz is not gzip"
done
runs "$tmp/prefix" "installed"

# 2. The package.
(cd "$build" && cpack --config CPackConfig.cmake -G DEB -B "$tmp/pkg") >"$tmp/cpack.log" 2>&1 ||
  { fail "cpack: $(cat "$tmp/cpack.log")"; exit 1; }
deb=$(ls "$tmp"/pkg/orvant-c_*_amd64.deb 2>/dev/null)
[ -f "$deb" ] || { fail "no orvant-c_VERSION_amd64.deb"; exit 1; }
version=$("$build/orvant-c" --version | cut -d' ' -f2)
[ "$(basename "$deb")" = "orvant-c_${version}_amd64.deb" ] ||
  fail "package named $(basename "$deb")"
for field in Package:orvant-c "Version:$version" \
             "Maintainer:ORVANT-C authors <orvant-c@example.org>"; do
  [ "$(dpkg-deb -f "$deb" "${field%%:*}")" = "${field#*:}" ] || fail "control field ${field%%:*}"
done
depends=$(dpkg-deb -f "$deb" Depends)
names=$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends")
for lib in libc6 libpng16-16 libstdc++6; do
  grep -qxF "$lib" <<<"$names" || fail "Depends lacks $lib: $depends"
done
content=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | LC_ALL=C sort)
[ "$content" = "$expected" ] || fail "the package holds:"$'\n'"$content"

# 3. Into a scratch root, and out again.
root=$tmp/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg --root="$root" --force-depends --force-not-root --log=/dev/null -i "$deb" \
  >"$tmp/dpkg.log" 2>&1 || fail "dpkg -i: $(cat "$tmp/dpkg.log")"
runs "$root/usr" "in the scratch root"
dpkg --root="$root" --force-depends --force-not-root --log=/dev/null --remove orvant-c \
  >"$tmp/dpkg.log" 2>&1 || fail "dpkg --remove: $(cat "$tmp/dpkg.log")"
left=$(cd "$root" && find . -path ./var -prune -o -print | sed 1d)
[ -z "$left" ] || fail "left after removal: $left"

if [ "$fails" -gt 0 ]; then
  echo "$fails failed"
  exit 1
fi
echo "install and package: all checks passed"
