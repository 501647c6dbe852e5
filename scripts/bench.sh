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
  # The 512-bit path is in the 64-bit library only.
  pinned=(sse2 avx2)
  [ "$bits" = 64 ] && pinned+=(avx512)
  cmake --build "$dir" -j "$BRIM_JOBS" --target brim_dllbench brim_vst_plugin \
    "${pinned[@]/#/brim_vst_plugin_}" >/dev/null
  echo
  libraries=("$dir/vst/Brimvolerant$bits.dll")
  for path in "${pinned[@]}"; do libraries+=("$dir/vst/Brimvolerant$bits-$path.dll"); done
  wine "$dir/bench/brim_dllbench.exe" "${libraries[@]}"
done
