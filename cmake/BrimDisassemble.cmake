# For the check scripts run with cmake -P: the disassembly of FILE into
# out_var, or a fatal error naming the file.
function(brim_disassemble objdump file out_var)
  if(NOT file OR NOT EXISTS "${file}")
    message(FATAL_ERROR "nothing to disassemble: '${file}' (is the build folder configured?)")
  endif()
  if(NOT objdump)
    message(FATAL_ERROR "no objdump given for ${file}")
  endif()
  execute_process(COMMAND ${objdump} -d --no-show-raw-insn ${file} OUTPUT_VARIABLE code
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${objdump} -d ${file} failed")
  endif()
  set(${out_var} "${code}" PARENT_SCOPE)
endfunction()
