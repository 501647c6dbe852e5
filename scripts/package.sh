#!/usr/bin/env bash
# What a user downloads, packed from a dist/ folder: the .deb, the Windows
# installer, and one archive per platform, each with the licence and a
# read-me. The same inputs give the same bytes: fixed times (the last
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
# Outside a git checkout (an unpacked source tree, a root without git) the
# release's date in the Debian changelog stands in, as Debian's own tools take
# it; never 1970, which lintian refuses.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null ||
  dpkg-parsechangelog -l "$root/packaging/debian/changelog" -STimestamp)}
export SOURCE_DATE_EPOCH=$epoch TZ=UTC LC_ALL=C
umask 022
name="$BRIM_PRODUCT_NAME-$BRIM_VERSION"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Copies the given dist/ entries into the stage folder TOP, keeping their
# layout and executable bits; ENTRY=NAME puts an entry under another path.
stage() {
  local top=$1 entry from to
  shift
  for entry in "$@"; do
    from=${entry%%=*} to=${entry#*=}
    mkdir -p "$scratch/$top/$(dirname "$to")"
    cp -R --preserve=mode "$dist/$from" "$scratch/$top/$to"
  done
}

readme() {
  sed "s/@VERSION@/$BRIM_VERSION/" "$root/packaging/$1" >"$scratch/$2"
}

licence() {
  cp "$root/LICENSE" "$scratch/$1/LICENSE.txt"
}

# ELF files stripped as Debian strips them (the same bytes in give the same
# bytes out); the other platforms' binaries in a bundle stay as they are.
strip_elf() {
  local file kind
  while IFS= read -r -d '' file; do
    kind=$(file -b "$file")
    case $kind in
      ELF*shared\ object*) strip --remove-section=.comment --remove-section=.note --strip-unneeded "$file" ;;
      ELF*) strip --remove-section=.comment --remove-section=.note "$file" ;;
    esac
  done < <(find "$1" -type f -print0)
}

# Modes 755 and 644 only (executable or not), and one time for everything.
normalise() {
  find "$scratch/$1" -type d -exec chmod 755 {} +
  find "$scratch/$1" -type f -perm -u+x -exec chmod 755 {} +
  find "$scratch/$1" -type f ! -perm -u+x -exec chmod 644 {} +
  find "$scratch/$1" -exec touch -h -d "@$epoch" {} +
}

make_zip() {
  local top=$1 archive=$2
  normalise "$top"
  rm -f "$archive"
  (cd "$scratch" && find "$top" | sort | zip -q -X -y -@ "$archive")
}

make_tar() {
  local top=$1 archive=$2
  normalise "$top"
  tar --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner --format=gnu \
    -C "$scratch" -cf - "$top" | gzip -9n >"$archive"
}

# Windows: every plug-in, both renderers (each finds its DLL one folder up).
win="$name-windows"
carried windows
stage "$win" "${files[@]}" win64/brimvolerant-render.exe win32/brimvolerant-render.exe
readme README-windows.txt "$win/README.txt"
licence "$win"
make_zip "$win" "$out/$win.zip"

# The Windows installer, from the same files.
setup="$name-windows-setup.exe"
if ! makensis -V2 -NOCD -INPUTCHARSET UTF8 "-DVERSION=$BRIM_VERSION" "-DPRODUCT=$BRIM_PRODUCT_NAME" \
  "-DPUBLISHER=$BRIM_VENDOR" "-DHOMEPAGE=$BRIM_HOMEPAGE" "-DFILES=$scratch/$win" "-DOUTFILE=$out/$setup" \
  "$root/packaging/windows/installer.nsi" >"$scratch/makensis.log" 2>&1; then
  cat "$scratch/makensis.log" >&2
  exit 1
fi

# Linux: every plug-in and the renderer, side by side, and the script that
# puts them where hosts look.
linux="$name-linux-x86_64"
carried linux
stage "$linux" "${files[@]}" brimvolerant-render
readme README-linux.txt "$linux/README.txt"
licence "$linux"
cp "$root/packaging/linux/install.sh" "$scratch/$linux/install.sh"
strip_elf "$scratch/$linux"
make_tar "$linux" "$out/$linux.tar.gz"

# macOS: every bundle at the top of its folder (the macOS-only ones come from
# dist/macos/), the smoke test a Mac user runs beside them, the licence and
# where each goes.
mac="$name-macos"
carried macos
for file in "${!files[@]}"; do
  files[file]="${files[file]}=${files[file]#macos/}"
done
stage "$mac" "${files[@]}"
cp --preserve=mode "$root/scripts/mac-smoke-test.sh" "$scratch/$mac/"
readme README-macos.txt "$mac/README.txt"
licence "$mac"
make_zip "$mac" "$out/$mac.zip"

# The Debian package: the native build's "linux" install component under /usr,
# stripped, with its copyright, changelog and manual page.
deb="$scratch/deb"
DESTDIR="$deb" cmake --install "$build" --prefix /usr --component linux >/dev/null
strip_elf "$deb"
doc="$deb/usr/share/doc/$BRIM_PACKAGE_NAME"
mkdir -p "$doc" "$deb/usr/share/man/man1" "$deb/DEBIAN"
gzip -9n <"$root/packaging/debian/changelog" >"$doc/changelog.gz"
{
  echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  echo "Upstream-Name: $BRIM_PRODUCT_NAME"
  echo "Upstream-Contact: $BRIM_MAINTAINER"
  echo "Source: $BRIM_HOMEPAGE"
  echo
  echo "Files: *"
  echo "Copyright: $(sed -n 's/^Copyright (c) //p' "$root/LICENSE")"
  echo "License: Expat"
  echo
  echo "License: Expat"
  sed '1,/^Copyright/d' "$root/LICENSE" | sed '/./,$!d; s/^$/./; s/^/ /'
} >"$doc/copyright"
# The page is made from the packaged program's own --help, so it never lags it.
help2man --no-info --include "$root/packaging/debian/brimvolerant-render.h2m" \
  "$deb/usr/bin/brimvolerant-render" | gzip -9n >"$deb/usr/share/man/man1/brimvolerant-render.1.gz"
mkdir -p "$scratch/shlibs/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$BRIM_PACKAGE_NAME" "$BRIM_PACKAGE_NAME" \
  >"$scratch/shlibs/debian/control"
elves=()
while IFS= read -r -d '' file; do
  case $(file -b "$file") in ELF*) elves+=("$file") ;; esac
done < <(find "$deb/usr" -type f -print0 | sort -z)
if ! depends=$(cd "$scratch/shlibs" && dpkg-shlibdeps -O "${elves[@]/#/-e}" 2>"$scratch/shlibdeps.log"); then
  cat "$scratch/shlibdeps.log" >&2
  exit 1
fi
depends=${depends#shlibs:Depends=}
(cd "$deb" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$deb/DEBIAN/md5sums"
size=$(du -sk --apparent-size --exclude=DEBIAN "$deb" | cut -f1)
# The description names each plug-in the package carries and its folder.
titles=() folders=""
while IFS=$'\t' read -r title folder; do
  titles+=("$title")
  folders+=" The $title plug-in goes to /usr/$folder.\n"
done < <(brim_manifest_formats "$manifest" deb)
summary=${titles[0]}
for ((i = 1; i < ${#titles[@]}; i++)); do
  if ((i < ${#titles[@]} - 1)); then summary+=", ${titles[i]}"; else summary+=" and ${titles[i]}"; fi
done
sed -e "s|@PACKAGE@|$BRIM_PACKAGE_NAME|; s|@VERSION@|$BRIM_VERSION|; s|@ARCH@|$(dpkg --print-architecture)|" \
  -e "s|@MAINTAINER@|$BRIM_MAINTAINER|; s|@SIZE@|$size|; s|@DEPENDS@|$depends|; s|@HOMEPAGE@|$BRIM_HOMEPAGE|" \
  -e "s|@TITLES@|$summary|; s|^@FOLDERS@\$|${folders%\\n}|" \
  "$root/packaging/debian/control.in" >"$deb/DEBIAN/control"
normalise deb
debfile="$out/${BRIM_PACKAGE_NAME}_${BRIM_VERSION}_$(dpkg --print-architecture).deb"
dpkg-deb --root-owner-group -Zxz --build "$deb" "$debfile" >/dev/null

echo "Packages:"
for file in "$debfile" "$out/$setup" "$out/$win.zip" "$out/$linux.tar.gz" "$out/$mac.zip"; do
  echo "  ${file#"$root"/}"
done
