#!/usr/bin/env bash
# What may include what (docs/ARCHITECTURE.md): the engine knows no host, no
# format and no product; core/ knows the engine and the identity; a layer
# (*/sdk) knows only itself; a binding knows its own layer, core/, the engine
# and the identity, never another format; host libraries and tools reach a
# plug-in only through its entry (no binding, core/ or engine file).
#
#   scripts/check-includes.sh [ROOT]
#
# Reads every #include line of the source folders under ROOT (default: this
# tree) and names each one that breaks a rule; fails if there is one.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

# The formats: every folder with a layer (FORMAT/sdk/) or whose CMakeLists.txt
# declares the format (FORMAT name), and web/, the browser's binding. A
# format's binding is FORMAT/ but not FORMAT/sdk/, its layer FORMAT/sdk/.
formats=(web)
for dir in */; do
  dir=${dir%/}
  [[ $dir =~ ^[a-z0-9]+$ && $dir != web ]] || continue
  if [ -d "$dir/sdk" ] || grep -qs "FORMAT $dir\b" "$dir/CMakeLists.txt"; then
    formats+=("$dir")
  fi
done
source_dirs=(engine core identity host tools "${formats[@]}")

# The room of a file, from its path: engine, core, identity, layer:F,
# binding:F, host:F (host/F/), host (the rest of host/) or tools.
room_of() {
  local path=$1 top rest
  top=${path%%/*}
  rest=${path#*/}
  case $top in
    engine | core | identity | tools) echo "$top" ;;
    host)
      # host/FORMAT/ drives one format; the rest of host/ serves them all.
      if [[ $rest == */* && " ${formats[*]} " == *" ${rest%%/*} "* ]]; then
        echo "host:${rest%%/*}"
      else
        echo host
      fi
      ;;
    *)
      case $rest in
        sdk/* | macos/*) echo "layer:$top" ;;
        *) echo "binding:$top" ;;
      esac
      ;;
  esac
}

# Whether a file in room $1 may include one in room $2.
allowed() {
  local from=$1 to=$2
  [ "$from" = "$to" ] && return 0
  case $from in
    engine) return 1 ;;
    core) [[ $to == engine || $to == identity ]] ;;
    identity) return 1 ;;
    layer:*) return 1 ;;
    binding:*) [[ $to == "layer:${from#binding:}" || $to == core || $to == engine || $to == identity ]] ;;
    host) [[ $to == identity ]] ;;
    host:*) [[ $to == host || $to == identity || $to == "layer:${from#host:}" ]] ;;
    tools) [[ $to == host || $to == host:* || $to == identity ]] ;;
    *) return 1 ;;
  esac
}

# Every header of the source folders by its bare name (the identity's
# templates by the name they are generated as).
declare -A headers=()
for dir in "${source_dirs[@]}"; do
  [ -d "$dir" ] || continue
  while IFS= read -r file; do
    name=$(basename "$file")
    name=${name%.in}
    headers[$name]+="$file "
  done < <(find "$dir" -type f \( -name '*.h' -o -name '*.h.in' \))
done

# Headers that come from outside and belong to one format.
external_room() {
  case $1 in
    lv2/*) echo layer:lv2 ;;
    lilv/*) echo host:lv2 ;;
    CoreFoundation/* | AudioUnit/* | AudioToolbox/* | CoreServices/*) echo layer:au ;;
    *) echo "" ;;
  esac
}

broken=0
report() {
  echo "$1: includes $2 ($3 may not include $4)" >&2
  broken=1
}

for dir in "${source_dirs[@]}"; do
  [ -d "$dir" ] || continue
  while IFS= read -r file; do
    from=$(room_of "$file")
    while IFS= read -r line; do
      if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
        name=${BASH_REMATCH[1]}
        here=$(dirname "$file")/$name
        if [ -f "$here" ]; then
          to=$(room_of "$here")
        else
          candidates=${headers[$(basename "$name")]:-}
          [ -n "$candidates" ] || continue
          to=""
          for candidate in $candidates; do
            to=$(room_of "$candidate")
            allowed "$from" "$to" && break
          done
        fi
        allowed "$from" "$to" || report "$file" "\"$name\"" "$from" "$to"
      elif [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
        name=${BASH_REMATCH[1]}
        to=$(external_room "$name")
        [ -n "$to" ] || continue
        allowed "$from" "$to" || report "$file" "<$name>" "$from" "$to"
      fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$file" || true)
  done < <(find "$dir" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.mm' -o -name '*.in' \) \
    ! -path '*/node_modules/*' | sort)
done

if [ "$broken" -ne 0 ]; then
  echo "Include rules broken (see docs/ARCHITECTURE.md)." >&2
  exit 1
fi
echo "Include rules kept."
