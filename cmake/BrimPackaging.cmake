# The Debian package: the "linux" install component (the VST, VST3 and LV2 plug-ins
# and the renderer) under /usr. scripts/package.sh runs it for ./build.sh.
include_guard(GLOBAL)
if(WIN32 OR CMAKE_CROSSCOMPILING)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${BRIM_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${BRIM_VERSION})
set(CPACK_PACKAGE_VENDOR ${BRIM_VENDOR})
set(CPACK_PACKAGE_CONTACT ${BRIM_VENDOR})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${BRIM_PRODUCT_STRING}: a one-knob smoothing effect (LV2, VST3 and VST 2.4)")
set(CPACK_PACKAGE_DESCRIPTION "The knob, ${BRIM_PARAM_NAME}, smooths the signal through up to 52 half-sum stages
on a fixed internal clock. The LV2 bundle goes to /usr/lib/lv2, the VST3 bundle
to /usr/lib/vst3, the VST 2.4 plug-in to /usr/lib/vst and the offline renderer
brimvolerant-render to /usr/bin.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${BRIM_HOMEPAGE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};linux;/")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
include(CPack)
