#!/usr/bin/env bash
# Serves the browser page (dist/web) on 127.0.0.1 and prints its address.
#   scripts/serve-web.sh [--port N]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
command -v node >/dev/null || { echo "serve-web.sh needs Node.js (node) on PATH." >&2; exit 1; }
exec node "$root/scripts/serve-web.mjs" "$root/dist/web" "$@"
