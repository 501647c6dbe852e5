#!/usr/bin/env bash
# scripts/check-includes.sh on small trees, each with one include planted:
# every break of a rule fails the check, and what the rules allow passes.
#   include-rules-test.sh CHECK SCRATCH
set -euo pipefail
check=$1
scratch=$2
mkdir -p "$scratch"

# A tree with one header in each room the rules name.
make_tree() {
  local tree=$1 file
  rm -rf "$tree"
  for file in engine/DistanceEngine.h core/Knob.h identity/BrimvolerantIdentity.h.in vst/Brimvolerant.h \
    vst/sdk/AEffect.h vst/sdk/VstText.h clap/BrimvolerantClap.h clap/sdk/ClapCore.h lv2/Brimvolerant.h \
    au/Brimvolerant.h au/sdk/AUBase.h vst3/Vst3Plugin.h vst3/sdk/Vst3Core.h web/WebEngine.h host/PluginChecks.h \
    host/scenario/Scenario.h host/vst/VstHost.h host/clap/ClapHost.h tools/render/Render.h; do
    mkdir -p "$tree/$(dirname "$file")"
    echo "#pragma once" >"$tree/$file"
  done
  # A format without a layer of its own is known by its declaration.
  echo "brim_add_plugin_module(brim_lv2_plugin FORMAT lv2)" >"$tree/lv2/CMakeLists.txt"
}

failed=0
# FILE INCLUDE VERDICT: the tree with FILE holding the include line.
while read -r file include verdict; do
  [ -n "$file" ] || continue
  tree=$scratch/tree
  make_tree "$tree"
  mkdir -p "$tree/$(dirname "$file")"
  printf '#include %s\n' "$include" >>"$tree/$file"
  if "$check" "$tree" >"$scratch/out.txt" 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$verdict" ]; then
    echo "$file with #include $include: $got, wanted $verdict" >&2
    cat "$scratch/out.txt" >&2
    failed=1
  fi
done <<'CASES'
clap/BrimvolerantClap.cpp "VstText.h" fail
clap/BrimvolerantClap.cpp "Brimvolerant.h" fail
vst3/Vst3Plugin.cpp "AEffect.h" fail
lv2/Brimvolerant.cpp <CoreFoundation/CoreFoundation.h> fail
clap/BrimvolerantClap.cpp <lv2/core/lv2.h> fail
engine/DistanceEngine.cpp "BrimvolerantClap.h" fail
engine/DistanceEngine.cpp "AEffect.h" fail
engine/DistanceEngine.cpp "Knob.h" fail
engine/DistanceEngine.cpp "BrimvolerantIdentity.h" fail
core/Knob.cpp "Brimvolerant.h" fail
core/Knob.cpp "ClapCore.h" fail
vst/sdk/AudioEffect.cpp "DistanceEngine.h" fail
vst/sdk/AudioEffect.cpp "BrimvolerantIdentity.h" fail
clap/sdk/ClapCore.h "VstText.h" fail
tools/render/Render.cpp "BrimvolerantClap.h" fail
tools/render/Render.cpp "DistanceEngine.h" fail
host/clap/ClapHost.cpp "VstHost.h" fail
host/PluginChecks.cpp "ClapCore.h" fail
clap/BrimvolerantClap.cpp "ClapCore.h" pass
clap/BrimvolerantClap.cpp "Knob.h" pass
clap/BrimvolerantClap.cpp "DistanceEngine.h" pass
clap/BrimvolerantClap.cpp "BrimvolerantIdentity.h" pass
vst3/Vst3Plugin.cpp "Vst3Core.h" pass
lv2/Brimvolerant.cpp <lv2/core/lv2.h> pass
lv2/Brimvolerant.cpp "Brimvolerant.h" pass
core/Knob.cpp "DistanceEngine.h" pass
engine/DistanceEngine.cpp <cmath> pass
host/clap/ClapHost.cpp "ClapCore.h" pass
host/clap/ClapHost.cpp "Scenario.h" pass
tools/render/Render.cpp "ClapHost.h" pass
tools/render/Render.cpp <lilv/lilv.h> pass
web/WebEngine.cpp "Knob.h" pass
CASES
exit $failed
