#!/usr/bin/env bash
# Builds every deliverable into dist/ and runs the main job: demo renders and
# the response chart, and where everything is. Needs no test tool.
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"
cd "$BRIM_ROOT"

brim_require_packages "${BRIM_BUILD_PACKAGES[@]}"
brim_build_deliverables linux
