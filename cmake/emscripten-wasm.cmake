# The browser build: Debian's emscripten, plain WebAssembly. No SIMD is enabled,
# so the engine takes its portable lanes; the processor name keeps the x86
# flags of BrimOptions away.
set(EMSCRIPTEN_SYSTEM_PROCESSOR wasm32)
find_program(BRIM_EMCC emcc REQUIRED)
# emcc is a link into the emscripten tree, which carries the platform file.
get_filename_component(brim_emcc_real "${BRIM_EMCC}" REALPATH)
get_filename_component(brim_emscripten_root "${brim_emcc_real}" DIRECTORY)
include("${brim_emscripten_root}/cmake/Modules/Platform/Emscripten.cmake")
