#!/bin/sh
# Puts the plug-ins and the renderer of this folder where Linux hosts look:
#   ./install.sh              for you: ~/.vst ~/.lv2 ~/.clap ~/.vst3 ~/.local/bin
#   ./install.sh --system     for every user: /usr/local/lib/{vst,lv2,clap,vst3}
#                             and /usr/local/bin (as root)
#   ./install.sh [--system] --uninstall   takes out what the same call put in
# DESTDIR, when set, is put before every destination (for staging).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
usage() {
  sed -n '2,7s/^# \{0,1\}//p' "$0"
}

system=no uninstall=no
for arg in "$@"; do
  case $arg in
    --system) system=yes ;;
    --uninstall) uninstall=yes ;;
    -h | --help) usage && exit 0 ;;
    *) echo "install.sh: unknown option '$arg'" >&2 && usage >&2 && exit 2 ;;
  esac
done

destdir=${DESTDIR:-}
if [ $system = yes ]; then
  lib=$destdir/usr/local/lib
  set -- "$lib/vst" "$lib/lv2" "$lib/clap" "$lib/vst3" "$destdir/usr/local/bin"
else
  if [ -z "${HOME:-}" ]; then
    echo "install.sh: HOME is not set; --system installs for every user" >&2
    exit 2
  fi
  home=$destdir$HOME
  set -- "$home/.vst" "$home/.lv2" "$home/.clap" "$home/.vst3" "$home/.local/bin"
fi
vst=$1 lv2=$2 clap=$3 vst3=$4 bin=$5

# Each entry of this folder and the folder it goes to.
entries() {
  echo "Brimvolerant.so $vst"
  echo "brimvolerant.lv2 $lv2"
  echo "Brimvolerant.clap $clap"
  echo "Brimvolerant.vst3 $vst3"
  echo "brimvolerant-render $bin"
}

entries | while read -r name folder; do
  [ -e "$here/$name" ] || continue
  if [ $uninstall = yes ]; then
    if [ -e "$folder/$name" ]; then
      rm -rf "${folder:?}/$name"
      echo "removed $folder/$name"
    fi
    # The folder goes too when nothing else is in it.
    rmdir "$folder" 2>/dev/null || true
  else
    mkdir -p "$folder"
    # A bundle from an earlier version must not keep files this one lacks.
    rm -rf "${folder:?}/$name"
    cp -R "$here/$name" "$folder/"
    echo "installed $folder/$name"
  fi
done

if [ $uninstall = yes ]; then
  # ~/.local too, when install.sh made it for the renderer alone.
  [ $system = yes ] || rmdir "$home/.local" 2>/dev/null || true
else
  case ":${PATH:-}:" in
    *":$bin:"*) ;;
    *) echo "($bin is not in PATH: run the renderer as $bin/brimvolerant-render)" ;;
  esac
  echo "Rescan the plug-ins in your host."
fi
