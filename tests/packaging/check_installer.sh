#!/usr/bin/env bash
# check_installer.sh SOURCE PACKAGES WIN64_BUILD WIN32_BUILD PREFIX
# The Windows installer under Wine, in a fresh prefix of its own: an earlier
# version installed silently, then this one over it (one entry stays, the
# folder chosen for the 32-bit VST 2.4 plug-in is kept); every file lands where
# the installer says, equal to the one packed; each installed plug-in loads and
# renders through our host programs from where it landed, as the packed one
# does; the quiet uninstall string removes every file, folder and key it made
# and nothing else.
set -euo pipefail
source_dir=$1 packages=$2 win64=$3 win32=$4
export WINEPREFIX=$5 WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
scratch=$(mktemp -d)
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# shellcheck source=/dev/null
source "$packages/identity.env"
product=$BRIM_PRODUCT_NAME
files=$scratch/files
unzip -q "$packages/$product-$BRIM_VERSION-windows.zip" -d "$scratch"
mv "$scratch/$product-$BRIM_VERSION-windows" "$files"

# An earlier version from the same script (package.sh compiles this one).
earlier=$scratch/earlier-setup.exe
makensis -V1 -NOCD -INPUTCHARSET UTF8 -DVERSION=0.9.0 "-DPRODUCT=$product" "-DPUBLISHER=$BRIM_VENDOR" \
  "-DHOMEPAGE=$BRIM_HOMEPAGE" "-DFILES=$files" "-DOUTFILE=$earlier" "$source_dir/packaging/windows/installer.nsi"

rm -rf "$WINEPREFIX"
mkdir -p "$(dirname "$WINEPREFIX")"
wineboot -i >"$scratch/wineboot.log" 2>&1 </dev/null || { cat "$scratch/wineboot.log" >&2; fail "wineboot"; }
wineserver -w
drive=$WINEPREFIX/drive_c
# The installer and uninstaller hand their work to processes of their own:
# done when the prefix's last process is.
setup() {
  wine "$@" </dev/null
  wineserver -w
}
unix() {
  local path=${1#C:\\}
  echo "$drive/${path//\\//}"
}
# What a program may change outside the system's own folders.
snapshot() {
  (cd "$drive" && find . -path ./windows -prune -o -path './users/*/Temp' -prune -o -print | LC_ALL=C sort)
}
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
settings_key="HKLM\\Software\\$BRIM_VENDOR\\$product"
value() {
  wine reg query "$1" /v "$2" /reg:64 2>/dev/null </dev/null | tr -d '\r' | awk -v name="$2" '$1 == name {
    sub(/^[ \t]*[^ \t]+[ \t]+[^ \t]+[ \t]+/, ""); print }'
}
entries() {
  wine reg query "$uninstall_key" /s /reg:64 </dev/null | tr -d '\r' | grep -c "DisplayName.*REG_SZ.*$product\$" || true
}
snapshot >"$scratch/before"

vst2_32='C:\VstPlugins32'
setup "$earlier" /S "/VST2DIR32=$vst2_32"
[ "$(value "$uninstall_key\\$product" DisplayVersion)" = 0.9.0 ] || fail "the earlier version is not registered"
setup "$packages/$product-$BRIM_VERSION-windows-setup.exe" /S
[ "$(entries)" = 1 ] || fail "Add/Remove Programs lists $(entries) entries after the upgrade"

# The entry, value by value.
key="$uninstall_key\\$product"
instdir="C:\\Program Files\\$product"
while IFS='|' read -r name expected; do
  got=$(value "$key" "$name")
  [ "$got" = "$expected" ] || fail "$name is '$got', not '$expected'"
done <<EOF
DisplayName|$product
DisplayVersion|$BRIM_VERSION
Publisher|$BRIM_VENDOR
InstallLocation|$instdir
UninstallString|"$instdir\\uninstall.exe"
QuietUninstallString|"$instdir\\uninstall.exe" /S
EOF
size=$(value "$key" EstimatedSize)
[ $((size)) -gt 1000 ] || fail "EstimatedSize is '$size'"

# Every file the installer puts in place: where, and from which packed file.
common='C:\Program Files\Common Files' common32='C:\Program Files (x86)\Common Files'
expected=$scratch/expected
{
  echo "$common\\VST2\\${product}64.dll|${product}64.dll"
  echo "$vst2_32\\${product}32.dll|${product}32.dll"
  echo "$common\\CLAP\\$product.clap|win64/$product.clap"
  echo "$common32\\CLAP\\$product.clap|win32/$product.clap"
  echo "$instdir\\brimvolerant-render.exe|win64/brimvolerant-render.exe"
  echo "$instdir\\${product}64.dll|${product}64.dll"
  echo "$instdir\\LICENSE.txt|LICENSE.txt"
  if [ -d "$files/$product.vst3" ]; then
    (cd "$files" && find "$product.vst3" -type f) | while read -r file; do
      echo "$common\\VST3\\${file//\//\\}|$file"
    done
  fi
} >"$expected"
while IFS='|' read -r installed packed; do
  cmp "$(unix "$installed")" "$files/$packed" || fail "$installed is not the packed $packed"
done <"$expected"
snapshot >"$scratch/installed"
new_files=$(LC_ALL=C comm -13 "$scratch/before" "$scratch/installed" | while read -r path; do
  [ -f "$drive/$path" ] && echo "$path"
done)
listed=$( (cut -d'|' -f1 "$expected" | while read -r path; do unix "$path"; done
  echo "$(unix "$instdir")/uninstall.exe") | sed "s|^$drive/|./|" | LC_ALL=C sort)
[ "$new_files" = "$listed" ] || fail "the installer wrote:"$'\n'"$new_files"$'\n'"expected:"$'\n'"$listed"

# Each installed plug-in through the host program of its format and
# architecture, from where it landed, against the packed file.
winpath() {
  local path
  path="Z:$(realpath "$1")"
  echo "${path//\//\\}"
}
vst_scenario=$(winpath "$source_dir/tests/vst/scenarios/session.txt")
clap_scenario=$(winpath "$source_dir/tests/clap/scenarios/parity.txt")
renders=0
while IFS='|' read -r runner scenario installed packed; do
  [ -e "$runner" ] || fail "no $runner"
  renders=$((renders + 1))
  wine "$runner" "$installed" "$scenario" "$(winpath "$scratch")\\installed.raw" >/dev/null
  wine "$runner" "$(winpath "$files/$packed")" "$scenario" "$(winpath "$scratch")\\packed.raw" >/dev/null
  [ -s "$scratch/installed.raw" ] || fail "$installed rendered nothing"
  cmp "$scratch/installed.raw" "$scratch/packed.raw" || fail "$installed renders otherwise than the packed one"
  rm "$scratch/installed.raw" "$scratch/packed.raw"
done < <(
  echo "$win64/host/vst/brim-vsthost-run.exe|$vst_scenario|$common\\VST2\\${product}64.dll|${product}64.dll"
  echo "$win32/host/vst/brim-vsthost-run.exe|$vst_scenario|$vst2_32\\${product}32.dll|${product}32.dll"
  echo "$win64/host/clap/brim-claphost-run.exe|$clap_scenario|$common\\CLAP\\$product.clap|win64/$product.clap"
  echo "$win32/host/clap/brim-claphost-run.exe|$clap_scenario|$common32\\CLAP\\$product.clap|win32/$product.clap"
  # One bundle for both architectures: each host program takes its own binary from it.
  if [ -d "$files/$product.vst3" ]; then
    vst3_scenario=$(winpath "$source_dir/tests/vst3/scenarios/session.txt")
    for build in "$win64" "$win32"; do
      echo "$build/host/vst3/brim-vst3host-run.exe|$vst3_scenario|$common\\VST3\\$product.vst3|$product.vst3"
    done
  fi
)
# The installed renderer with the plug-in beside it, and with the installed
# VST 2.4 and CLAP ones: the same samples.
render=$(unix "$instdir")/brimvolerant-render.exe
wine "$render" -q --generate-demo "$(winpath "$scratch")\\in.wav" --seconds 0.5
wine "$render" -q "$(winpath "$scratch")\\in.wav" "$(winpath "$scratch")\\beside.wav"
wine "$render" -q --plugin "$common\\VST2\\${product}64.dll" "$(winpath "$scratch")\\in.wav" "$(winpath "$scratch")\\vst2.wav"
[ -s "$scratch/beside.wav" ] || fail "the installed renderer rendered nothing"
cmp "$scratch/beside.wav" "$scratch/vst2.wav" || fail "the installed renderer's two plug-ins differ"
wine "$render" -q --plugin "$common\\CLAP\\$product.clap" "$(winpath "$scratch")\\in.wav" "$(winpath "$scratch")\\clap.wav"
cmp "$scratch/beside.wav" "$scratch/clap.wav" || fail "the installed renderer renders otherwise through the installed CLAP plug-in"

# Uninstalled as Add/Remove Programs does it, quietly; a file of another
# plug-in beside ours stays, and so does its folder.
echo other >"$(unix "$common")/CLAP/Other.clap"
quiet=$(value "$key" QuietUninstallString)
program=${quiet#\"} program=${program%%\"*}
setup "$(unix "$program")" /S
[ "$(entries)" = 0 ] || fail "the entry is still there after the uninstall"
if wine reg query "$settings_key" /reg:64 >/dev/null 2>&1 </dev/null; then fail "$settings_key is still there"; fi
[ "$(cat "$(unix "$common")/CLAP/Other.clap")" = other ] || fail "the uninstaller took another plug-in"
rm "$(unix "$common")/CLAP/Other.clap"
rmdir "$(unix "$common")/CLAP"
snapshot >"$scratch/after"
diff "$scratch/before" "$scratch/after" >&2 || fail "the uninstall left the prefix otherwise than it was before"
echo "installer: $(wc -l <"$expected") files installed where stated, $renders plug-ins and the renderer render from there, one entry after an upgrade, all gone after the uninstall"
