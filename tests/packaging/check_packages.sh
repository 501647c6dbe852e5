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
# The folders a path sits in, innermost first.
parents() {
  local dir
  dir=$(dirname "$1")
  while [ "$dir" != . ]; do
    echo "$dir"
    dir=$(dirname "$dir")
  done
}
# The listing an archive of TOP must give for these files, each a dist/ path
# or FROM=AS as package.sh stages it (FROM absolute for a file of the
# sources), and the licence and read-me it adds: each folder and file, in name
# order, with the mode the packages give it (755 for folders and what is
# executable where it comes from, else 644).
expected_archive() {
  local top=$1 entry from as
  shift
  {
    echo "drwxr-xr-x $top/"
    for entry in "$@" LICENSE.txt README.txt; do
      from=${entry%%=*} as=${entry#*=}
      parents "$as" | sed "s|^|drwxr-xr-x $top/|; s|\$|/|"
      [[ $from == /* ]] || from=$scratch/a/dist/$from
      if [ -x "$from" ] && [ -f "$from" ]; then
        echo "-rwxr-xr-x $top/$as"
      else
        echo "-rw-r--r-- $top/$as"
      fi
    done
  } | LC_ALL=C sort -u -k2
}
win=$name-windows
mapfile -t windows_files < <(brim_manifest_rows "$manifest" path windows)
expect_list "the Windows zip" "$(zipinfo "$out/$win.zip" | awk '/^[-d]/ {print $1, $NF}')" \
  "$(expected_archive "$win" "${windows_files[@]}" win64/brimvolerant-render.exe win32/brimvolerant-render.exe)"
linux=$name-linux-x86_64
mapfile -t linux_files < <(brim_manifest_rows "$manifest" path linux)
expect_list "the Linux archive" "$(tar tzvf "$out/$linux.tar.gz" | awk '{print $1, $NF}')" \
  "$(expected_archive "$linux" "${linux_files[@]}" brimvolerant-render \
    "$source_dir/packaging/linux/install.sh=install.sh")"
[ "$(tar tzvf "$out/$linux.tar.gz" | awk '{print $2}' | sort -u)" = 0/0 ] || fail "the Linux archive has other owners"
# The macOS archive: the macOS bundles exactly as dist/ holds them (every file
# of each, declared or not) but for the files only other platforms' packages
# carry (a VST3 bundle holds a binary per platform), those of dist/macos/ at
# the top too, and the smoke test script.
mac=$name-macos
mapfile -t mac_items < <(brim_manifest_rows "$manifest" item macos | LC_ALL=C sort -u)
declare -A not_mac=()
while read -r path; do not_mac[$path]=1; done < <(brim_manifest_rows "$manifest" path)
while read -r path; do unset "not_mac[$path]"; done < <(brim_manifest_rows "$manifest" path macos)
mac_files=()
for item in "${mac_items[@]}"; do
  while IFS= read -r file; do
    [ -n "${not_mac[$file]:-}" ] || mac_files+=("$file=${file#macos/}")
  done < <(cd "$scratch/a/dist" && find "$item" -type f)
done
expect_list "the macOS zip" "$(zipinfo "$out/$mac.zip" | awk '/^[-d]/ {print $1, $NF}')" \
  "$(expected_archive "$mac" "${mac_files[@]}" "$source_dir/scripts/mac-smoke-test.sh=mac-smoke-test.sh")"
# Each read-me names every plug-in file beside it, and the licence is ours.
mkdir "$scratch/unpacked"
for archive in "$win.zip" "$linux.tar.gz" "$mac.zip"; do
  top=${archive%.zip} top=${top%.tar.gz}
  case $archive in
    *.zip) unzip -q "$out/$archive" -d "$scratch/unpacked" ;;
    *) tar xzf "$out/$archive" -C "$scratch/unpacked" ;;
  esac
  cmp "$scratch/unpacked/$top/LICENSE.txt" "$source_dir/LICENSE" || fail "$archive: LICENSE.txt is not LICENSE"
  for entry in $(cd "$scratch/unpacked/$top" && find . -mindepth 1 -maxdepth 2 \( -name '*.dll' -o -name '*.so' \
    -o -name '*.clap' -o -name '*.lv2' -o -name '*.vst3' -o -name '*.component' -o -name '*.exe' \) \
    ! -path './*.*/*' -printf '%P\n'); do
    grep -qF "$(basename "$entry")" "$scratch/unpacked/$top/README.txt" || fail "$archive: README.txt does not name $entry"
  done
done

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
# The .deb holds the plain install under /usr, and its documents.
expect_list "the .deb" "$(dpkg-deb -c "$out/$deb" | awk '{print $NF}' | grep -v '/$' | LC_ALL=C sort)" "$( (
  under ./usr/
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
"$render" -q --format wav-16 --plugin "$root/usr/lib/clap/$BRIM_PRODUCT_NAME.clap" "$scratch/in.wav" "$scratch/clap.wav"
cmp "$scratch/vst.wav" "$scratch/clap.wav" || fail "the installed CLAP plug-in renders differently"
"$render" -q --format wav-16 --plugin "$root/usr/lib/vst3/$BRIM_PRODUCT_NAME.vst3" "$scratch/in.wav" "$scratch/vst3.wav"
cmp "$scratch/vst.wav" "$scratch/vst3.wav" || fail "the installed VST3 bundle renders differently"
echo "packages: the same bytes from two builds; the .deb installs and renders"
