#!/usr/bin/env bash
# What a user downloads, packed from a dist/ folder: the .deb, and one archive
# per platform. The same inputs give the same bytes: fixed times (the last
# commit's, or SOURCE_DATE_EPOCH), sorted names, root as owner, plain modes.
#   scripts/package.sh DIST NATIVE_BUILD [OUT]   (OUT defaults to DIST)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dist=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
out=${3:-$dist}
mkdir -p "$out"
out=$(cd "$out" && pwd)
# shellcheck source=/dev/null
source "$build/generated/identity/identity.env"
# shellcheck source=scripts/formats.sh
source "$root/scripts/formats.sh"
manifest=$(brim_manifest "$build")
# The plug-in files a package carries, from the formats manifest.
carried() {
  mapfile -t files < <(brim_manifest_rows "$manifest" path "$1")
}
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)}
export SOURCE_DATE_EPOCH=$epoch TZ=UTC LC_ALL=C
# Modes that CPack takes from the files it writes.
umask 022
name="$BRIM_PRODUCT_NAME-$BRIM_VERSION"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Copies the given dist/ entries into the stage folder TOP, keeping their
# layout and executable bits.
stage() {
  local top=$1 entry
  shift
  for entry in "$@"; do
    mkdir -p "$scratch/$top/$(dirname "$entry")"
    cp -R --preserve=mode "$dist/$entry" "$scratch/$top/$entry"
  done
}

readme() {
  sed "s/@VERSION@/$BRIM_VERSION/" "$root/packaging/$1" >"$scratch/$2"
}

# Modes 755 and 644 only (executable or not), and one time for everything.
normalise() {
  find "$scratch/$1" -type d -exec chmod 755 {} +
  find "$scratch/$1" -type f -perm -u+x -exec chmod 755 {} +
  find "$scratch/$1" -type f ! -perm -u+x -exec chmod 644 {} +
  find "$scratch/$1" -exec touch -h -d "@$epoch" {} +
}

# A zip of what the stage folder TOP holds; with "inside", without TOP itself.
make_zip() {
  local top=$1 archive=$2
  normalise "$top"
  rm -f "$archive"
  if [ "${3:-}" = inside ]; then
    (cd "$scratch/$top" && find . -mindepth 1 -printf '%P\n' | sort | zip -q -X -y -@ "$archive")
  else
    (cd "$scratch" && find "$top" | sort | zip -q -X -y -@ "$archive")
  fi
}

make_tar() {
  local top=$1 archive=$2
  normalise "$top"
  tar --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner --format=gnu \
    -C "$scratch" -cf - "$top" | gzip -9n >"$archive"
}

# Windows: the plug-ins, both renderers (each finds its DLL one folder up).
win="$name-windows"
carried windows
stage "$win" "${files[@]}" win64/brimvolerant-render.exe win32/brimvolerant-render.exe
readme README-windows.txt "$win/README.txt"
make_zip "$win" "$out/$win.zip"

# Linux: the plug-ins and the renderer, side by side.
linux="$name-linux-x86_64"
carried linux
stage "$linux" "${files[@]}" brimvolerant-render
readme README-linux.txt "$linux/README.txt"
make_tar "$linux" "$out/$linux.tar.gz"

# macOS: the bundles as they stand, at the top of the archive, with the smoke
# test a Mac user runs beside them.
mac="$name-macos"
carried macos
stage "$mac" "${files[@]}"
cp --preserve=mode "$root/scripts/mac-smoke-test.sh" "$scratch/$mac/"
make_zip "$mac" "$out/$mac.zip" inside

# The Debian package, from the native build's "linux" install component.
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/deb" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  exit 1
fi
mv "$scratch/deb/${BRIM_PACKAGE_NAME}_${BRIM_VERSION}_"*.deb "$out/"

echo "Packages:"
for file in "$out/${BRIM_PACKAGE_NAME}_${BRIM_VERSION}_"*.deb "$out/$win.zip" "$out/$linux.tar.gz" "$out/$mac.zip"; do
  echo "  ${file#"$root"/}"
done
