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

for file in "$deb" "$name-windows.zip" "$name-linux-x86_64.tar.gz" "$name-macos.zip"; do
  [ -s "$scratch/a/out/$file" ] || fail "no $file"
  cmp "$scratch/a/out/$file" "$scratch/b/out/$file" || fail "$file differs between two builds"
done
out=$scratch/a/out

# What each archive holds, with the executable bits.
expect_list() {
  local what=$1 got=$2 expected=$3
  [ "$got" = "$expected" ] || fail "$what holds:"$'\n'"$got"$'\n'"expected:"$'\n'"$expected"
}
expect_list "the Windows zip" "$(zipinfo "$out/$name-windows.zip" | awk '/^[-d]/ {print $1, $NF}')" \
"drwxr-xr-x $name-windows/
-rwxr-xr-x $name-windows/Brimvolerant32.dll
-rwxr-xr-x $name-windows/Brimvolerant64.dll
-rw-r--r-- $name-windows/README.txt
drwxr-xr-x $name-windows/win32/
-rwxr-xr-x $name-windows/win32/brimvolerant-render.exe
drwxr-xr-x $name-windows/win64/
-rwxr-xr-x $name-windows/win64/brimvolerant-render.exe"
linux=$name-linux-x86_64
expect_list "the Linux archive" "$(tar tzvf "$out/$linux.tar.gz" | awk '{print $1, $2, $NF}')" \
"drwxr-xr-x 0/0 $linux/
-rw-r--r-- 0/0 $linux/Brimvolerant.so
-rw-r--r-- 0/0 $linux/README.txt
-rwxr-xr-x 0/0 $linux/brimvolerant-render
drwxr-xr-x 0/0 $linux/$BRIM_PACKAGE_NAME.lv2/
-rw-r--r-- 0/0 $linux/$BRIM_PACKAGE_NAME.lv2/$BRIM_PACKAGE_NAME.so
-rw-r--r-- 0/0 $linux/$BRIM_PACKAGE_NAME.lv2/$BRIM_PACKAGE_NAME.ttl
-rw-r--r-- 0/0 $linux/$BRIM_PACKAGE_NAME.lv2/manifest.ttl"
# The macOS archive is the component folder exactly as dist/ holds it.
component="$BRIM_PRODUCT_NAME.component"
expected=$(cd "$scratch/a/dist" && find "$component" -printf '%M %p%y\n' | sed 's/d$/\//; s/[fl]$//' | LC_ALL=C sort -k2 |
  sed 's/^drwx[r-][w-]x[r-][w-]x /drwxr-xr-x /; s/^-rwx[r-][w-][x-][r-][w-][x-] /-rwxr-xr-x /; s/^-rw-[r-][w-][x-][r-][w-][x-] /-rw-r--r-- /')
expect_list "the macOS zip" "$(zipinfo "$out/$name-macos.zip" | awk '/^[-dl]/ {print $1, $NF}')" "$expected"

# A plain install goes where Linux hosts look, under DESTDIR and the prefix.
DESTDIR="$scratch/destdir" cmake --install "$native" --prefix /opt/brim >/dev/null
expect_list "the installed tree" "$(cd "$scratch/destdir" && find . -type f | LC_ALL=C sort)" \
"./opt/brim/bin/brimvolerant-render
./opt/brim/lib/lv2/$BRIM_PACKAGE_NAME.lv2/$BRIM_PACKAGE_NAME.so
./opt/brim/lib/lv2/$BRIM_PACKAGE_NAME.lv2/$BRIM_PACKAGE_NAME.ttl
./opt/brim/lib/lv2/$BRIM_PACKAGE_NAME.lv2/manifest.ttl
./opt/brim/lib/vst/Brimvolerant.so
./opt/brim/lib/vst3/Brimvolerant.vst3/Contents/Resources/moduleinfo.json
./opt/brim/lib/vst3/Brimvolerant.vst3/Contents/x86_64-linux/Brimvolerant.so"

# The .deb: its name, fields and files, unpacked into a scratch root.
[ "$(dpkg-deb -f "$out/$deb" Package Version)" = "Package: $BRIM_PACKAGE_NAME"$'\n'"Version: $BRIM_VERSION" ] ||
  fail "$deb fields: $(dpkg-deb -f "$out/$deb" Package Version)"
expect_list "the .deb" "$(dpkg-deb -c "$out/$deb" | awk '{print $NF}' | grep -v '/$')" \
"./usr/bin/brimvolerant-render
./usr/lib/lv2/$BRIM_PACKAGE_NAME.lv2/$BRIM_PACKAGE_NAME.so
./usr/lib/lv2/$BRIM_PACKAGE_NAME.lv2/$BRIM_PACKAGE_NAME.ttl
./usr/lib/lv2/$BRIM_PACKAGE_NAME.lv2/manifest.ttl
./usr/lib/vst/Brimvolerant.so
./usr/lib/vst3/Brimvolerant.vst3/Contents/Resources/moduleinfo.json
./usr/lib/vst3/Brimvolerant.vst3/Contents/x86_64-linux/Brimvolerant.so"
root="$scratch/root"
dpkg -x "$out/$deb" "$root"
found=$(LV2_PATH="$root/usr/lib/lv2" lv2ls)
[ "$found" = "$BRIM_LV2_URI" ] || fail "lv2ls in the unpacked package found: '$found'"
render="$root/usr/bin/brimvolerant-render"
"$render" -q --generate-demo "$scratch/in.wav" --seconds 0.2
"$render" -q --format wav-16 "$scratch/in.wav" "$scratch/vst.wav" || fail "the installed renderer lacks its VST plug-in"
"$render" -q --format wav-16 --plugin "$root/usr/lib/lv2/$BRIM_PACKAGE_NAME.lv2" "$scratch/in.wav" "$scratch/lv2.wav"
cmp "$scratch/vst.wav" "$scratch/lv2.wav" || fail "the installed plug-ins render differently"
"$render" -q --format wav-16 --plugin "$root/usr/lib/vst3/Brimvolerant.vst3" "$scratch/in.wav" "$scratch/vst3.wav"
cmp "$scratch/vst.wav" "$scratch/vst3.wav" || fail "the installed VST3 bundle renders differently"
echo "packages: the same bytes from two builds; the .deb installs and renders"
