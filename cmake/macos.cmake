# A macOS slice built on Linux with Debian's LLVM, without any Apple SDK: the
# C declarations and the link stubs are our own (au/macos). Included by the
# per-architecture toolchain files, which set BRIM_MACOS_ARCH and
# BRIM_MACOS_MIN first.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR ${BRIM_MACOS_ARCH})
set(CMAKE_OSX_ARCHITECTURES ${BRIM_MACOS_ARCH})
set(CMAKE_OSX_DEPLOYMENT_TARGET ${BRIM_MACOS_MIN})
set(CMAKE_OSX_SYSROOT "/")

set(CMAKE_C_COMPILER clang-15)
set(CMAKE_CXX_COMPILER clang++-15)
set(CMAKE_C_COMPILER_TARGET ${BRIM_MACOS_ARCH}-apple-macos${BRIM_MACOS_MIN})
set(CMAKE_CXX_COMPILER_TARGET ${BRIM_MACOS_ARCH}-apple-macos${BRIM_MACOS_MIN})
set(CMAKE_AR llvm-ar-15)
set(CMAKE_RANLIB llvm-ranlib-15)
set(CMAKE_INSTALL_NAME_TOOL llvm-install-name-tool-15)

set(BRIM_MACOS_DIR ${CMAKE_CURRENT_LIST_DIR}/../au/macos)
# glibc's headers must not leak in: their layouts are not macOS's. libc++'s
# own headers, then ours. The string templates are instantiated in the bundle
# rather than imported (libcxx-local-strings.h).
set(CMAKE_C_FLAGS_INIT "-nostdlibinc -isystem ${BRIM_MACOS_DIR}/include")
set(CMAKE_CXX_FLAGS_INIT "-nostdlibinc -nostdinc++ -isystem /usr/lib/llvm-15/include/c++/v1 -isystem ${BRIM_MACOS_DIR}/include -include ${BRIM_MACOS_DIR}/libcxx-local-strings.h")
# No SDK is involved, so the version the slice claims to be built against is
# its deployment target.
set(brim_link "--ld-path=/usr/bin/ld64.lld-15 -nostdlib -Wl,-platform_version,macos,${BRIM_MACOS_MIN},${BRIM_MACOS_MIN}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${brim_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${brim_link}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${brim_link}")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
