# Two layouts from one build:
# - `cmake --install` (and the .deb): the Linux plug-ins where Linux hosts look,
#   under the prefix (each format's INSTALL_DIR: lib/vst/, lib/lv2/, lib/clap/),
#   and the renderer in bin/ (component "linux");
# - the flat dist/ folder that ./build.sh fills (component "dist", left out of a
#   plain install on Linux): `cmake --install BUILD --component dist`.
# The formats' rules come from their declarations (brim_add_plugin_module).
# Hosts search <prefix>/lib/<format> whatever the multiarch library folder is,
# so those folders do not follow CMAKE_INSTALL_LIBDIR.
include_guard(GLOBAL)
include(GNUInstallDirs)

set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME dist)
# On Linux the dist/ rules stay out of a plain install; the Windows builds have
# only the dist/ layout.
if(WIN32)
  set(BRIM_DIST_ONLY)
else()
  set(BRIM_DIST_ONLY EXCLUDE_FROM_ALL)
endif()
