# cmake -DFILE=<dll> -DOBJDUMP=<objdump> [-DEXPECT_ZMM=ON] -P CheckYmmStack.cmake
# The Windows ABI aligns the stack to 16 bytes only, and GCC may spill a 256- or
# 512-bit value to a slot it takes as 32- or 64-byte aligned (GCC bug 54412):
# an aligned move of a ymm or zmm register to or from the stack can fault on a
# real Windows host, even though Wine does not show it. Fails on any such
# move, and on a library with no 256-bit code at all, or (EXPECT_ZMM) no 512-bit
# code (the check would then prove nothing).
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/BrimDisassemble.cmake)
brim_disassemble("${OBJDUMP}" "${FILE}" code)
string(REGEX MATCHALL "[^\n]*%[yz]mm[^\n]*" wide "${code}")
string(REGEX MATCHALL "[^\n]*%zmm[^\n]*" widest "${code}")
list(LENGTH wide count)
list(LENGTH widest zmmCount)
if(count EQUAL 0)
  message(FATAL_ERROR "${FILE} has no 256-bit instruction: the AVX2 path is missing")
endif()
if(EXPECT_ZMM AND zmmCount EQUAL 0)
  message(FATAL_ERROR "${FILE} has no 512-bit instruction: the AVX-512 path is missing")
endif()
set(bad "")
foreach(line IN LISTS wide)
  if(line MATCHES "vmov(aps|apd|dqa)[^\n]*\\([^)]*%(rsp|rbp|esp|ebp)")
    string(APPEND bad "\n${line}")
  endif()
endforeach()
if(bad)
  message(FATAL_ERROR "aligned 32- or 64-byte moves on the stack in ${FILE}:${bad}")
endif()
message(STATUS "${count} instructions on ymm and zmm registers (${zmmCount} on zmm), no aligned one on the stack")
