# cmake -DSCANNER=<qtractor_plugin_scan> -DPLUGIN=<.clap> -DNOT_A_PLUGIN=<library> -DNAME=<name> -DOUT=<folder>
#       -P QtractorScan.cmake
# Qtractor's own scanner loads the module as the host does before it lists a
# plug-in, and must report it (stereo in and out, no MIDI, one parameter, a
# state) and nothing for a library without clap_entry.
if(NOT EXISTS "${SCANNER}")
  message(FATAL_ERROR "no qtractor scanner at '${SCANNER}' (test.sh installs qtractor)")
endif()
file(MAKE_DIRECTORY "${OUT}")
file(WRITE "${OUT}/scan-input.txt" "CLAP:${PLUGIN}\nCLAP:${NOT_A_PLUGIN}\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen HOME=${OUT} ${SCANNER}
                INPUT_FILE "${OUT}/scan-input.txt" OUTPUT_VARIABLE report ERROR_VARIABLE errors
                RESULT_VARIABLE failed TIMEOUT 60)
if(failed)
  message(FATAL_ERROR "the scanner failed (${failed}): ${report}${errors}")
endif()
string(REGEX MATCHALL "CLAP\\|[^\n]*" lines "${report}")
list(LENGTH lines count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "want one plug-in line, got ${count}:\n${report}${errors}")
endif()
string(REPLACE "|" ";" fields "${lines}")
list(SUBLIST fields 0 7 head)
set(want "CLAP;${NAME};2:2;0:0;1:0;EXT,RT;${PLUGIN}")
if(NOT head STREQUAL want)
  message(FATAL_ERROR "scanner reports\n  ${head}\nwant\n  ${want}")
endif()
list(GET fields 7 index)
if(NOT index STREQUAL "0")
  message(FATAL_ERROR "plug-in index ${index}, want 0")
endif()
message(STATUS "qtractor_plugin_scan: ${lines}")
