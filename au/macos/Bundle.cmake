# The universal bundle, from the two slices the macos-* presets built: llvm-lipo
# joins them (which keeps their signatures), and the Info.plist and PkgInfo go
# beside. Only this bundle is installed; the Linux library stays in the build.
set(BRIM_MACOS_X86_64_DIR "" CACHE PATH "Build folder of the macos-x86_64 preset")
set(BRIM_MACOS_ARM64_DIR "" CACHE PATH "Build folder of the macos-arm64 preset")
if(NOT BRIM_MACOS_X86_64_DIR OR NOT BRIM_MACOS_ARM64_DIR)
  return()
endif()
find_program(BRIM_LIPO NAMES llvm-lipo-15 llvm-lipo REQUIRED)

set(BRIM_MACOS_SLICE_X86_64 ${BRIM_MACOS_X86_64_DIR}/au/Brimvolerant CACHE INTERNAL "")
set(BRIM_MACOS_SLICE_ARM64 ${BRIM_MACOS_ARM64_DIR}/au/Brimvolerant CACHE INTERNAL "")
# Both slices are part of this build, as the Windows builds are for the tests:
# each folder is configured from its preset and built (a moment when done).
foreach(arch x86_64 arm64)
  string(TOUPPER ${arch} upper)
  add_custom_target(brim_macos_build_${arch}
    COMMAND ${CMAKE_COMMAND} --log-level=WARNING --preset macos-${arch} -B ${BRIM_MACOS_${upper}_DIR}
    COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=DESTDIR ${CMAKE_COMMAND} --build ${BRIM_MACOS_${upper}_DIR}
    BYPRODUCTS ${BRIM_MACOS_SLICE_${upper}}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Building the macos-${arch} preset in ${BRIM_MACOS_${upper}_DIR}"
    VERBATIM)
endforeach()
set(bundle ${CMAKE_CURRENT_BINARY_DIR}/mac/Brimvolerant.component)
set(BRIM_MACOS_BUNDLE_DIR ${bundle} CACHE INTERNAL "")
add_custom_command(OUTPUT ${bundle}/Contents/MacOS/Brimvolerant ${bundle}/Contents/Info.plist
    ${bundle}/Contents/PkgInfo
  COMMAND ${CMAKE_COMMAND} -E make_directory ${bundle}/Contents/MacOS
  COMMAND ${BRIM_LIPO} -create ${BRIM_MACOS_SLICE_X86_64} ${BRIM_MACOS_SLICE_ARM64}
    -output ${bundle}/Contents/MacOS/Brimvolerant
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_BINARY_DIR}/Info.plist ${bundle}/Contents/Info.plist
  COMMAND ${CMAKE_COMMAND} -E echo_append "BNDL????" > ${bundle}/Contents/PkgInfo
  DEPENDS ${BRIM_MACOS_SLICE_X86_64} ${BRIM_MACOS_SLICE_ARM64} ${CMAKE_CURRENT_BINARY_DIR}/Info.plist
  COMMENT "Universal bundle Brimvolerant.component"
  VERBATIM)
add_custom_target(brim_au_bundle ALL DEPENDS ${bundle}/Contents/MacOS/Brimvolerant)
add_dependencies(brim_au_bundle brim_macos_build_x86_64 brim_macos_build_arm64)
install(DIRECTORY ${bundle} DESTINATION . USE_SOURCE_PERMISSIONS ${BRIM_DIST_ONLY})
set(component ${BRIM_PRODUCT_NAME}.component/Contents)
brim_declare_format(au TITLE "Audio Unit v2" PACKAGES macos TARGET brim_au_bundle
  DIST macos=${component}/Info.plist macos=${component}/MacOS/${BRIM_PRODUCT_NAME} macos=${component}/PkgInfo)
