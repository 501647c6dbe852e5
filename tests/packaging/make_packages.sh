#!/usr/bin/env bash
# make_packages.sh SOURCE OUT NATIVE_BUILD OTHER_BUILD...
# dist/ as ./build.sh lays it out, from the builds' "dist" install component,
# in OUT/dist, and the packages made from it in OUT, with the identity they
# were made with: what the installer, lintian and install-script tests take.
set -euo pipefail
source_dir=$1 out=$2 native=$3
shift 2
rm -rf "$out"
mkdir -p "$out"
for build in "$@"; do
  cmake --install "$build" --prefix "$out/dist" --component dist >/dev/null
done
cp "$native/generated/identity/identity.env" "$out/"
"$source_dir/scripts/package.sh" "$out/dist" "$native" "$out" >/dev/null
