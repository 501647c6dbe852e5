# cmake -DFILE=<dll> -DOBJDUMP=<objdump> -P CheckYmmStack.cmake
# The Windows ABI aligns the stack to 16 bytes only, and GCC may spill a 256-bit
# value to a slot it takes as 32-byte aligned (GCC bug 54412): an aligned move
# of a ymm register to or from the stack can fault on a real Windows host, even
# though Wine does not show it. Fails on any such move, and on a library with
# no 256-bit code at all (the check would then prove nothing).
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/BrimDisassemble.cmake)
brim_disassemble("${OBJDUMP}" "${FILE}" code)
string(REGEX MATCHALL "[^\n]*%ymm[^\n]*" wide "${code}")
list(LENGTH wide count)
if(count EQUAL 0)
  message(FATAL_ERROR "${FILE} has no 256-bit instruction: the AVX2 path is missing")
endif()
set(bad "")
foreach(line IN LISTS wide)
  if(line MATCHES "vmov(aps|apd|dqa)[^\n]*\\([^)]*%(rsp|rbp|esp|ebp)")
    string(APPEND bad "\n${line}")
  endif()
endforeach()
if(bad)
  message(FATAL_ERROR "aligned 32-byte moves on the stack in ${FILE}:${bad}")
endif()
message(STATUS "${count} instructions on ymm registers, no aligned one on the stack")
