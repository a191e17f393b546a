#!/usr/bin/env bash
# Runs the fuzz targets built in BUILD (make fuzz does both steps).
#
#   fuzz/run.sh BUILD SECONDS   each target for SECONDS on its corpus; status 1 on a finding
#   fuzz/run.sh BUILD merge     adds to tests/corpus/ the inputs found that add coverage
#   fuzz/run.sh BUILD coverage  line coverage of the committed corpus (BUILD built with
#                               -fprofile-instr-generate -fcoverage-mapping)
#
# Per target: BUILD/corpus/T collects what the runs find, BUILD/crashes/T-* what they break
# on, BUILD/fuzz-T.log the whole output. FUZZ_FLAGS adds libFuzzer options (-fork=8, ...).
set -euo pipefail
cd "$(dirname "$0")/.."

build=$1
mode=$2
targets=(reader loop roundtrip)

# The reader's seeds: the examples and test fixtures as they stand, the malformed inputs of
# fuzz/seeds/reader, and a file whose first number straddles the reader's 64 KiB buffer. The
# round trip's: the same files after no key and three passes.
gather() {
  rm -rf "$build/seeds/reader" "$build/seeds/roundtrip"
  mkdir -p "$build/seeds/reader" "$build/seeds/roundtrip"
  for t in "${targets[@]}"; do mkdir -p "tests/corpus/$t"; done
  for f in examples/*.dat tests/fixtures/reader/* tests/fixtures/e2e/*.dat; do
    cp "$f" "$build/seeds/reader/${f//\//-}"
  done
  { head -c 65534 /dev/zero | tr '\0' ' '; printf '5000 2 60\n0 0 0 1e15 2 0 0 0'; } \
    >"$build/seeds/reader/straddle.dat"
  for f in "$build"/seeds/reader/*; do
    { printf '\0\3'; cat "$f"; } >"$build/seeds/roundtrip/$(basename "$f")"
  done
}

seeds() {  # the folders of inputs kept for target $1
  local t=$1
  echo "tests/corpus/$t" "fuzz/seeds/$t"
  if [ -d "$build/seeds/$t" ]; then echo "$build/seeds/$t"; fi
}

case "$mode" in
  merge)
    gather
    for t in "${targets[@]}"; do
      # Start from everything already kept; libFuzzer adds only what reaches new edges (with
      # hit counts too it would keep a hundred files and more).
      work=$(mktemp -d)
      known=$(mktemp -d)
      for d in $(seeds "$t"); do cp "$d"/* "$work/" 2>/dev/null || true; done
      cp "$work"/* "$known/" 2>/dev/null || true
      "$build/fuzz/${t}_fuzz" -merge=1 -use_counters=0 "$work" "$build/corpus/$t" >"$build/merge-$t.log" 2>&1
      added=0
      for f in "$work"/*; do
        if [ ! -e "$known/$(basename "$f")" ]; then
          cp "$f" "tests/corpus/$t/"
          added=$((added + 1))
        fi
      done
      rm -rf "$work" "$known"
      echo "$t: $added inputs added to tests/corpus/$t ($(ls "tests/corpus/$t" | wc -l) in all)"
    done
    ;;
  coverage)
    gather
    rm -f "$build"/cov-*.profraw
    for t in "${targets[@]}"; do
      # shellcheck disable=SC2046
      LLVM_PROFILE_FILE="$build/cov-$t-%p.profraw" \
        "$build/fuzz/${t}_fuzz" -runs=0 $(seeds "$t") >"$build/cov-$t.log" 2>&1
    done
    llvm-profdata merge -sparse "$build"/cov-*.profraw -o "$build/cov.profdata"
    llvm-cov report -instr-profile="$build/cov.profdata" "$build/fuzz/reader_fuzz" \
      -object "$build/fuzz/loop_fuzz" -object "$build/fuzz/roundtrip_fuzz" bodies io \
      display/view.cpp display/keys.cpp display/console.cpp display/screen.cpp \
      display/textscreen.cpp sim
    ;;
  *)
    gather
    status=0
    for t in "${targets[@]}"; do
      mkdir -p "$build/corpus/$t" "$build/crashes" "tests/corpus/$t"
      echo "== ${t}_fuzz for $mode s"
      # shellcheck disable=SC2046,SC2086
      if "$build/fuzz/${t}_fuzz" -max_total_time="$mode" -timeout=10 \
          -print_final_stats=1 -artifact_prefix="$build/crashes/$t-" ${FUZZ_FLAGS:-} \
          "$build/corpus/$t" $(seeds "$t") >"$build/fuzz-$t.log" 2>&1; then
        # One job: its first and last status and its figures; several (-fork): the last status.
        grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::' "$build/fuzz-$t.log" || true
        grep -E '^#[0-9]+: cov:' "$build/fuzz-$t.log" | tail -n 1 || true
      else
        status=1
        tail -n 60 "$build/fuzz-$t.log"
        echo "${t}_fuzz found a fault: see $build/fuzz-$t.log and $build/crashes/"
      fi
    done
    exit $status
    ;;
esac
