# One architecture of the macOS bundle: an MH_BUNDLE that exports the two
# entries and may import only what the stubs in stubs/ list. Naming the stubs
# makes the linker refuse any other import.
add_library(brim_au_plugin MODULE BrimvolerantEntry.cpp)
target_link_libraries(brim_au_plugin PRIVATE brim_au_core)
set(brim_stubs ${CMAKE_CURRENT_SOURCE_DIR}/macos/stubs)
set(brim_stub_files ${brim_stubs}/libSystem.tbd ${brim_stubs}/libc++.tbd ${brim_stubs}/CoreFoundation.tbd)
set_target_properties(brim_au_plugin PROPERTIES OUTPUT_NAME Brimvolerant PREFIX "" SUFFIX ""
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON LINK_DEPENDS "${brim_stub_files}")
target_link_options(brim_au_plugin PRIVATE
  -Wl,-exported_symbol,_BrimvolerantEntry -Wl,-exported_symbol,_BrimvolerantFactory
  -Wl,-dead_strip -Wl,-x -Wl,-adhoc_codesign ${brim_stub_files})
brim_target_options(brim_au_plugin)
