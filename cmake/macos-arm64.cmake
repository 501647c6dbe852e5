# The Apple silicon slice of the macOS bundle: macOS 11 and later.
set(BRIM_MACOS_ARCH arm64)
set(BRIM_MACOS_MIN 11.0)
include(${CMAKE_CURRENT_LIST_DIR}/macos.cmake)
