#!/usr/bin/env bash
# A long fuzzing campaign on one target: scripts/fuzz.sh TARGET SECONDS
# Targets: the folders of tests/fuzz/corpus (one per target). New inputs are kept
# in build/fuzz-corpus/TARGET (grown from tests/fuzz/corpus/TARGET, kept from
# one campaign to the next); crashes, leaks and hangs go to
# build/fuzz-findings/TARGET/.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$BRIM_ROOT"

if [ $# -ne 2 ] || ! [[ $2 =~ ^[0-9]+$ ]] || [ ! -d "tests/fuzz/corpus/$1" ]; then
  echo "usage: scripts/fuzz.sh TARGET SECONDS (TARGET: $(ls tests/fuzz/corpus | tr '\n' ' '))" >&2
  exit 2
fi
target=$1 seconds=$2

brim_require_packages "${BRIM_BUILD_PACKAGES[@]}" "${BRIM_TEST_PACKAGES[@]}"
brim_configure_build fuzz
corpus=build/fuzz-corpus/$target findings=build/fuzz-findings/$target
mkdir -p "$corpus" "$findings"
# The first folder receives what the campaign finds; the seeds stay as they are.
"build/fuzz/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "tests/fuzz/corpus/$target"
echo "corpus: $corpus ($(ls "$corpus" | wc -l) inputs); findings: $findings"
