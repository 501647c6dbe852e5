# Reading the formats manifest a build writes (generated/formats.tsv, see
# brim_write_format_manifest in cmake/BrimPluginModule.cmake): what every
# plug-in format puts into dist/, installs and packs. Sourced by the scripts
# and the packaging test.
# shellcheck shell=bash

# The manifest of a build folder; fails when the build has not written one.
brim_manifest() {
  local manifest=$1/generated/formats.tsv
  if [ ! -s "$manifest" ]; then
    echo "No formats manifest: $manifest (configure that build first)" >&2
    return 1
  fi
  echo "$manifest"
}

# brim_manifest_rows MANIFEST FIELD [PACKAGE]: one field of every file line
# (platform, target, path, item, installed), of those PACKAGE carries if given.
brim_manifest_rows() {
  local manifest=$1 field=$2 package=${3:-} kind format platform target path item installed packages
  while IFS=$'\t' read -r kind format platform target path item installed packages; do
    [ "$kind" = file ] || continue
    [ -z "$package" ] || [[ ",$packages," == *",$package,"* ]] || continue
    case $field in
      platform) echo "$platform" ;;
      target) echo "$target" ;;
      path) echo "$path" ;;
      item) echo "$item" ;;
      installed) echo "$installed" ;;
    esac
  done <"$manifest"
}

# brim_manifest_items MANIFEST: "TITLE<tab>ITEM" for each thing a user copies
# (a module, or a bundle folder), in the order of the declarations. A format
# line is: format NAME TITLE INSTALL_DIR.
brim_manifest_items() {
  local manifest=$1 kind format platform target path item installed packages
  local -A titles=() seen=()
  while IFS=$'\t' read -r kind format platform target path item installed packages; do
    if [ "$kind" = format ]; then
      titles[$format]=$platform
    elif [ "$kind" = file ] && [ -z "${seen[$item]:-}" ]; then
      seen[$item]=1
      printf '%s\t%s\n' "${titles[$format]}" "$item"
    fi
  done <"$manifest"
}

# brim_manifest_formats MANIFEST PACKAGE: "TITLE<tab>INSTALL_DIR" for each
# format with a file PACKAGE carries, in the order of the declarations.
brim_manifest_formats() {
  local manifest=$1 package=$2 kind format platform target path item installed packages
  local -A carried=()
  while IFS=$'\t' read -r kind format platform target path item installed packages; do
    [ "$kind" = file ] && [[ ",$packages," == *",$package,"* ]] && carried[$format]=1
  done <"$manifest"
  while IFS=$'\t' read -r kind format platform target path item installed packages; do
    [ "$kind" = format ] && [ -n "${carried[$format]:-}" ] && printf '%s\t%s\n' "$platform" "$target"
  done <"$manifest"
  return 0
}
