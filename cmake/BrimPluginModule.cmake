# brim_add_plugin_module(<target> SOURCES <source>... [LIBRARIES <library>...]
#                        EXPORTS <name>|<alias>=<name>|"<name> DATA"... [OUTPUT_NAME <name>] [SUFFIX <suffix>]
#                        [OUTPUT_DIRECTORY <folder>] [LINK_OPTIONS <option>...])
# A plug-in module: what a host loads by path. Nothing but EXPORTS leaves it
# (an ELF version script, or a .def file for a DLL, where <alias>=<name> is a
# second name of the same function; on ELF the source defines the alias), and
# it carries its C++ runtime, so a host needs nothing beside it. The static
# libraries it is built from compile hidden themselves (brim_hidden_library).
include_guard(GLOBAL)

# Code that goes into plug-in modules keeps its symbols inside them.
function(brim_hidden_library target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  if(NOT WIN32)
    set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  endif()
endfunction()

function(brim_add_plugin_module target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT_NAME;SUFFIX;OUTPUT_DIRECTORY"
                        "SOURCES;LIBRARIES;EXPORTS;LINK_OPTIONS")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_SOURCES OR NOT arg_EXPORTS)
    message(FATAL_ERROR "brim_add_plugin_module(${target}): needs SOURCES and EXPORTS")
  endif()
  add_library(${target} MODULE ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES})
  set_target_properties(${target} PROPERTIES PREFIX "")
  brim_hidden_library(${target})
  foreach(property OUTPUT_NAME SUFFIX)
    if(arg_${property})
      set_target_properties(${target} PROPERTIES ${property} ${arg_${property}})
    endif()
  endforeach()
  if(arg_OUTPUT_DIRECTORY)
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY}
                                               RUNTIME_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY})
  endif()
  brim_target_options(${target})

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
  if(WIN32)
    set(def ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
    file(CONFIGURE OUTPUT ${def} CONTENT "${def_lines}" @ONLY)
    target_sources(${target} PRIVATE ${def})
    # Only KERNEL32 and msvcrt imported; the same bytes from any build folder.
    target_link_options(${target} PRIVATE -static-libgcc -static-libstdc++ -static -Wl,--no-insert-timestamp
                        -Wl,--disable-auto-image-base ${arg_LINK_OPTIONS})
  else()
    set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    file(CONFIGURE OUTPUT ${map} CONTENT "{\n  global:\n${map_names}  local:\n    *;\n};\n" @ONLY)
    set_target_properties(${target} PROPERTIES LINK_DEPENDS ${map})
    target_link_options(${target} PRIVATE -static-libgcc -static-libstdc++ -Wl,--no-undefined
                        -Wl,--version-script=${map} ${arg_LINK_OPTIONS})
  endif()
endfunction()

# brim_add_pinned_modules(<target> <brim_add_plugin_module arguments>... [DEFINITIONS <definition>...])
# Test builds of a plug-in module, one per cascade path this architecture has
# (<target>_sse2 ..., OUTPUT_NAME given a -sse2 ... suffix), each pinned to its
# path when it loads, so that the tests run every path the processor runs. For
# the Windows builds, and the Linux ones where the tests are built; never
# installed.
function(brim_add_pinned_modules target)
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i[3-6]86|x86)$" OR NOT (WIN32 OR BRIM_TESTS))
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT_NAME;SUFFIX"
                        "SOURCES;LIBRARIES;EXPORTS;LINK_OPTIONS;DEFINITIONS")
  set(forwarded LIBRARIES ${arg_LIBRARIES} EXPORTS ${arg_EXPORTS})
  if(arg_SUFFIX)
    list(APPEND forwarded SUFFIX ${arg_SUFFIX})
  endif()
  if(arg_LINK_OPTIONS)
    list(APPEND forwarded LINK_OPTIONS ${arg_LINK_OPTIONS})
  endif()
  set(paths Sse2 Avx2)
  # The 512-bit cascade is built for 64-bit code only.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    list(APPEND paths Avx512)
  endif()
  foreach(path IN LISTS paths)
    string(TOLOWER ${path} suffix)
    brim_add_plugin_module(${target}_${suffix}
      SOURCES ${arg_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/PinnedCascadePath.cpp
      OUTPUT_NAME ${arg_OUTPUT_NAME}-${suffix} ${forwarded})
    target_compile_definitions(${target}_${suffix} PRIVATE ${arg_DEFINITIONS} BRIM_PINNED_PATH=${path})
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
