#!/bin/sh
# A universal bundle as a Mac would find it, checked with llvm-objdump:
# usage: check_bundle.sh BUNDLE STUBS_DIR EXPORT...  (the Mach-O names it alone exports)
set -eu
bundle=$1
stubs=$2
shift 2
expected_exports=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
binary=$bundle/Contents/MacOS/Brimvolerant
objdump=llvm-objdump-15
fail() { echo "FAIL: $*" >&2; exit 1; }

[ "$(cat "$bundle/Contents/PkgInfo")" = "BNDL????" ] || fail "PkgInfo"
xmllint --noout --nonet "$bundle/Contents/Info.plist" || fail "Info.plist is not well-formed"
plist_string() {
  xmllint --nonet --xpath "string(//dict/key[.='$1']/following-sibling::*[1])" "$bundle/Contents/Info.plist"
}
[ "$(plist_string CFBundleExecutable)" = Brimvolerant ] || fail "Info.plist names another executable"
[ "$(plist_string CFBundlePackageType)" = BNDL ] || fail "Info.plist: not a bundle"
archs=$(llvm-lipo-15 -archs "$binary" | xargs)
[ "$archs" = "x86_64 arm64" ] || fail "architectures: $archs"

for arch in x86_64 arm64; do
  headers=$($objdump --macho --arch=$arch --private-headers "$binary")
  echo "$headers" | grep -Eq "^MH_MAGIC_64 +(X86_64|ARM64) .* BUNDLE " || fail "$arch: not an MH_BUNDLE"
  if [ $arch = x86_64 ]; then
    echo "$headers" | grep -A2 "cmd LC_VERSION_MIN_MACOSX" | grep -q "version 10.13" || fail "$arch: not for macOS 10.13"
  else
    echo "$headers" | grep -A4 "cmd LC_BUILD_VERSION" | grep -q "minos 11.0" || fail "$arch: not for macOS 11"
  fi
  echo "$headers" | grep -q "cmd LC_CODE_SIGNATURE" || fail "$arch: unsigned"
  # No segment may be both writable and executable.
  echo "$headers" | grep -E "(max|init)prot" | grep -q "wx" && fail "$arch: a writable and executable segment"
  # Text relocations would show as rebases or binds inside __TEXT, or as local
  # and external relocation entries.
  echo "$headers" | grep -A20 "cmd LC_DYSYMTAB" | grep -Eq "^ +n(ext|loc)rel [1-9]" && fail "$arch: relocation entries"
  fixups=$($objdump --macho --arch=$arch --rebase --bind --lazy-bind --weak-bind "$binary")
  echo "$fixups" | grep -Eq "^__TEXT " && fail "$arch: a fixup in __TEXT"

  exports=$($objdump --macho --arch=$arch --exports-trie "$binary" | awk '/^0x/ {print $2}' | sort | tr '\n' ' ')
  [ "$exports" = "$expected_exports" ] || fail "$arch: exports $exports"

  # Every import is named by the stub of the library it is bound to.
  imports=$(echo "$fixups" | awk '$1 ~ /^__/ && $NF != "pointer" && NF >= 5 {print $(NF-1), $NF}' | sort -u)
  [ -n "$imports" ] || fail "$arch: no imports found"
  echo "$imports" | while read -r dylib symbol; do
    case $dylib in
      libSystem) stub=$stubs/libSystem.tbd ;;
      libc++) stub=$stubs/libc++.tbd ;;
      CoreFoundation) stub=$stubs/CoreFoundation.tbd ;;
      *) fail "$arch: $symbol from unexpected library $dylib" ;;
    esac
    grep -qw -- "$symbol" "$stub" || fail "$arch: $symbol is not in $stub"
  done
  # Apple's arm64 passes variadic arguments differently from Linux; the unit
  # must not call any variadic function of the system.
  if [ $arch = arm64 ]; then
    echo "$imports" | awk '{print $2}' | grep -Eq "printf|scanf|^_open$|^_fcntl$|^_ioctl$|^_execl|^_syslog$|CFStringCreateWithFormat" &&
      fail "$arch: a variadic import"
  fi
  # Built with -ffp-contract=off: no multiply and add fused into one rounding.
  $objdump --macho --arch=$arch -d "$binary" | grep -Eiq "[[:space:]](v?fn?m(add|sub)[a-z0-9]*)[[:space:]]" &&
    fail "$arch: a fused multiply-add"
  echo "$arch: $(echo "$imports" | wc -l) imports, exports $exports"
done
