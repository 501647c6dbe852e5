#!/usr/bin/env bash
# Builds everything, leaves dist/ as ./build.sh does (demo included), and runs
# every test: native (the Windows builds under Wine among them) and sanitized.
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"
cd "$BRIM_ROOT"

brim_require_packages "${BRIM_BUILD_PACKAGES[@]}" "${BRIM_TEST_PACKAGES[@]}"
brim_node_modules
brim_build_deliverables native

# ctest starts and stops the Wine server (fixture wine_prefix); this only
# stops one an interrupted run leaves behind.
trap 'sh tests/support/wine-prefix.sh stop "$BRIM_ROOT/build/native/wineprefix"' EXIT

# What may include what (docs/ARCHITECTURE.md).
brim_test_includes() {
  "$BRIM_ROOT/scripts/check-includes.sh" "$BRIM_ROOT"
}

brim_test_native() {
  ctest --preset native -j "$BRIM_JOBS"
}

brim_test_asan() {
  brim_step "Building asan" brim_configure_build asan
  ctest --preset asan -j "$BRIM_JOBS"
}

# Every fuzz target over its seed corpus, then 10 s each (libFuzzer, ASan + UBSan).
brim_test_fuzz() {
  brim_step "Building fuzz" brim_configure_build fuzz
  brim_fuzz_smoke 10
}

# The thread tests under ThreadSanitizer.
brim_test_tsan() {
  brim_step "Building tsan" brim_configure_build tsan
  ctest --preset tsan
}

# The test steps in order; a new one is a brim_test_NAME function and a name here.
BRIM_TEST_STEPS=(includes native asan fuzz tsan)
for step in "${BRIM_TEST_STEPS[@]}"; do
  echo "== $step tests"
  "brim_test_$step"
done
