# Shared by build.sh and test.sh: package checks, the builds, the Wine prefix.
# shellcheck shell=bash

BRIM_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/formats.sh
source "$BRIM_ROOT/scripts/formats.sh"
BRIM_JOBS=${BRIM_JOBS:-$(nproc 2>/dev/null || echo 2)}

# What building every deliverable and the demo needs (./build.sh), and what
# only the tests add (./test.sh). New targets add their packages here.
BRIM_BUILD_PACKAGES=(cmake make g++ pkg-config libplist-dev libsndfile1-dev
  g++-mingw-w64-x86-64 g++-mingw-w64-i686 binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  emscripten nodejs clang-14)
# (emscripten runs on nodejs and clang-14: named here, they are not test-only.)
BRIM_TEST_PACKAGES=(libgtest-dev libgmock-dev libxml2-utils wine wine64 wine32:i386 chromium)
# The LV2 plug-in and the renderer's LV2 host; the .deb (dpkg-shlibdeps, file
# to find the binaries to strip, help2man for the manual page), the archives
# and the Windows installer (makensis).
BRIM_BUILD_PACKAGES+=(lv2-dev liblilv-dev dpkg-dev file zip help2man nsis)
# Real LV2 hosts and the Turtle validator behind lv2_validate.
BRIM_TEST_PACKAGES+=(lilv-utils ffmpeg sordi unzip)
# The .deb's check against Debian's policy.
BRIM_TEST_PACKAGES+=(lintian)
# The fuzz targets (libFuzzer, with the web build's clang-14).
BRIM_TEST_PACKAGES+=(libclang-rt-14-dev)
# The fuzz targets' line coverage (scripts/fuzz-coverage.sh): llvm-14 comes
# with emscripten's clang-14, so it is a build package, not a test-only one.
BRIM_BUILD_PACKAGES+=(llvm-14)
# A real CLAP host (qtractor) and its JACK server for the CLAP tests.
BRIM_TEST_PACKAGES+=(qtractor jackd2 libjack-jackd2-dev zlib1g-dev)
# The macOS bundle's two slices (clang, ld64.lld, llvm-lipo) and, for its tests,
# the arm64 slice's test program under qemu.
BRIM_BUILD_PACKAGES+=(clang-15 lld-15 llvm-15 libc++-15-dev)
BRIM_TEST_PACKAGES+=(qemu-user-static g++-aarch64-linux-gnu)
# A real VST3 host: Ardour's scanner and its headless tools (ardour7-lua, ardour7-export).
BRIM_TEST_PACKAGES+=(ardour)
BRIM_BENCH_PACKAGES=(libbenchmark-dev)

# What dist/ holds after ./build.sh or ./test.sh beside the plug-ins (whose
# files the formats manifest lists); both commands fail when one is missing.
BRIM_DIST_FILES=(brimvolerant-render brimvolerant-render.exe win64/brimvolerant-render.exe
  win32/brimvolerant-render.exe
  demo/input.wav demo/distance-0.25.wav demo/distance-0.5.wav demo/distance-1.0.wav demo/response.svg
  web/index.html web/brimvolerant-engine.wasm web/demo.wav)

# Cross builds, each a preset of its own, built before the Linux one (whose
# tests run them) and installed into dist/ with it.
BRIM_CROSS_PRESETS=(win64 win32 macos-x86_64 macos-arm64)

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
  cmake --preset "$preset" -S "$BRIM_ROOT" --log-level=WARNING "$@" >/dev/null
  cmake --build --preset "$preset" -j "$BRIM_JOBS"
}

# The builds' full output goes to this log; the terminal gets a line a step.
BRIM_LOG=$BRIM_ROOT/build/build.log

# brim_step TEXT COMMAND...: COMMAND with its output in the log, and how it
# went; on failure the end of the log, and where the whole of it is.
brim_step() {
  local text=$1 start=$SECONDS
  shift
  mkdir -p "$(dirname "$BRIM_LOG")"
  printf '%s ... ' "$text"
  echo "== $text" >>"$BRIM_LOG"
  if "$@" >>"$BRIM_LOG" 2>&1; then
    echo "done ($((SECONDS - start)) s)"
    return 0
  fi
  echo "FAILED"
  {
    echo "--- the last lines of the log:"
    tail -n 40 "$BRIM_LOG"
    echo "--- $text failed; the full log is ${BRIM_LOG#"$BRIM_ROOT"/}"
  } >&2
  return 1
}

brim_install_dist() {
  local preset
  rm -rf "$BRIM_ROOT/dist"
  for preset in "${BRIM_CROSS_PRESETS[@]}" native; do
    cmake --install "$BRIM_ROOT/build/$preset" --prefix "$BRIM_ROOT/dist" --component dist
  done
}

# Every deliverable into dist/, then the demo renders beside them. The Linux
# preset is linux (no tests) or native (with tests); both build in build/native,
# so either leaves the same dist/.
brim_build_deliverables() {
  local linux_preset=$1 preset
  mkdir -p "$BRIM_ROOT/build"
  : >"$BRIM_LOG"
  for preset in "${BRIM_CROSS_PRESETS[@]}"; do
    brim_step "Building $preset" brim_configure_build "$preset"
  done
  brim_step "Building $linux_preset" brim_configure_build "$linux_preset"
  brim_step "Installing into dist/" brim_install_dist
  brim_step "Building the web page" brim_build_web
  "$BRIM_ROOT/scripts/demo.sh"
  # The .deb and one archive per platform, beside the deliverables.
  "$BRIM_ROOT/scripts/package.sh" "$BRIM_ROOT/dist" "$BRIM_ROOT/build/native"
  brim_check_dist
  echo "The builds' full output: ${BRIM_LOG#"$BRIM_ROOT"/}"
}

# The browser page: the wasm engine and the page files, and the demo input the
# page opens first, made by the native renderer.
brim_build_web() {
  brim_configure_build web
  cmake --install "$BRIM_ROOT/build/web" --prefix "$BRIM_ROOT/dist" >/dev/null
  "$BRIM_ROOT/dist/brimvolerant-render" -q --generate-demo "$BRIM_ROOT/dist/web/demo.wav" --seconds 8
}

# The browser tests' node modules, exactly as package-lock.json pins them.
brim_node_modules() {
  # A machine whose Node.js came without npm gets Debian's.
  command -v npm >/dev/null || brim_require_packages npm
  (cd "$BRIM_ROOT" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
}

brim_check_dist() {
  local file missing=() packages manifest plugins
  manifest=$(brim_manifest "$BRIM_ROOT/build/native")
  mapfile -t plugins < <(brim_manifest_rows "$manifest" path)
  # shellcheck source=/dev/null
  packages=$(. "$BRIM_ROOT/build/native/generated/identity/identity.env" &&
    echo "${BRIM_PACKAGE_NAME}_${BRIM_VERSION}_amd64.deb $BRIM_PRODUCT_NAME-$BRIM_VERSION-windows.zip" \
      "$BRIM_PRODUCT_NAME-$BRIM_VERSION-windows-setup.exe" \
      "$BRIM_PRODUCT_NAME-$BRIM_VERSION-linux-x86_64.tar.gz $BRIM_PRODUCT_NAME-$BRIM_VERSION-macos.zip")
  for file in "${plugins[@]}" "${BRIM_DIST_FILES[@]}" $packages; do
    [ -s "$BRIM_ROOT/dist/$file" ] || missing+=("dist/$file")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Missing from dist/: ${missing[*]}" >&2
    return 1
  fi
  echo "dist/ complete: ${#plugins[@]} plug-in files and ${#BRIM_DIST_FILES[@]} others, demo included"
}

# Every fuzz target over its seed corpus, then a few seconds of fuzzing each,
# all at once; new inputs go to a scratch folder, not into the repository.
brim_fuzz_smoke() {
  local seconds=$1 target log pids=() names=() failed=0
  rm -rf "$BRIM_ROOT/build/fuzz-smoke"
  for target in $(ls "$BRIM_ROOT/tests/fuzz/corpus"); do
    mkdir -p "$BRIM_ROOT/build/fuzz-smoke/$target"
    "$BRIM_ROOT/build/fuzz/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$BRIM_ROOT/build/fuzz-smoke/$target-" "$BRIM_ROOT/build/fuzz-smoke/$target" \
      "$BRIM_ROOT/tests/fuzz/corpus/$target" >"$BRIM_ROOT/build/fuzz-smoke/$target.log" 2>&1 &
    pids+=($!) names+=("$target")
  done
  for i in "${!pids[@]}"; do
    log="$BRIM_ROOT/build/fuzz-smoke/${names[$i]}.log"
    if wait "${pids[$i]}"; then
      echo "fuzz_${names[$i]}: $(grep -E '^Done [0-9]+ runs' "$log")"
    else
      echo "fuzz_${names[$i]} FAILED:" >&2
      tail -40 "$log" >&2
      failed=1
    fi
  done
  return $failed
}
