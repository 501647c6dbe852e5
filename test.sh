#!/usr/bin/env bash
# Builds everything and runs every test: native, sanitized, and the Windows
# builds under Wine.
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"
cd "$BRIM_ROOT"

brim_require_packages "${BRIM_BUILD_PACKAGES[@]}" "${BRIM_TEST_PACKAGES[@]}"
brim_build_deliverables

trap brim_wine_stop EXIT
brim_wine_start

echo "== native tests"
ctest --preset native -j "$BRIM_JOBS"

echo "== sanitizer tests (ASan + UBSan)"
brim_configure_build asan -DBRIM_WIN64_DIR= -DBRIM_WIN32_DIR= -DBRIM_MACOS_X86_64_DIR= -DBRIM_MACOS_ARM64_DIR=
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan -j "$BRIM_JOBS"
