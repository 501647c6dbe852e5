#!/usr/bin/env bash
# Builds the benchmarks with the deliverables' release flags and runs them;
# the ratio table comes last, from the fastest of three repetitions per case.
# Extra arguments go to the benchmark program (for example
# --benchmark_filter=stereo32 or --benchmark_repetitions=1).
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$BRIM_ROOT"

brim_require_packages "${BRIM_BUILD_PACKAGES[@]}" "${BRIM_BENCH_PACKAGES[@]}"
brim_configure_build bench
echo "== $(nproc) cores"
build/bench/bench/brim_bench --benchmark_repetitions=3 "$@"
