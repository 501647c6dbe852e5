#!/usr/bin/env bash
# Line coverage of one fuzz target: scripts/fuzz-coverage.sh TARGET
# Replays the seeds (tests/fuzz/corpus/TARGET) and what campaigns of
# scripts/fuzz.sh found (build/fuzz-corpus/TARGET) through a build with
# source-based coverage, and prints llvm-cov's report for the project's own
# sources (the tests and system headers left out).
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$BRIM_ROOT"

if [ $# -ne 1 ] || [ ! -d "tests/fuzz/corpus/$1" ]; then
  echo "usage: scripts/fuzz-coverage.sh TARGET (TARGET: $(ls tests/fuzz/corpus | tr '\n' ' '))" >&2
  exit 2
fi
target=$1

brim_require_packages "${BRIM_BUILD_PACKAGES[@]}" "${BRIM_TEST_PACKAGES[@]}"
cmake --preset fuzz-coverage -S "$BRIM_ROOT" --log-level=WARNING >/dev/null
cmake --build build/fuzz-coverage -j "$BRIM_JOBS" --target "fuzz_$target" >/dev/null
program=build/fuzz-coverage/tests/fuzz/fuzz_$target
profiles=build/fuzz-coverage/profiles/$target
rm -rf "$profiles"
mkdir -p "$profiles"
corpora=("tests/fuzz/corpus/$target")
if [ -d "build/fuzz-corpus/$target" ]; then corpora+=("build/fuzz-corpus/$target"); fi
# -runs=0: each input once, no fuzzing.
LLVM_PROFILE_FILE="$profiles/run-%p.profraw" "$program" -runs=0 -timeout=10 -rss_limit_mb=2048 "${corpora[@]}" \
  >"$profiles/replay.log" 2>&1
echo "fuzz_$target: $(grep -E 'INITED' "$profiles/replay.log" | tail -1)"
llvm-profdata-14 merge -sparse "$profiles"/run-*.profraw -o "$profiles/merged.profdata"
llvm-cov-14 report "$program" -instr-profile="$profiles/merged.profdata" \
  -ignore-filename-regex='^/usr/|/tests/|/build/'
