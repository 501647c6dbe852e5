#!/usr/bin/env bash
# check_packages.sh SOURCE NATIVE_BUILD WIN64_BUILD WIN32_BUILD
# The packages built twice, the second time from a second native build folder
# and from copies with other times and modes, must be the same bytes. Then
# their contents, and the .deb unpacked into a scratch root: lv2ls finds the
# plug-in there, and the renderer it installs finds its plug-ins.
set -euo pipefail
source_dir=$1 native=$2 win64=$3 win32=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# shellcheck source=/dev/null
source "$native/generated/identity/identity.env"
name="$BRIM_PRODUCT_NAME-$BRIM_VERSION"
deb="${BRIM_PACKAGE_NAME}_${BRIM_VERSION}_amd64.deb"

second="$scratch/native-again"
cmake --preset native -S "$source_dir" -B "$second" -DBRIM_TESTS=OFF >/dev/null
cmake --build "$second" --parallel 2 --target brim_vst_plugin brim_lv2_plugin brim_clap_plugin brim_au_bundle brimvolerant-render >/dev/null

for run in a b; do
  build=$native
  [ $run = b ] && build=$second
  for from in "$win64" "$win32" "$build"; do
    cmake --install "$from" --prefix "$scratch/$run/dist" --component dist >/dev/null
  done
done
find "$scratch/b/dist" -exec touch -h -d '2001-02-03 04:05:06' {} +
chmod -R g+w "$scratch/b/dist"
"$source_dir/scripts/package.sh" "$scratch/a/dist" "$native" "$scratch/a/out" >/dev/null
(umask 077 && "$source_dir/scripts/package.sh" "$scratch/b/dist" "$second" "$scratch/b/out" >/dev/null)

for file in "$deb" "$name-windows-setup.exe" "$name-windows.zip" "$name-linux-x86_64.tar.gz" "$name-macos.zip"; do
  [ -s "$scratch/a/out/$file" ] || fail "no $file"
  cmp "$scratch/a/out/$file" "$scratch/b/out/$file" || fail "$file differs between two builds"
done
out=$scratch/a/out

# What each archive holds, with the executable bits.
expect_list() {
  local what=$1 got=$2 expected=$3
  [ "$got" = "$expected" ] || fail "$what holds:"$'\n'"$got"$'\n'"expected:"$'\n'"$expected"
}
# "MODE TOP/AS/..." for the dist/ entry FROM and everything in it, in the
# modes package.sh gives (755 or 644).
listing() {
  local top=$1 from=$2 as=$3
  (cd "$scratch/a/dist/$(dirname "$from")" && find "$(basename "$from")" -printf "%M $top/$(dirname "$as")/%p%y\n") |
    sed 's|/\./|/|; s/d$/\//; s/[fl]$//' |
    sed 's/^drwx[r-][w-]x[r-][w-]x /drwxr-xr-x /; s/^-rwx[r-][w-][x-][r-][w-][x-] /-rwxr-xr-x /; s/^-rw-[r-][w-][x-][r-][w-][x-] /-rw-r--r-- /'
}
# The VST3 bundle, one for every platform, goes into each archive whole.
vst3_listing() {
  [ ! -d "$scratch/a/dist/$BRIM_PRODUCT_NAME.vst3" ] || listing "$1" "$BRIM_PRODUCT_NAME.vst3" "$BRIM_PRODUCT_NAME.vst3"
}
win=$name-windows
expect_list "the Windows zip" "$(zipinfo "$out/$win.zip" | awk '/^[-d]/ {print $1, $NF}')" "$( (echo \
"drwxr-xr-x $win/
-rwxr-xr-x $win/Brimvolerant32.dll
-rwxr-xr-x $win/Brimvolerant64.dll
-rw-r--r-- $win/LICENSE.txt
-rw-r--r-- $win/README.txt
drwxr-xr-x $win/win32/
-rwxr-xr-x $win/win32/Brimvolerant.clap
-rwxr-xr-x $win/win32/brimvolerant-render.exe
drwxr-xr-x $win/win64/
-rwxr-xr-x $win/win64/Brimvolerant.clap
-rwxr-xr-x $win/win64/brimvolerant-render.exe"
  vst3_listing "$win") | LC_ALL=C sort -k2)"
linux=$name-linux-x86_64
expect_list "the Linux archive" "$(tar tzvf "$out/$linux.tar.gz" | awk '{print $1, $NF}')" "$( (echo \
"drwxr-xr-x $linux/
-rw-r--r-- $linux/Brimvolerant.clap
-rw-r--r-- $linux/Brimvolerant.so
-rw-r--r-- $linux/LICENSE.txt
-rw-r--r-- $linux/README.txt
-rwxr-xr-x $linux/brimvolerant-render
drwxr-xr-x $linux/$BRIM_PACKAGE_NAME.lv2/
-rw-r--r-- $linux/$BRIM_PACKAGE_NAME.lv2/$BRIM_PACKAGE_NAME.so
-rw-r--r-- $linux/$BRIM_PACKAGE_NAME.lv2/$BRIM_PACKAGE_NAME.ttl
-rw-r--r-- $linux/$BRIM_PACKAGE_NAME.lv2/manifest.ttl
-rwxr-xr-x $linux/install.sh"
  vst3_listing "$linux") | LC_ALL=C sort -k2)"
[ "$(tar tzvf "$out/$linux.tar.gz" | awk '{print $2}' | sort -u)" = 0/0 ] || fail "the Linux archive's files are not root's"
# The macOS archive: each Mac bundle exactly as dist/ holds it, beside the
# licence and the read-me.
mac=$name-macos
expected=$( (echo "drwxr-xr-x $mac/"; echo "-rw-r--r-- $mac/LICENSE.txt"; echo "-rw-r--r-- $mac/README.txt"
  listing "$mac" "$BRIM_PRODUCT_NAME.component" "$BRIM_PRODUCT_NAME.component"
  [ ! -d "$scratch/a/dist/macos/$BRIM_PRODUCT_NAME.clap" ] ||
    listing "$mac" "macos/$BRIM_PRODUCT_NAME.clap" "$BRIM_PRODUCT_NAME.clap"
  vst3_listing "$mac") | LC_ALL=C sort -k2)
expect_list "the macOS zip" "$(zipinfo "$out/$mac.zip" | awk '/^[-dl]/ {print $1, $NF}')" "$expected"
# Each read-me names every plug-in file beside it, and the licence is ours.
for archive in "$name-windows.zip" "$linux.tar.gz" "$mac.zip"; do
  top=${archive%.zip} top=${top%.tar.gz}
  mkdir -p "$scratch/unpacked"
  case $archive in
    *.zip) unzip -q "$out/$archive" -d "$scratch/unpacked" ;;
    *) tar xzf "$out/$archive" -C "$scratch/unpacked" ;;
  esac
  cmp "$scratch/unpacked/$top/LICENSE.txt" "$source_dir/LICENSE" || fail "$archive: LICENSE.txt is not LICENSE"
  for entry in $(cd "$scratch/unpacked/$top" && find . -mindepth 1 -maxdepth 2 \( -name '*.dll' -o -name '*.so' -o -name '*.clap' \
    -o -name '*.lv2' -o -name '*.vst3' -o -name '*.component' -o -name '*.exe' \) ! -path './*.*/*' -printf '%P\n'); do
    grep -qF "$(basename "$entry")" "$scratch/unpacked/$top/README.txt" || fail "$archive: README.txt does not name $entry"
  done
done

# A plain install goes where Linux hosts look, under DESTDIR and the prefix.
DESTDIR="$scratch/destdir" cmake --install "$native" --prefix /opt/brim >/dev/null
expect_list "the installed tree" "$(cd "$scratch/destdir" && find . -type f | LC_ALL=C sort)" \
"./opt/brim/bin/brimvolerant-render
./opt/brim/lib/lv2/$BRIM_PACKAGE_NAME.lv2/$BRIM_PACKAGE_NAME.so
./opt/brim/lib/lv2/$BRIM_PACKAGE_NAME.lv2/$BRIM_PACKAGE_NAME.ttl
./opt/brim/lib/lv2/$BRIM_PACKAGE_NAME.lv2/manifest.ttl
./opt/brim/lib/vst/Brimvolerant.so"

# The .deb: its name, fields and files, unpacked into a scratch root.
[ "$(dpkg-deb -f "$out/$deb" Package Version)" = "Package: $BRIM_PACKAGE_NAME"$'\n'"Version: $BRIM_VERSION" ] ||
  fail "$deb fields: $(dpkg-deb -f "$out/$deb" Package Version)"
# The .deb holds the plain install under /usr, and its documents.
expect_list "the .deb" "$(dpkg-deb -c "$out/$deb" | awk '{print $NF}' | grep -v '/$')" "$( (
  cd "$scratch/destdir/opt/brim" && find . -type f | sed 's|^\./|./usr/|'
  echo "./usr/share/doc/$BRIM_PACKAGE_NAME/changelog.gz"
  echo "./usr/share/doc/$BRIM_PACKAGE_NAME/copyright"
  echo "./usr/share/man/man1/brimvolerant-render.1.gz") | LC_ALL=C sort)"
root="$scratch/root"
dpkg -x "$out/$deb" "$root"
found=$(LV2_PATH="$root/usr/lib/lv2" lv2ls)
[ "$found" = "$BRIM_LV2_URI" ] || fail "lv2ls in the unpacked package found: '$found'"
render="$root/usr/bin/brimvolerant-render"
"$render" -q --generate-demo "$scratch/in.wav" --seconds 0.2
"$render" -q --format wav-16 "$scratch/in.wav" "$scratch/vst.wav" || fail "the installed renderer lacks its VST plug-in"
"$render" -q --format wav-16 --plugin "$root/usr/lib/lv2/$BRIM_PACKAGE_NAME.lv2" "$scratch/in.wav" "$scratch/lv2.wav"
cmp "$scratch/vst.wav" "$scratch/lv2.wav" || fail "the installed plug-ins render differently"
echo "packages: the same bytes from two builds; the .deb installs and renders"
