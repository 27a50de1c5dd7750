# SPDX-License-Identifier: MIT
# Runs a host program (through EMULATOR, when given) and compares what it
# prints with EXPECTED, line for line; WITHOUT names a line left out of
# EXPECTED for hosts that cannot make that call.
#
# cmake [-DEMULATOR=wine-run.sh;PREFIX] -DPROGRAM=host.exe -DEXPECTED=report.txt
#       [-DWITHOUT=WEP] -P run-host.cmake
cmake_minimum_required(VERSION 3.25)
get_filename_component(folder "${PROGRAM}" DIRECTORY)
execute_process(COMMAND ${EMULATOR} "${PROGRAM}"
  WORKING_DIRECTORY "${folder}"
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE rc)
string(REPLACE "\r\n" "\n" output "${output}")
file(READ "${EXPECTED}" expected)
if(WITHOUT)
  string(REGEX REPLACE "(^|\n)${WITHOUT}: [^\n]*\n" "\\1" expected "${expected}")
endif()
if(NOT rc EQUAL 0 OR NOT output STREQUAL expected)
  message(FATAL_ERROR "${PROGRAM} (exit status ${rc}) printed:\n${output}${errors}\n"
                      "expected (${EXPECTED}):\n${expected}")
endif()
message(STATUS "${PROGRAM}: every operation as on Linux")
