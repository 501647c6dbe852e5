#!/bin/sh
# scripts/mac-smoke-test.sh with stand-ins for the Mac's codesign, auval,
# xattr and sw_vers on PATH, which log how they were called: from an unpacked
# archive and from a checkout, with each tool failing in turn.
# usage: check_smoke_test.sh SCRIPT AU_TYPE AU_SUBTYPE AU_MANUFACTURER
set -eu
script=$1
codes="$2 $3 $4"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# fail MESSAGE [DETAILS]
fail() {
  echo "FAIL: $1" >&2
  [ $# -lt 2 ] || echo "$2" >&2
  exit 1
}

mkdir -p "$work/bin"
for tool in codesign auval xattr sw_vers; do
  cat >"$work/bin/$tool" <<STANDIN
#!/bin/sh
echo "$tool \$*" >>"\$STANDIN_LOG"
case $tool in
  codesign) case "\$*" in *"\${CODESIGN_FAILS_ON:-none}"*) echo "\$3: invalid signature" >&2; exit 1 ;; esac ;;
  auval)
    if [ "\${AUVAL_FAILS:-no}" = yes ]; then echo "ERROR: Cannot open component"; echo "AU VALIDATION FAILED"; exit 1; fi
    echo "AU VALIDATION SUCCEEDED." ;;
  xattr) [ "\$1" = -p ] && [ "\${QUARANTINED:-no}" = no ] && exit 1 ;;
  sw_vers) echo 14.5 ;;
esac
exit 0
STANDIN
  chmod +x "$work/bin/$tool"
done

# An unpacked archive: the bundles beside the script, as dist/ has them.
archive=$work/archive
for bundle in Brimvolerant.component macos/Brimvolerant.clap; do
  mkdir -p "$archive/$bundle/Contents/MacOS"
  printf '<key>CFBundleExecutable</key>\n<string>Brimvolerant</string>\n<key>CFBundleShortVersionString</key>\n<string>1.0.0</string>\n' \
    >"$archive/$bundle/Contents/Info.plist"
  echo binary >"$archive/$bundle/Contents/MacOS/Brimvolerant"
done
cp "$script" "$archive/mac-smoke-test.sh"

# run NAME EXPECTED_STATUS [ENV=VALUE...] -- [ARGUMENTS...]: the output in $out, the calls in $calls.
run() {
  name=$1 expected=$2
  shift 2
  log=$work/$name.log
  : >"$log"
  home=$work/home-$name
  mkdir -p "$home"
  set +e
  out=$(env HOME="$home" PATH="$work/bin:$PATH" STANDIN_LOG="$log" "$@" 2>&1)
  status=$?
  set -e
  calls=$(cat "$log")
  [ $status -eq "$expected" ] || fail "$name: exit $status, expected $expected:" "$out"
}
has() { echo "$out" | grep -qF -- "$1" || fail "$name: the report lacks \"$1\":" "$out"; }
called() { echo "$calls" | grep -qxF -- "$1" || fail "$name: no call \"$1\" among:" "$calls"; }
not_called() { echo "$calls" | grep -q -- "$1" && fail "$name: unexpected call \"$1\""; return 0; }

run passes 0 sh "$archive/mac-smoke-test.sh"
called "codesign --verify --verbose=2 $archive/Brimvolerant.component/Contents/MacOS/Brimvolerant"
called "codesign --verify --verbose=2 $archive/macos/Brimvolerant.clap/Contents/MacOS/Brimvolerant"
called "auval -v $codes"
not_called "xattr -dr"
[ -f "$home/Library/Audio/Plug-Ins/Components/Brimvolerant.component/Contents/MacOS/Brimvolerant" ] ||
  fail "passes: the component was not installed"
[ -f "$home/Library/Audio/Plug-Ins/CLAP/Brimvolerant.clap/Contents/MacOS/Brimvolerant" ] ||
  fail "passes: the CLAP bundle was not installed"
has "----- paste from here -----"
has "macOS: 14.5"
has "Brimvolerant.component 1.0.0"
has "  signature: ok"
has "  quarantine: none"
has "auval -v $codes: PASSED"
has "result: all checks passed"

# Quarantined copies are only reported, unless the user asks to clear them.
run quarantined 0 env QUARANTINED=yes sh "$archive/mac-smoke-test.sh"
not_called "xattr -dr"
has "quarantine: set"
run cleared 0 env QUARANTINED=yes sh "$archive/mac-smoke-test.sh" --clear-quarantine
called "xattr -dr com.apple.quarantine $home/Library/Audio/Plug-Ins/Components/Brimvolerant.component"
called "xattr -dr com.apple.quarantine $home/Library/Audio/Plug-Ins/CLAP/Brimvolerant.clap"
has "quarantine: cleared"

# A folder given takes every bundle.
run folder 0 sh "$archive/mac-smoke-test.sh" --dest "$work/plugins"
for bundle in Brimvolerant.component Brimvolerant.clap; do
  [ -d "$work/plugins/$bundle" ] || fail "folder: $bundle is not in the folder given"
done
[ ! -e "$home/Library" ] || fail "folder: the user's plug-in folders were touched"

# Each tool's failure is reported, and the exit status says so.
run unsigned 1 env CODESIGN_FAILS_ON=.clap sh "$archive/mac-smoke-test.sh"
has "  signature: FAILED: $archive/macos/Brimvolerant.clap/Contents/MacOS/Brimvolerant: invalid signature"
has "result: a check FAILED"
run invalid 1 env AUVAL_FAILS=yes sh "$archive/mac-smoke-test.sh"
has "auval -v $codes: FAILED (exit 1)"
has "  ERROR: Cannot open component"
run usage 2 sh "$archive/mac-smoke-test.sh" --dest

# A checkout: the script in scripts/, the bundles in dist/ and dist/macos/.
checkout=$work/checkout
mkdir -p "$checkout/scripts" "$checkout/dist/macos"
cp "$script" "$checkout/scripts/"
cp -R "$archive/Brimvolerant.component" "$checkout/dist/"
cp -R "$archive/macos/Brimvolerant.clap" "$checkout/dist/macos/"
run checkout 0 sh "$checkout/scripts/mac-smoke-test.sh"
called "codesign --verify --verbose=2 $checkout/scripts/../dist/macos/Brimvolerant.clap/Contents/MacOS/Brimvolerant"
rm -rf "$checkout/dist"
run empty 2 sh "$checkout/scripts/mac-smoke-test.sh"
echo "the smoke test script: every case as expected"
