# brim_add_plugin_module(<target> SOURCES <source>... [LIBRARIES <library>...]
#                        EXPORTS <name>|<alias>=<name>|"<name> DATA"... [OUTPUT_NAME <name>] [SUFFIX <suffix>]
#                        [OUTPUT_DIRECTORY <folder>] [LINK_OPTIONS <option>...])
# A plug-in module: what a host loads by path. Nothing but EXPORTS leaves it
# (an ELF version script, or a .def file for a DLL, where <alias>=<name> is a
# second name of the same function; on ELF the source defines the alias), and
# it carries its C++ runtime, so a host needs nothing beside it. The static
# libraries it is built from compile hidden themselves (brim_hidden_library).
# A macOS slice (the macos-* presets) is an MH_BUNDLE instead, signed ad hoc,
# that may import only what the text stubs of au/macos/stubs list: naming the
# stubs makes the linker refuse any other import.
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
    set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    file(CONFIGURE OUTPUT ${map} CONTENT "{\n  global:\n${map_names}  local:\n    *;\n};\n" @ONLY)
    set_target_properties(${target} PROPERTIES LINK_DEPENDS ${map})
    target_link_options(${target} PRIVATE -static-libgcc -static-libstdc++ -Wl,--no-undefined
                        -Wl,--version-script=${map} ${arg_LINK_OPTIONS})
  endif()
endfunction()
