#!/usr/bin/env bash
# Builds every deliverable into dist/ and runs the main job.
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"
cd "$BRIM_ROOT"

brim_require_packages "${BRIM_BUILD_PACKAGES[@]}"
brim_build_deliverables
# The .deb and one archive per platform, beside the deliverables.
scripts/package.sh dist build/native

# The main job: demo renders and the response chart, and where everything is.
scripts/demo.sh
