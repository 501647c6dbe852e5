#!/usr/bin/env bash
# Builds every deliverable into dist/ and runs the main job.
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"
cd "$BRIM_ROOT"

brim_require_packages "${BRIM_BUILD_PACKAGES[@]}"
brim_build_deliverables

if [ -x scripts/demo.sh ]; then
  scripts/demo.sh
fi
echo "Plug-ins and tools are in dist/:"
ls -1 dist | sed 's/^/  dist\//'
