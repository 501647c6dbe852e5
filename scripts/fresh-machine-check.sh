#!/usr/bin/env bash
# Runs the README's two commands on clean Debian 12 systems, as a newcomer
# would: each root is made by debootstrap (minbase) from the mirror this
# machine's own apt sources name, gets a clone of this repository's current
# commit, and runs
#   build-first: ./build.sh, then ./test.sh
#   test-first:  ./test.sh, then ./build.sh
# After ./build.sh no test-only package may be installed; after each command
# dist/ must be complete, demo included. Prints every step; exits non-zero on
# the first failure. Needs root and debootstrap; takes a long time (every
# package is installed afresh).
#
# usage: scripts/fresh-machine-check.sh [build-first|test-first|both] [--work DIR] [--keep]
#   --work DIR  where the roots go (default build/fresh-machine)
#   --keep      leave the roots in place afterwards
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
orders=()
work="$repo/build/fresh-machine"
keep=0
while [ $# -gt 0 ]; do
  case $1 in
    build-first | test-first) orders+=("$1") ;;
    both) orders+=(build-first test-first) ;;
    --work) work=$2; shift ;;
    --keep) keep=1 ;;
    *) echo "usage: $0 [build-first|test-first|both] [--work DIR] [--keep]" >&2; exit 2 ;;
  esac
  shift
done
[ ${#orders[@]} -gt 0 ] || orders=(build-first test-first)
jobs=${BRIM_JOBS:-$(nproc)}

say() { echo "[$(date -u +%H:%M:%S)] $*"; }
fail() { say "FAILED: $*"; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot and mounts)"
command -v debootstrap >/dev/null || fail "needs debootstrap (apt-get install debootstrap)"

# The first Debian mirror the machine's apt sources name, one-line or deb822.
apt_mirror() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    case $file in
      *.sources) awk 'tolower($1) == "uris:" && $2 ~ /\/debian\/?$/ { print $2; exit }' "$file" ;;
      *) awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { if ($i ~ /\/debian\/?$/) print $i; break } }' "$file" | head -n 1 ;;
    esac
  done | head -n 1
}
mirror=$(apt_mirror)
[ -n "$mirror" ] || fail "no Debian mirror named in /etc/apt/sources.list or /etc/apt/sources.list.d"
commit=$(git -C "$repo" rev-parse HEAD)
say "mirror $mirror (from this machine's apt sources); commit $commit; BRIM_JOBS=$jobs; roots in $work"

mounted=()
unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" 2>/dev/null || true
  done
  mounted=()
}
trap unmount_all EXIT
trap 'exit 130' INT TERM

mount_into() {
  local root=$1
  mount -t proc proc "$root/proc" && mounted+=("$root/proc")
  mount -t sysfs sysfs "$root/sys" && mounted+=("$root/sys")
  # Wine and the package scripts need the device nodes; /dev/shm gets a tmpfs
  # of its own, so nothing the tests leave there lands on this machine.
  mount --bind /dev "$root/dev" && mounted+=("$root/dev")
  # Terminals, as on any machine (the progress bar's tests run on one).
  mount --bind /dev/pts "$root/dev/pts" && mounted+=("$root/dev/pts")
  mount -t tmpfs tmpfs "$root/dev/shm" && mounted+=("$root/dev/shm")
}

# Removes a root only when nothing is mounted under it any more.
remove_root() {
  local root=$1
  if awk -v r="$root/" 'index($2 "/", r) == 1 { found = 1 } END { exit !found }' /proc/mounts; then
    fail "$root still has mounts; not removing it"
  fi
  rm -rf --one-file-system "$root"
}

in_root() {
  local root=$1
  shift
  # Node.js keeps its own list of authorities; it reads the system's bundle
  # only when told to, as this machine tells it.
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 BRIM_JOBS="$jobs" ${NODE_EXTRA_CA_CERTS:+NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt} \
    bash -c "cd /src && $*"
}

run_step() {
  local root=$1 name=$2 log=$3 start
  start=$(date +%s)
  say "$name: running ./$name.sh (log $log)"
  if ! in_root "$root" "./$name.sh" >"$log" 2>&1; then
    tail -n 30 "$log"
    fail "$name: ./$name.sh exited non-zero"
  fi
  say "$name: passed in $(($(date +%s) - start)) s; its last lines:"
  tail -n 4 "$log" | sed 's/^/    /'
}

check_dist() {
  local root=$1 after=$2
  if ! in_root "$root" 'source scripts/common.sh && brim_check_dist'; then
    fail "dist/ incomplete after ./$after.sh"
  fi
  say "dist/ complete after ./$after.sh"
}

check_no_test_packages() {
  local root=$1 installed
  installed=$(in_root "$root" 'source scripts/common.sh && for p in "${BRIM_TEST_PACKAGES[@]}"; do
      brim_missing_packages "$p" | grep -q . || echo "$p"; done')
  [ -z "$installed" ] || fail "./build.sh installed test-only packages: $installed"
  say "./build.sh installed no test-only package"
}

check_order() {
  local order=$1 root="$work/$1" start
  start=$(date +%s)
  mkdir -p "$work"
  if [ -e "$root" ]; then
    say "$order: removing the root of an earlier run"
    remove_root "$root"
  fi
  say "$order: debootstrap --variant=minbase bookworm into $root"
  debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/$order-debootstrap.log" 2>&1 ||
    { tail -n 20 "$work/$order-debootstrap.log"; fail "$order: debootstrap"; }
  # The root resolves names and reaches the mirror and the npm registry as
  # this machine does: its resolver, and the certificate authorities this
  # machine adds locally (behind a TLS-inspecting proxy, say), which the root's
  # ca-certificates takes in when it is installed.
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  if compgen -G '/usr/local/share/ca-certificates/*.crt' >/dev/null; then
    mkdir -p "$root/usr/local/share/ca-certificates"
    cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
  fi
  say "$order: cloning the repository at $commit into /src"
  git clone --quiet --no-hardlinks "$repo" "$root/src"
  git -C "$root/src" checkout --quiet "$commit"
  mount_into "$root"

  if [ "$order" = build-first ]; then
    run_step "$root" build "$work/$order-build.log"
    check_dist "$root" build
    check_no_test_packages "$root"
    run_step "$root" test "$work/$order-test.log"
    check_dist "$root" test
  else
    run_step "$root" test "$work/$order-test.log"
    check_dist "$root" test
    run_step "$root" build "$work/$order-build.log"
    check_dist "$root" build
  fi
  unmount_all
  [ "$keep" -eq 1 ] || remove_root "$root"
  say "$order: passed in $(($(date +%s) - start)) s"
}

for order in "${orders[@]}"; do
  check_order "$order"
done
say "fresh-machine check passed: ${orders[*]}"
