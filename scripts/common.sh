# Shared by build.sh and test.sh: package checks, the builds, the Wine prefix.
# shellcheck shell=bash

BRIM_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BRIM_JOBS=${BRIM_JOBS:-$(nproc 2>/dev/null || echo 2)}

# What building every deliverable needs, and what the tests add.
BRIM_BUILD_PACKAGES=(cmake make g++ pkg-config libgtest-dev libgmock-dev libplist-dev
  libsndfile1-dev g++-mingw-w64-x86-64 g++-mingw-w64-i686 binutils-mingw-w64-x86-64
  binutils-mingw-w64-i686 clang-15 lld-15 llvm-15 libc++-15-dev)
BRIM_TEST_PACKAGES=(libxml2-utils wine wine64 wine32:i386 qemu-user-static g++-aarch64-linux-gnu)
BRIM_BENCH_PACKAGES=(libbenchmark-dev)

brim_missing_packages() {
  local pkg missing=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  if [ ${#missing[@]} -gt 0 ]; then printf '%s\n' "${missing[@]}"; fi
}

# Installs what is missing when run as root; otherwise names it and stops.
brim_require_packages() {
  local missing
  mapfile -t missing < <(brim_missing_packages "$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
      echo "(the :i386 packages need: sudo dpkg --add-architecture i386 && sudo apt-get update)" >&2
    exit 1
  fi
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
    ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=900 update -q >/dev/null
  apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}" >/dev/null
}

brim_configure_build() {
  local preset=$1
  shift
  cmake --preset "$preset" -S "$BRIM_ROOT" "$@" >/dev/null
  cmake --build --preset "$preset" -j "$BRIM_JOBS"
}

# The Windows builds and the macOS slices first: the native tests run the DLLs
# under Wine and the slices through their loader, and the native build joins
# the slices into the universal bundle.
brim_build_deliverables() {
  brim_configure_build win64
  brim_configure_build win32
  brim_configure_build macos-x86_64
  brim_configure_build macos-arm64
  brim_configure_build native -DBRIM_WIN64_DIR="$BRIM_ROOT/build/win64" \
    -DBRIM_WIN32_DIR="$BRIM_ROOT/build/win32" \
    -DBRIM_MACOS_X86_64_DIR="$BRIM_ROOT/build/macos-x86_64" \
    -DBRIM_MACOS_ARM64_DIR="$BRIM_ROOT/build/macos-arm64"
  rm -rf "$BRIM_ROOT/dist"
  local preset
  for preset in win64 win32 native; do
    cmake --install "$BRIM_ROOT/build/$preset" --prefix "$BRIM_ROOT/dist" >/dev/null
  done
}

# One 64-bit prefix for the whole run; it runs 32-bit programs too.
brim_wine_start() {
  export WINEPREFIX="$BRIM_ROOT/build/wineprefix"
  export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  export DISPLAY=
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >"$BRIM_ROOT/build/wineboot.log" 2>&1
    # The server the set-up started must be gone, or -p refuses to start one.
    wineserver -w
  fi
  # A server still up from wineboot -i (or an interrupted run) refuses -p.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -p
  wineboot >/dev/null 2>&1
}

brim_wine_stop() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k >/dev/null 2>&1 || true
}
