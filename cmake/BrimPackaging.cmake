# The Debian package: the "linux" install component (every format declared
# with an INSTALL_DIR and the deb package, and the renderer) under /usr.
# scripts/package.sh runs it for ./build.sh. Every build writes its formats
# manifest here, the cross builds too.
include_guard(GLOBAL)
brim_write_format_manifest()
if(WIN32 OR CMAKE_CROSSCOMPILING)
  return()
endif()

# What the package holds, from the declarations.
set(brim_deb_titles)
set(brim_deb_lines)
get_property(brim_formats GLOBAL PROPERTY BRIM_FORMATS)
foreach(format IN LISTS brim_formats)
  get_property(title GLOBAL PROPERTY BRIM_FORMAT_${format}_TITLE)
  get_property(packages GLOBAL PROPERTY BRIM_FORMAT_${format}_PACKAGES)
  brim_format_install_dir(${format} dir)
  if("deb" IN_LIST packages AND dir)
    list(APPEND brim_deb_titles "${title}")
    string(APPEND brim_deb_lines "The ${title} plug-in goes to /usr/${dir}.\n")
  endif()
endforeach()
list(POP_BACK brim_deb_titles brim_deb_last)
list(JOIN brim_deb_titles ", " brim_deb_summary)
if(brim_deb_summary)
  string(APPEND brim_deb_summary " and ")
endif()
string(APPEND brim_deb_summary "${brim_deb_last}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${BRIM_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${BRIM_VERSION})
set(CPACK_PACKAGE_VENDOR ${BRIM_VENDOR})
set(CPACK_PACKAGE_CONTACT ${BRIM_VENDOR})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${BRIM_PRODUCT_STRING}: a one-knob smoothing effect (${brim_deb_summary})")
set(CPACK_PACKAGE_DESCRIPTION "The knob, ${BRIM_PARAM_NAME}, smooths the signal through up to 52 half-sum stages
on a fixed internal clock.
${brim_deb_lines}The offline renderer brimvolerant-render goes to /usr/bin.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${BRIM_HOMEPAGE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};linux;/")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
include(CPack)
