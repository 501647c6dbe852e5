#!/usr/bin/env bash
# The audio worklet's real-time factor in headless chromium (after ./build.sh).
#   scripts/bench-web.sh [SECONDS]
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$BRIM_ROOT"
brim_require_packages chromium nodejs
brim_node_modules
[ -f dist/web/index.html ] || { echo "No dist/web: run ./build.sh first." >&2; exit 1; }
node bench/web/worklet-bench.mjs dist/web "$@"
