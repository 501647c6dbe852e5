# cmake -DSOURCE=<tree> -DPRESET=<preset> -DBINARY=<scratch folder> -DBUILT=<module> -DTARGET=<target>
#       -DFOLDER=<folder of the target in the build> -P CheckReproducible.cmake
# Builds the plug-in once more in another folder and wants the same bytes.
if("${TARGET}" STREQUAL "" OR "${FOLDER}" STREQUAL "")
  message(FATAL_ERROR "CheckReproducible.cmake needs -DTARGET and -DFOLDER")
endif()
if(NOT BUILT OR NOT EXISTS "${BUILT}")
  message(FATAL_ERROR "no DLL to compare: '${BUILT}' (is the build folder configured?)")
endif()
file(REMOVE_RECURSE "${BINARY}")
execute_process(COMMAND ${CMAKE_COMMAND} --preset ${PRESET} -S ${SOURCE} -B ${BINARY} -DBRIM_TESTS=OFF
                WORKING_DIRECTORY ${SOURCE} OUTPUT_QUIET RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "configuring ${BINARY} failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --target ${TARGET} --parallel 2
                OUTPUT_QUIET RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "building ${BINARY} failed")
endif()
get_filename_component(name "${BUILT}" NAME)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${BUILT}" "${BINARY}/${FOLDER}/${name}" RESULT_VARIABLE differ)
if(differ)
  message(FATAL_ERROR "${name} differs between ${BUILT} and ${BINARY}/${FOLDER}/${name}")
endif()
file(REMOVE_RECURSE "${BINARY}")
message(STATUS "${name}: the same bytes from a second build folder")
