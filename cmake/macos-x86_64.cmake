# The Intel slice of the macOS bundle: macOS 10.13 and later.
set(BRIM_MACOS_ARCH x86_64)
set(BRIM_MACOS_MIN 10.13)
include(${CMAKE_CURRENT_LIST_DIR}/macos.cmake)
