# Compile options every target shares. Bit-exact results across the Linux,
# Windows 64 and Windows 32 builds depend on them: no contraction into FMA, no
# fast-math, and SSE2 scalar maths (never x87) on 32-bit x86.
include_guard(GLOBAL)

set(BRIM_NUMERIC_FLAGS -ffp-contract=off -fno-fast-math)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
  list(APPEND BRIM_NUMERIC_FLAGS -msse2 -mfpmath=sse -mstackrealign)
endif()

function(brim_target_options target)
  target_compile_features(${target} PRIVATE cxx_std_20)
  target_compile_options(${target} PRIVATE ${BRIM_NUMERIC_FLAGS} -Wall -Wextra -Wpedantic)
  if(BRIM_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
