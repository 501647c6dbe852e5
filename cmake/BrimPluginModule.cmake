# brim_add_plugin_module(<target> SOURCES <source>... [LIBRARIES <library>...]
#                        EXPORTS <name>|<alias>=<name>|"<name> DATA"... [LINK_OPTIONS <option>...]
#                        [FORMAT <format> <declaration>...]
#                        [OUTPUT_NAME <name>] [SUFFIX <suffix>] [OUTPUT_DIRECTORY <folder>])
# A plug-in module: what a host loads by path. Nothing but EXPORTS leaves it
# (an ELF version script, or a .def file for a DLL, where <alias>=<name> is a
# second name of the same function; on ELF the source defines the alias), and
# it carries its C++ runtime, so a host needs nothing beside it. The static
# libraries it is built from compile hidden themselves (brim_hidden_library).
# A macOS slice (the macos-* presets) is an MH_BUNDLE instead, signed ad hoc,
# that may import only what the text stubs of au/macos/stubs list: naming the
# stubs makes the linker refuse any other import.
#
# With FORMAT the module is that format's plug-in, declared with it (see
# brim_declare_format for the declaration's arguments): its file name on this
# platform is the one its DIST entry gives, it is installed there into dist/
# (with the BUNDLE_FILES beside it) and, on Linux, under INSTALL_DIR for
# `cmake --install` and the .deb. Without FORMAT it is a module the tests load
# (OUTPUT_NAME, SUFFIX and OUTPUT_DIRECTORY name it), installed nowhere.
#
# brim_declare_format(<format> [TITLE <text>] [INSTALL_DIR <folder>] [PACKAGES <package>...]
#                     [TARGET <target>] DIST <platform>=<path>...)
# What a format delivers, said once; every list of deliverables is generated
# from these declarations (generated/formats.tsv, brim_write_format_manifest):
# - DIST: each file the format puts into dist/, for the platform whose package
#   carries it: linux, win64, win32 or macos. A path inside a folder named
#   *.lv2, *.vst3, *.component, *.clap or *.bundle belongs to that bundle.
# - INSTALL_DIR: where Linux hosts look for the format, relative to the install
#   prefix (lib/vst, lib/lv2, lib/clap): `cmake --install` and the .deb put its
#   linux files there, under their dist/ path.
# - PACKAGES: which of deb, linux (the tar.gz), windows (the zip) and macos
#   (the zip) carry its files; each takes the files of its own platform.
# - TARGET: what builds the files (the module itself for brim_add_plugin_module),
#   for checks that build them again.
# - TITLE: the format's name as users read it ("VST 2.4").
# A format may be declared in several calls (a bundle whose files come from
# different steps); the files add up, the rest must agree.
include_guard(GLOBAL)

# Code that goes into plug-in modules keeps its symbols inside them.
function(brim_hidden_library target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  if(NOT WIN32)
    set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  endif()
endfunction()

# The platform this build makes files for, as DIST entries name it.
if(WIN32)
  math(EXPR brim_bits "${CMAKE_SIZEOF_VOID_P} * 8")
  set(BRIM_PLATFORM win${brim_bits})
elseif(APPLE)
  set(BRIM_PLATFORM macos-${CMAKE_SYSTEM_PROCESSOR})
elseif(EMSCRIPTEN)
  set(BRIM_PLATFORM web)
else()
  set(BRIM_PLATFORM linux)
endif()
set(BRIM_PLATFORMS linux win64 win32 macos)
set(BRIM_PACKAGES deb linux windows macos)

# The package of each platform's files (and the .deb for Linux files that have
# an install folder).
function(brim_platform_packages platform out)
  if(platform STREQUAL "linux")
    set(${out} deb linux PARENT_SCOPE)
  elseif(platform MATCHES "^win")
    set(${out} windows PARENT_SCOPE)
  else()
    set(${out} ${platform} PARENT_SCOPE)
  endif()
endfunction()

function(brim_declare_format format)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TITLE;INSTALL_DIR;TARGET" "PACKAGES;DIST")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_DIST OR NOT format MATCHES "^[a-z0-9]+$")
    message(FATAL_ERROR "brim_declare_format(${format}): a lower-case name and DIST, not '${arg_UNPARSED_ARGUMENTS}'")
  endif()
  foreach(key TITLE INSTALL_DIR PACKAGES)
    get_property(known GLOBAL PROPERTY BRIM_FORMAT_${format}_${key} SET)
    get_property(before GLOBAL PROPERTY BRIM_FORMAT_${format}_${key})
    if(known AND arg_${key} AND NOT "${before}" STREQUAL "${arg_${key}}")
      message(FATAL_ERROR "brim_declare_format(${format}): ${key} '${arg_${key}}' differs from '${before}'")
    elseif(arg_${key})
      set_property(GLOBAL PROPERTY BRIM_FORMAT_${format}_${key} "${arg_${key}}")
    endif()
  endforeach()
  foreach(package IN LISTS arg_PACKAGES)
    if(NOT package IN_LIST BRIM_PACKAGES)
      message(FATAL_ERROR "brim_declare_format(${format}): no package '${package}' (${BRIM_PACKAGES})")
    endif()
  endforeach()
  get_property(formats GLOBAL PROPERTY BRIM_FORMATS)
  if(NOT format IN_LIST formats)
    set_property(GLOBAL APPEND PROPERTY BRIM_FORMATS ${format})
  endif()
  get_property(install_dir GLOBAL PROPERTY BRIM_FORMAT_${format}_INSTALL_DIR)
  get_property(packages GLOBAL PROPERTY BRIM_FORMAT_${format}_PACKAGES)
  foreach(entry IN LISTS arg_DIST)
    if(NOT entry MATCHES "^([a-z0-9]+)=([^=]+)$" OR NOT CMAKE_MATCH_1 IN_LIST BRIM_PLATFORMS)
      message(FATAL_ERROR "brim_declare_format(${format}): DIST '${entry}' is not <platform>=<path> (${BRIM_PLATFORMS})")
    endif()
    set(platform ${CMAKE_MATCH_1})
    set(path ${CMAKE_MATCH_2})
    # What a user copies: the bundle folder, or the file itself.
    if(path MATCHES "^(.*[.](lv2|vst3|component|clap|bundle))/")
      set(item ${CMAKE_MATCH_1})
    else()
      set(item ${path})
    endif()
    set(installed -)
    brim_platform_packages(${platform} platform_packages)
    set(carried)
    foreach(package IN LISTS platform_packages)
      if(package IN_LIST packages AND (NOT package STREQUAL "deb" OR install_dir))
        list(APPEND carried ${package})
      endif()
    endforeach()
    if(platform STREQUAL "linux" AND install_dir)
      set(installed ${install_dir}/${path})
    endif()
    if(NOT carried)
      set(carried -)
    endif()
    list(JOIN carried "," carried)
    set(target ${arg_TARGET})
    if(NOT target)
      set(target -)
    endif()
    set_property(GLOBAL APPEND PROPERTY BRIM_FORMAT_ROWS
                 "file\t${format}\t${platform}\t${target}\t${path}\t${item}\t${installed}\t${carried}")
  endforeach()
endfunction()

# The manifest of every declared format, for the scripts and the tests:
# <binary dir>/generated/formats.tsv, tab-separated lines
#   format  FORMAT  TITLE  INSTALL_DIR|-
#   file    FORMAT  PLATFORM  TARGET|-  DIST_PATH  ITEM  INSTALLED_PATH|-  PACKAGES|-
# where ITEM is what a user copies (the bundle folder or the file) and
# PACKAGES the comma-separated packages that carry the file.
function(brim_write_format_manifest)
  get_property(formats GLOBAL PROPERTY BRIM_FORMATS)
  set(lines "")
  foreach(format IN LISTS formats)
    get_property(title GLOBAL PROPERTY BRIM_FORMAT_${format}_TITLE)
    get_property(install_dir GLOBAL PROPERTY BRIM_FORMAT_${format}_INSTALL_DIR)
    if(NOT title)
      set(title ${format})
    endif()
    if(NOT install_dir)
      set(install_dir -)
    endif()
    string(APPEND lines "format\t${format}\t${title}\t${install_dir}\n")
  endforeach()
  get_property(rows GLOBAL PROPERTY BRIM_FORMAT_ROWS)
  foreach(row IN LISTS rows)
    string(APPEND lines "${row}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/formats.tsv CONTENT "${lines}" @ONLY)
endfunction()

# The folder (relative to the install prefix) where a declared format's linux
# files go, or empty.
function(brim_format_install_dir format out)
  get_property(dir GLOBAL PROPERTY BRIM_FORMAT_${format}_INSTALL_DIR)
  set(${out} ${dir} PARENT_SCOPE)
endfunction()

function(brim_add_plugin_module target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT_NAME;SUFFIX;OUTPUT_DIRECTORY;FORMAT;TITLE;INSTALL_DIR"
                        "SOURCES;LIBRARIES;EXPORTS;LINK_OPTIONS;DIST;PACKAGES;BUNDLE_FILES")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_SOURCES OR NOT arg_EXPORTS)
    message(FATAL_ERROR "brim_add_plugin_module(${target}): needs SOURCES and EXPORTS")
  endif()
  add_library(${target} MODULE ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES})
  set_target_properties(${target} PROPERTIES PREFIX "")
  brim_hidden_library(${target})
  if(arg_FORMAT)
    if(arg_OUTPUT_NAME OR arg_SUFFIX)
      message(FATAL_ERROR "brim_add_plugin_module(${target}): a format module is named by its DIST entry")
    endif()
    set(dist_path)
    set(dist_entries)
    foreach(entry IN LISTS arg_DIST)
      if(entry MATCHES "^${BRIM_PLATFORM}=(.+)$")
        set(dist_path ${CMAKE_MATCH_1})
      endif()
      list(APPEND dist_entries ${entry})
    endforeach()
    if(NOT dist_path)
      message(FATAL_ERROR "brim_add_plugin_module(${target}): no DIST entry for ${BRIM_PLATFORM}")
    endif()
    get_filename_component(file_name ${dist_path} NAME)
    get_filename_component(dist_dir ${dist_path} DIRECTORY)
    if(file_name MATCHES "^(.+)([.][^.]+)$")
      set(arg_OUTPUT_NAME ${CMAKE_MATCH_1})
      set(arg_SUFFIX ${CMAKE_MATCH_2})
    else()
      set(arg_OUTPUT_NAME ${file_name})
      set(arg_SUFFIX "")
    endif()
    # The bundle files sit beside the module, in dist/ as on this platform.
    foreach(file IN LISTS arg_BUNDLE_FILES)
      get_filename_component(name ${file} NAME)
      if(dist_dir)
        list(APPEND dist_entries ${BRIM_PLATFORM}=${dist_dir}/${name})
      else()
        list(APPEND dist_entries ${BRIM_PLATFORM}=${name})
      endif()
    endforeach()
    set(declaration)
    foreach(key TITLE INSTALL_DIR)
      if(arg_${key})
        list(APPEND declaration ${key} "${arg_${key}}")
      endif()
    endforeach()
    if(arg_PACKAGES)
      list(APPEND declaration PACKAGES ${arg_PACKAGES})
    endif()
    brim_declare_format(${arg_FORMAT} ${declaration} TARGET ${target} DIST ${dist_entries})
  endif()
  if(arg_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${arg_OUTPUT_NAME})
  endif()
  if(DEFINED arg_SUFFIX)
    set_target_properties(${target} PROPERTIES SUFFIX "${arg_SUFFIX}")
  endif()
  if(arg_OUTPUT_DIRECTORY)
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY}
                                               RUNTIME_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY})
  endif()
  brim_target_options(${target})
  if(arg_FORMAT)
    if(NOT dist_dir)
      set(dist_dir .)
    endif()
    install(TARGETS ${target} LIBRARY DESTINATION ${dist_dir} ${BRIM_DIST_ONLY} RUNTIME DESTINATION ${dist_dir} ${BRIM_DIST_ONLY})
    if(arg_BUNDLE_FILES)
      install(FILES ${arg_BUNDLE_FILES} DESTINATION ${dist_dir} ${BRIM_DIST_ONLY})
    endif()
    brim_format_install_dir(${arg_FORMAT} install_dir)
    if(BRIM_PLATFORM STREQUAL "linux" AND install_dir)
      if(dist_dir STREQUAL ".")
        set(linux_dir ${install_dir})
      else()
        set(linux_dir ${install_dir}/${dist_dir})
      endif()
      install(TARGETS ${target} LIBRARY DESTINATION ${linux_dir} COMPONENT linux)
      if(arg_BUNDLE_FILES)
        install(FILES ${arg_BUNDLE_FILES} DESTINATION ${linux_dir} COMPONENT linux)
      endif()
    endif()
  endif()

  set(def_lines "EXPORTS\n")
  set(map_names "")
  foreach(export IN LISTS arg_EXPORTS)
    if(export MATCHES "^([^ ]+) DATA$")
      string(APPEND def_lines "  ${CMAKE_MATCH_1} DATA\n")
      string(APPEND map_names "    ${CMAKE_MATCH_1};\n")
    elseif(export MATCHES "^([^=]+)=(.+)$")
      string(APPEND def_lines "  ${CMAKE_MATCH_1} = ${CMAKE_MATCH_2}\n")
      string(APPEND map_names "    ${CMAKE_MATCH_1};\n")
    else()
      string(APPEND def_lines "  ${export}\n")
      string(APPEND map_names "    ${export};\n")
    endif()
  endforeach()
  if(APPLE)
    set(stubs ${BRIM_MACOS_DIR}/stubs/libSystem.tbd ${BRIM_MACOS_DIR}/stubs/libc++.tbd
      ${BRIM_MACOS_DIR}/stubs/CoreFoundation.tbd)
    set(exported)
    foreach(export IN LISTS arg_EXPORTS)
      string(REGEX REPLACE " DATA$" "" export "${export}")
      list(APPEND exported -Wl,-exported_symbol,_${export})
    endforeach()
    # The binary inside a bundle has no suffix, whatever the flat module's is.
    set_target_properties(${target} PROPERTIES SUFFIX "" LINK_DEPENDS "${stubs}")
    target_link_options(${target} PRIVATE ${exported} -Wl,-dead_strip -Wl,-x -Wl,-adhoc_codesign ${stubs}
                        ${arg_LINK_OPTIONS})
  elseif(WIN32)
    set(def ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
    file(CONFIGURE OUTPUT ${def} CONTENT "${def_lines}" @ONLY)
    target_sources(${target} PRIVATE ${def})
    # Only KERNEL32 and msvcrt imported; the same bytes from any build folder.
    target_link_options(${target} PRIVATE -static-libgcc -static-libstdc++ -static -Wl,--no-insert-timestamp
                        -Wl,--disable-auto-image-base ${arg_LINK_OPTIONS})
  else()
    if(arg_FORMAT)
      # The C++ runtime linked in allocates its exception pool when loaded; a
      # plug-in that stays mapped after dlclose cannot lose it on every reload.
      list(APPEND arg_LINK_OPTIONS -Wl,-z,nodelete)
    endif()
    set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    file(CONFIGURE OUTPUT ${map} CONTENT "{\n  global:\n${map_names}  local:\n    *;\n};\n" @ONLY)
    set_target_properties(${target} PROPERTIES LINK_DEPENDS ${map})
    target_link_options(${target} PRIVATE -static-libgcc -static-libstdc++ -Wl,--no-undefined
                        -Wl,--version-script=${map} ${arg_LINK_OPTIONS})
  endif()
endfunction()

# brim_add_pinned_modules(<target> SOURCES <source>... LIBRARIES <library>...
#                         EXPORTS <export>... [OUTPUT_DIRECTORY <folder>]
#                         [DEFINITIONS <definition>...])
# Test builds of the plug-in module <target>, one per cascade path this
# architecture has (<target>_sse2 ..., named as <target> with -sse2 ... before
# the suffix), each pinned to its path when it loads, so that the tests run
# every path the processor runs. Never installed, in no format's lists.
function(brim_add_pinned_modules target)
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i[3-6]86|x86)$")
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT_DIRECTORY" "SOURCES;LIBRARIES;EXPORTS;DEFINITIONS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "brim_add_pinned_modules(${target}): unknown '${arg_UNPARSED_ARGUMENTS}'")
  endif()
  get_target_property(name ${target} OUTPUT_NAME)
  get_target_property(suffix ${target} SUFFIX)
  set(forwarded LIBRARIES ${arg_LIBRARIES} EXPORTS ${arg_EXPORTS})
  if(suffix)
    list(APPEND forwarded SUFFIX ${suffix})
  endif()
  if(arg_OUTPUT_DIRECTORY)
    list(APPEND forwarded OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY})
  endif()
  if(NOT WIN32)
    # Mapped for good, as the shipped module: its C++ runtime's exception pool
    # is then not lost when a host unloads it.
    list(APPEND forwarded LINK_OPTIONS -Wl,-z,nodelete)
  endif()
  set(paths Sse2 Avx2)
  # The 512-bit cascade is built for 64-bit code only.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    list(APPEND paths Avx512)
  endif()
  foreach(path IN LISTS paths)
    string(TOLOWER ${path} lower)
    brim_add_plugin_module(${target}_${lower}
      SOURCES ${arg_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/PinnedCascadePath.cpp
      OUTPUT_NAME ${name}-${lower} ${forwarded})
    target_compile_definitions(${target}_${lower} PRIVATE ${arg_DEFINITIONS} BRIM_PINNED_PATH=${path})
  endforeach()
endfunction()

# brim_pinned_module_definitions(<target> <definitions_var> <targets_var>)
# For a test of the pinned builds of <target>: BRIM_PINNED_MODULE_SSE2=<file>
# and so on for each that exists, and the targets to build first.
function(brim_pinned_module_definitions target definitions_var targets_var)
  set(definitions)
  set(targets)
  foreach(path sse2 avx2 avx512)
    if(TARGET ${target}_${path})
      string(TOUPPER ${path} name)
      list(APPEND definitions BRIM_PINNED_MODULE_${name}="$<TARGET_FILE:${target}_${path}>")
      list(APPEND targets ${target}_${path})
    endif()
  endforeach()
  set(${definitions_var} ${definitions} PARENT_SCOPE)
  set(${targets_var} ${targets} PARENT_SCOPE)
endfunction()
