# brim_macos_bundle(<target> BUNDLE <folder> SLICE <binary in a slice build> PLIST <Info.plist>
#                   [DESTINATION <dist/ folder> FORMAT <format> [TITLE <text>] [PACKAGES <package>...]])
# A universal macOS bundle in the native build, from the two slices the
# macos-x86_64 and macos-arm64 presets build (each folder is configured from
# its preset and built as part of this build, a moment when done): llvm-lipo
# joins them, which keeps their ad-hoc signatures, and the Info.plist and
# PkgInfo go beside. SLICE is relative to a slice's build folder; the
# bundle's binary is Contents/MacOS/<SLICE's file name>. With DESTINATION it
# goes into that folder of dist/ as FORMAT's macOS files (brim_declare_format).
# Nothing happens unless both slice folders are set (BRIM_MACOS_X86_64_DIR,
# BRIM_MACOS_ARM64_DIR).
include_guard(GLOBAL)
include(BrimInstall)
include(BrimPluginModule)

set(BRIM_MACOS_X86_64_DIR "" CACHE PATH "Build folder of the macos-x86_64 preset")
set(BRIM_MACOS_ARM64_DIR "" CACHE PATH "Build folder of the macos-arm64 preset")

function(brim_macos_bundle target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "BUNDLE;SLICE;PLIST;DESTINATION;FORMAT;TITLE" "PACKAGES")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_BUNDLE OR NOT arg_SLICE OR NOT arg_PLIST
     OR (arg_DESTINATION AND NOT arg_FORMAT))
    message(FATAL_ERROR "brim_macos_bundle(${target}): needs BUNDLE, SLICE and PLIST, and FORMAT with DESTINATION")
  endif()
  if(NOT BRIM_MACOS_X86_64_DIR OR NOT BRIM_MACOS_ARM64_DIR)
    return()
  endif()
  find_program(BRIM_LIPO NAMES llvm-lipo-15 llvm-lipo REQUIRED)
  set(x86_64 ${BRIM_MACOS_X86_64_DIR}/${arg_SLICE})
  set(arm64 ${BRIM_MACOS_ARM64_DIR}/${arg_SLICE})
  get_filename_component(name ${arg_SLICE} NAME)
  set(binary ${arg_BUNDLE}/Contents/MacOS/${name})
  add_custom_command(OUTPUT ${binary} ${arg_BUNDLE}/Contents/Info.plist ${arg_BUNDLE}/Contents/PkgInfo
    COMMAND ${CMAKE_COMMAND} -E make_directory ${arg_BUNDLE}/Contents/MacOS
    COMMAND ${BRIM_LIPO} -create ${x86_64} ${arm64} -output ${binary}
    COMMAND ${CMAKE_COMMAND} -E copy ${arg_PLIST} ${arg_BUNDLE}/Contents/Info.plist
    COMMAND ${CMAKE_COMMAND} -E echo_append "BNDL????" > ${arg_BUNDLE}/Contents/PkgInfo
    DEPENDS ${x86_64} ${arm64} ${arg_PLIST}
    COMMENT "Universal bundle ${name} in ${arg_BUNDLE}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${binary})
  add_dependencies(${target} brim_macos_build_x86_64 brim_macos_build_arm64)
  set_property(GLOBAL APPEND PROPERTY BRIM_MACOS_SLICES_X86_64 ${x86_64})
  set_property(GLOBAL APPEND PROPERTY BRIM_MACOS_SLICES_ARM64 ${arm64})
  get_property(deferred GLOBAL PROPERTY BRIM_MACOS_BUILDS_DEFERRED)
  if(NOT deferred)
    set_property(GLOBAL PROPERTY BRIM_MACOS_BUILDS_DEFERRED ON)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL brim_macos_slice_builds)
  endif()
  if(arg_DESTINATION)
    install(DIRECTORY ${arg_BUNDLE} DESTINATION ${arg_DESTINATION} USE_SOURCE_PERMISSIONS ${BRIM_DIST_ONLY})
    get_filename_component(folder ${arg_BUNDLE} NAME)
    if(NOT arg_DESTINATION STREQUAL ".")
      set(folder ${arg_DESTINATION}/${folder})
    endif()
    set(declaration)
    if(arg_TITLE)
      list(APPEND declaration TITLE "${arg_TITLE}")
    endif()
    if(arg_PACKAGES)
      list(APPEND declaration PACKAGES ${arg_PACKAGES})
    endif()
    brim_declare_format(${arg_FORMAT} ${declaration} TARGET ${target}
      DIST macos=${folder}/Contents/Info.plist macos=${folder}/Contents/MacOS/${name} macos=${folder}/Contents/PkgInfo)
  endif()
endfunction()

# The two slice builds, made once every bundle has named its slices: as the
# Windows builds are for the tests, each is a part of this build.
function(brim_macos_slice_builds)
  foreach(arch x86_64 arm64)
    string(TOUPPER ${arch} upper)
    get_property(slices GLOBAL PROPERTY BRIM_MACOS_SLICES_${upper})
    add_custom_target(brim_macos_build_${arch}
      COMMAND ${CMAKE_COMMAND} --log-level=WARNING --preset macos-${arch} -B ${BRIM_MACOS_${upper}_DIR}
      COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=DESTDIR ${CMAKE_COMMAND} --build ${BRIM_MACOS_${upper}_DIR}
      BYPRODUCTS ${slices}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      COMMENT "Building the macos-${arch} preset in ${BRIM_MACOS_${upper}_DIR}"
      VERBATIM)
  endforeach()
endfunction()
