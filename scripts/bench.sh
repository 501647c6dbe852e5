#!/usr/bin/env bash
# Builds the benchmarks with the deliverables' release flags and runs them;
# the ratio table (each cascade path side by side) from the fastest of three
# repetitions per case, then the Windows plug-ins timed under Wine. Extra
# arguments go to the native benchmark program (for example
# --benchmark_filter=stereo32 or --benchmark_repetitions=1).
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$BRIM_ROOT"

brim_require_packages "${BRIM_BUILD_PACKAGES[@]}" "${BRIM_BENCH_PACKAGES[@]}"
brim_configure_build bench
echo "== $(nproc) cores"
build/bench/bench/brim_bench --benchmark_repetitions=3 "$@"

# The Windows plug-ins under Wine, each as shipped and pinned to each path, in
# a prefix of their own (the tests' belongs to ctest).
prefix=$BRIM_ROOT/build/bench-wineprefix
trap 'sh tests/support/wine-prefix.sh stop "$prefix" >/dev/null' EXIT
brim_require_packages "${BRIM_TEST_PACKAGES[@]}"
sh tests/support/wine-prefix.sh start "$prefix" >/dev/null
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all DISPLAY=
for bits in 64 32; do
  dir=build/bench-win$bits
  cmake --preset win$bits -B "$dir" -DBRIM_BENCH=ON >/dev/null
  cmake --build "$dir" -j "$BRIM_JOBS" --target brim_dllbench brim_vst_plugin brim_vst_plugin_sse2 \
    brim_vst_plugin_avx2 >/dev/null
  echo
  wine "$dir/bench/brim_dllbench.exe" "$dir/vst/Brimvolerant$bits.dll" \
    "$dir/vst/Brimvolerant$bits-sse2.dll" "$dir/vst/Brimvolerant$bits-avx2.dll"
done
