#!/usr/bin/env bash
# check_packages.sh SOURCE NATIVE_BUILD WIN64_BUILD WIN32_BUILD
# The packages built twice, the second time from a second native build folder
# and from copies with other times and modes, must be the same bytes. Then
# their contents, which are every plug-in file the formats manifest gives each
# package, and the .deb unpacked into a scratch root: lv2ls finds the plug-in
# there, and the renderer it installs finds its plug-ins.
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
# shellcheck source=scripts/formats.sh
source "$source_dir/scripts/formats.sh"
manifest=$(brim_manifest "$native")
name="$BRIM_PRODUCT_NAME-$BRIM_VERSION"
deb="${BRIM_PACKAGE_NAME}_${BRIM_VERSION}_amd64.deb"

# The manifest has every format, and each format the packages its platforms
# have: the modules and bundles that drifted out of them once stay in.
for format in vst lv2 clap au; do
  grep -q "^format"$'\t'"$format"$'\t' "$manifest" || fail "no $format in the formats manifest"
done
for file in Brimvolerant.clap win64/Brimvolerant.clap win32/Brimvolerant.clap \
  macos/Brimvolerant.clap/Contents/MacOS/Brimvolerant; do
  grep -q $'\t'"$file"$'\t' "$manifest" || fail "the manifest lacks $file"
done

# What the native build builds of the plug-ins (its own and the macOS ones).
mapfile -t targets < <(paste <(brim_manifest_rows "$manifest" platform) <(brim_manifest_rows "$manifest" target) |
  awk '($1 == "linux" || $1 == "macos") && $2 != "-" {print $2}' | sort -u)
second="$scratch/native-again"
cmake --preset native -S "$source_dir" -B "$second" -DBRIM_TESTS=OFF >/dev/null
cmake --build "$second" --parallel 2 --target "${targets[@]}" brimvolerant-render >/dev/null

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
# The folders a path sits in, innermost first.
parents() {
  local dir
  dir=$(dirname "$1")
  while [ "$dir" != . ]; do
    echo "$dir"
    dir=$(dirname "$dir")
  done
}
# The listing an archive of TOP must give for these dist/ files (and the
# read-me, if named): each folder and file, in name order, with the mode the
# packages give it (755 for folders and what dist/ has executable, else 644).
expected_archive() {
  local top=$1 file
  shift
  {
    echo "drwxr-xr-x $top/"
    for file in "$@"; do
      parents "$file" | sed "s|^|drwxr-xr-x $top/|; s|\$|/|"
      if [ -x "$scratch/a/dist/$file" ] && [ "$file" != README.txt ]; then
        echo "-rwxr-xr-x $top/$file"
      else
        echo "-rw-r--r-- $top/$file"
      fi
    done
  } | LC_ALL=C sort -u -k2
}
mapfile -t windows_files < <(brim_manifest_rows "$manifest" path windows)
expect_list "the Windows zip" "$(zipinfo "$out/$name-windows.zip" | awk '/^[-d]/ {print $1, $NF}')" \
  "$(expected_archive "$name-windows" "${windows_files[@]}" README.txt win64/brimvolerant-render.exe \
    win32/brimvolerant-render.exe)"
linux=$name-linux-x86_64
mapfile -t linux_files < <(brim_manifest_rows "$manifest" path linux)
expect_list "the Linux archive" "$(tar tzvf "$out/$linux.tar.gz" | awk '{print $1, $NF}')" \
  "$(expected_archive "$linux" "${linux_files[@]}" README.txt brimvolerant-render)"
[ "$(tar tzvf "$out/$linux.tar.gz" | awk '{print $2}' | sort -u)" = 0/0 ] || fail "the Linux archive has other owners"
# The macOS archive is the macOS bundles exactly as dist/ holds them (every
# file of each, declared or not, with the folders they sit in) but for the
# files only other platforms' packages carry (a VST3 bundle holds a binary per
# platform), and the smoke test script.
mapfile -t mac_items < <(brim_manifest_rows "$manifest" item macos | LC_ALL=C sort -u)
declare -A not_mac=()
while read -r path; do not_mac[$path]=1; done < <(brim_manifest_rows "$manifest" path)
while read -r path; do unset "not_mac[$path]"; done < <(brim_manifest_rows "$manifest" path macos)
expected=$(cd "$scratch/a/dist" && {
  while read -r mode file; do
    if [ -z "${not_mac[$file]:-}" ]; then
      echo "$mode ${file}f"
      parents "$file" | sed 's|^|drwxr-xr-x |; s|$|d|'
    fi
  done < <(find "${mac_items[@]}" -type f -printf '%M %p\n')
  cd "$source_dir/scripts" && find mac-smoke-test.sh -printf '%M %p%y\n'
} | sed 's/d$/\//; s/[fl]$//' | LC_ALL=C sort -u -k2 |
  sed 's/^drwx[r-][w-]x[r-][w-]x /drwxr-xr-x /; s/^-rwx[r-][w-][x-][r-][w-][x-] /-rwxr-xr-x /; s/^-rw-[r-][w-][x-][r-][w-][x-] /-rw-r--r-- /')
expect_list "the macOS zip" "$(zipinfo "$out/$name-macos.zip" | awk '/^[-dl]/ {print $1, $NF}')" "$expected"

# A plain install goes where Linux hosts look, under DESTDIR and the prefix:
# every installed path the manifest gives.
mapfile -t installed < <(brim_manifest_rows "$manifest" installed deb)
installed+=(bin/brimvolerant-render)
under() {
  printf "$1%s\n" "${installed[@]}" | LC_ALL=C sort
}
DESTDIR="$scratch/destdir" cmake --install "$native" --prefix /opt/brim >/dev/null
expect_list "the installed tree" "$(cd "$scratch/destdir" && find . -type f | LC_ALL=C sort)" "$(under ./opt/brim/)"

# The .deb: its name, fields and files, unpacked into a scratch root.
[ "$(dpkg-deb -f "$out/$deb" Package Version)" = "Package: $BRIM_PACKAGE_NAME"$'\n'"Version: $BRIM_VERSION" ] ||
  fail "$deb fields: $(dpkg-deb -f "$out/$deb" Package Version)"
expect_list "the .deb" "$(dpkg-deb -c "$out/$deb" | awk '{print $NF}' | grep -v '/$' | LC_ALL=C sort)" "$(under ./usr/)"
root="$scratch/root"
dpkg -x "$out/$deb" "$root"
found=$(LV2_PATH="$root/usr/lib/lv2" lv2ls)
[ "$found" = "$BRIM_LV2_URI" ] || fail "lv2ls in the unpacked package found: '$found'"
render="$root/usr/bin/brimvolerant-render"
"$render" -q --generate-demo "$scratch/in.wav" --seconds 0.2
"$render" -q --format wav-16 "$scratch/in.wav" "$scratch/vst.wav" || fail "the installed renderer lacks its VST plug-in"
"$render" -q --format wav-16 --plugin "$root/usr/lib/lv2/$BRIM_PACKAGE_NAME.lv2" "$scratch/in.wav" "$scratch/lv2.wav"
cmp "$scratch/vst.wav" "$scratch/lv2.wav" || fail "the installed plug-ins render differently"
"$render" -q --format wav-16 --plugin "$root/usr/lib/clap/$BRIM_PRODUCT_NAME.clap" "$scratch/in.wav" "$scratch/clap.wav"
cmp "$scratch/vst.wav" "$scratch/clap.wav" || fail "the installed CLAP plug-in renders differently"
"$render" -q --format wav-16 --plugin "$root/usr/lib/vst3/$BRIM_PRODUCT_NAME.vst3" "$scratch/in.wav" "$scratch/vst3.wav"
cmp "$scratch/vst.wav" "$scratch/vst3.wav" || fail "the installed VST3 bundle renders differently"
echo "packages: the same bytes from two builds; the .deb installs and renders"
