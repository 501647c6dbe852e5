#!/usr/bin/env bash
# check_install_script.sh PACKAGES
# The Linux archive's install.sh, unpacked as a user unpacks it: for one user
# into a scratch HOME, and with --system under a DESTDIR; the renderer it
# installs finds the plug-in it installed and renders through every format;
# --uninstall leaves the folders as they were, another plug-in included.
set -euo pipefail
packages=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# shellcheck source=/dev/null
source "$packages/identity.env"
product=$BRIM_PRODUCT_NAME
tar xzf "$packages/$product-$BRIM_VERSION-linux-x86_64.tar.gz" -C "$scratch"
# Run from another folder, as "path/to/install.sh" is.
script="$scratch/$product-$BRIM_VERSION-linux-x86_64/install.sh"
[ -x "$script" ] || fail "install.sh is not executable in the archive"
unpacked=$(dirname "$script")
(cd "$unpacked" && find . -mindepth 1 -maxdepth 1 ! -name install.sh ! -name README.txt ! -name LICENSE.txt -printf '%P\n') |
  LC_ALL=C sort >"$scratch/entries"

# One run per kind of install: its options, the root it writes under, and
# where each kind of entry goes, relative to that root.
while IFS='|' read -r kind options root vst lv2 clap vst3 bin; do
  export HOME=$scratch/home-$kind
  root=$scratch/${root//@HOME@/home-$kind}
  if [ "$kind" = system ]; then export DESTDIR=$root; else unset DESTDIR; fi
  # Another plug-in already there, which must stay.
  mkdir -p "$HOME" "$root/$vst"
  echo other >"$root/$vst/Other.so"
  (cd "$root" && find . | LC_ALL=C sort) >"$scratch/before"
  (cd "$scratch" && "$script" $options >/dev/null)
  while read -r entry; do
    case $entry in
      *.so) folder=$vst ;;
      *.lv2) folder=$lv2 ;;
      *.clap) folder=$clap ;;
      *.vst3) folder=$vst3 ;;
      brimvolerant-render) folder=$bin ;;
      *) fail "install.sh has no place for $entry" ;;
    esac
    diff -r "$unpacked/$entry" "$root/$folder/$entry" >/dev/null || fail "$kind: $entry is not in $folder"
  done <"$scratch/entries"
  # The installed renderer with the plug-in it finds by itself, and with
  # each installed bundle: the same samples.
  render="$root/$bin/brimvolerant-render"
  "$render" -q --generate-demo "$scratch/in.wav" --seconds 0.2
  "$render" -q --format wav-16 "$scratch/in.wav" "$scratch/default.wav" || fail "$kind: the renderer finds no plug-in"
  for plugin in "$root/$lv2/$BRIM_PACKAGE_NAME.lv2" "$root/$clap/$product.clap"; do
    "$render" -q --format wav-16 --plugin "$plugin" "$scratch/in.wav" "$scratch/other.wav"
    cmp "$scratch/default.wav" "$scratch/other.wav" || fail "$kind: $plugin renders otherwise"
  done
  (cd "$scratch" && "$script" $options --uninstall >/dev/null)
  (cd "$root" && find . | LC_ALL=C sort) >"$scratch/after"
  diff "$scratch/before" "$scratch/after" >&2 || fail "$kind: --uninstall left other than there was"
done <<'EOF'
user||@HOME@|.vst|.lv2|.clap|.vst3|.local/bin
system|--system|system|usr/local/lib/vst|usr/local/lib/lv2|usr/local/lib/clap|usr/local/lib/vst3|usr/local/bin
EOF
echo "install.sh: $(wc -l <"$scratch/entries") entries installed for one user and for every user, found, rendered and removed"
