# Two layouts from one build:
# - `cmake --install` (and the .deb): the Linux plug-ins where Linux hosts look,
#   under the prefix: lib/lv2/, lib/vst/, lib/vst3/, and the renderer in bin/ (component
#   "linux");
# - the flat dist/ folder that ./build.sh fills (component "dist", left out of a
#   plain install on Linux): `cmake --install BUILD --component dist`.
include_guard(GLOBAL)
include(GNUInstallDirs)

# Hosts search <prefix>/lib/lv2 and <prefix>/lib/vst whatever the multiarch
# library folder is, so these do not follow CMAKE_INSTALL_LIBDIR.
set(BRIM_INSTALL_LV2DIR lib/lv2 CACHE STRING "LV2 bundles, relative to the prefix")
set(BRIM_INSTALL_VSTDIR lib/vst CACHE STRING "Linux VST 2.4 plug-ins, relative to the prefix")
set(BRIM_INSTALL_VST3DIR lib/vst3 CACHE STRING "VST3 bundles, relative to the prefix")

set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME dist)
# On Linux the dist/ rules stay out of a plain install; the Windows builds have
# only the dist/ layout.
if(WIN32)
  set(BRIM_DIST_ONLY)
else()
  set(BRIM_DIST_ONLY EXCLUDE_FROM_ALL)
endif()
