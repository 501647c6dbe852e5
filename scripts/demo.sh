#!/usr/bin/env bash
# The main job after the build: a demo input made by the renderer itself,
# rendered at three settings of the knob, and the response chart.
set -euo pipefail
cd "$(dirname "$0")/.."

render=dist/brimvolerant-render
demo=dist/demo
mkdir -p "$demo"
"$render" -q --generate-demo "$demo/input.wav" --seconds 4
for distance in 0.25 0.5 1.0; do
  "$render" -q --distance "$distance" "$demo/input.wav" "$demo/distance-$distance.wav"
done
"$render" -q --response "$demo/response.svg"

# Every plug-in dist/ holds, by format, from the build's formats manifest.
source scripts/formats.sh
echo "Plug-ins:"
declare -A listed=()
order=()
while IFS=$'\t' read -r title item; do
  [ -e "dist/$item" ] || continue
  [ -n "${listed[$title]:-}" ] || order+=("$title")
  listed[$title]+=" dist/$item"
done < <(brim_manifest_items "$(brim_manifest build/native)")
for title in "${order[@]}"; do
  echo "  $title:${listed[$title]}"
done
echo "Renderer: $render (Windows: dist/brimvolerant-render.exe, which is the 64-bit one, dist/win64/ and dist/win32/)"
echo "Demo input: $demo/input.wav"
echo "Renders:    $demo/distance-0.25.wav $demo/distance-0.5.wav $demo/distance-1.0.wav"
echo "Response:   $demo/response.svg (open it in a browser)"
echo "Browser:    dist/web/ (scripts/serve-web.sh serves it on 127.0.0.1 and prints the address)"
