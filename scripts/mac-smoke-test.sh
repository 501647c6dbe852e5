#!/bin/sh
# A first check of the Mac bundles on a real Mac, for a user to run and send
# the report it prints: each bundle's signature, its quarantine mark (cleared
# only when asked), a copy into the user's plug-in folders (or a folder
# given), and the system's Audio Unit validator on the installed unit.
#
#   sh mac-smoke-test.sh [--clear-quarantine] [--dest FOLDER]
#
# Runs from an unpacked macOS archive (the bundles beside it, or in macos/)
# or from a checkout after a build (the bundles in dist/ and dist/macos/). Exit status 0 when every
# check passed, 1 when one failed, 2 when it could not run.
set -u

usage() {
  echo "usage: sh mac-smoke-test.sh [--clear-quarantine] [--dest FOLDER]" >&2
  exit 2
}

clear_quarantine=no
dest=
while [ $# -gt 0 ]; do
  case $1 in
    --clear-quarantine) clear_quarantine=yes ;;
    --dest)
      if [ $# -lt 2 ] || [ -z "$2" ]; then usage; fi
      dest=$2
      shift
      ;;
    -h | --help) usage ;;
    *) usage ;;
  esac
  shift
done

here=$(cd "$(dirname "$0")" && pwd)
# The codes the unit registers under (the bundle's Info.plist says the same).
au_type=aufx
au_subtype=brmv
au_manufacturer=Qrvt

# Each bundle: where it lies, and the folder of the user's plug-ins it goes to.
found=
find_bundle() {
  name=$1
  for candidate in "$here/$name" "$here/macos/$name" "$here/../dist/$name" "$here/../dist/macos/$name"; do
    if [ -d "$candidate/Contents/MacOS" ]; then
      echo "$candidate"
      return 0
    fi
  done
  return 1
}

report=
line() { report="$report$1
"; }
failed=0
fail() {
  failed=1
  line "$1"
}

line "Brimvolerant Mac smoke test"
line "macOS: $(sw_vers -productVersion 2>/dev/null || echo unknown), machine: $(uname -m 2>/dev/null || echo unknown)"

for name in Brimvolerant.component Brimvolerant.clap Brimvolerant.vst3; do
  bundle=$(find_bundle "$name") || continue
  found="$found $name"
  case $name in
    *.component) folder=Components ;;
    *.clap) folder=CLAP ;;
    *.vst3) folder=VST3 ;;
  esac
  version=$(sed -n '/<key>CFBundleShortVersionString<\/key>/{n;s/.*<string>\(.*\)<\/string>.*/\1/p;}' \
    "$bundle/Contents/Info.plist" 2>/dev/null)
  executable=$(sed -n '/<key>CFBundleExecutable<\/key>/{n;s/.*<string>\(.*\)<\/string>.*/\1/p;}' \
    "$bundle/Contents/Info.plist" 2>/dev/null)
  line "$name ${version:-(no version)}"

  # The linker's ad-hoc signature covers the binary, not the folder around it.
  binary=$bundle/Contents/MacOS/${executable:-Brimvolerant}
  if out=$(codesign --verify --verbose=2 "$binary" 2>&1); then
    line "  signature: ok"
  else
    fail "  signature: FAILED: $(echo "$out" | tail -n 3 | tr '\n' ' ')"
  fi

  target=${dest:-$HOME/Library/Audio/Plug-Ins/$folder}
  if mkdir -p "$target" && rm -rf "${target:?}/$name" && cp -R "$bundle" "$target/$name"; then
    line "  installed: $target/$name"
  else
    fail "  installed: FAILED to copy into $target"
    continue
  fi
  if xattr -p com.apple.quarantine "$target/$name" >/dev/null 2>&1; then
    if [ $clear_quarantine = yes ]; then
      if xattr -dr com.apple.quarantine "$target/$name"; then
        line "  quarantine: cleared"
      else
        fail "  quarantine: FAILED to clear"
      fi
    else
      line "  quarantine: set (hosts may refuse it; run again with --clear-quarantine)"
    fi
  else
    line "  quarantine: none"
  fi
done

if [ -z "$found" ]; then
  echo "mac-smoke-test: no bundle found beside the script or in dist/" >&2
  exit 2
fi

case $found in
  *Brimvolerant.component*)
    out=$(auval -v $au_type $au_subtype $au_manufacturer 2>&1)
    status=$?
    if [ $status -eq 0 ] && echo "$out" | grep -q "AU VALIDATION SUCCEEDED"; then
      line "auval -v $au_type $au_subtype $au_manufacturer: PASSED"
    else
      fail "auval -v $au_type $au_subtype $au_manufacturer: FAILED (exit $status)"
      details=$(echo "$out" | grep -E "FAIL|ERROR|Cannot|not found" | head -n 12)
      [ -n "$details" ] || details=$(echo "$out" | tail -n 5)
      line "$(echo "$details" | sed 's/^/  /')"
    fi
    ;;
esac

if [ $failed -eq 0 ]; then
  line "result: all checks passed"
else
  line "result: a check FAILED"
fi
echo "----- paste from here -----"
printf '%s' "$report"
echo "----- to here -----"
exit $failed
