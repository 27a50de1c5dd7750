# SPDX-License-Identifier: MIT
# Runs a host program (through EMULATOR, when given) and compares what it
# prints with EXPECTED, line for line; WITHOUT names a line left out of
# EXPECTED for hosts that cannot make that call.
#
# cmake [-DEMULATOR=wine-run.sh;PREFIX] -DPROGRAM=host.exe -DEXPECTED=report.txt
#       [-DWITHOUT=WEP] -P run-host.cmake
#
# With -DALONE=DIR the program is copied into the empty folder DIR and run
# there, without the DLL, and must fail with exit status 1 and the message
# EXPECTED_ERROR (a regular expression) on standard error.
cmake_minimum_required(VERSION 3.25)
if(ALONE)
  file(REMOVE_RECURSE "${ALONE}")
  file(COPY "${PROGRAM}" DESTINATION "${ALONE}")
  get_filename_component(name "${PROGRAM}" NAME)
  execute_process(COMMAND ${EMULATOR} "${ALONE}/${name}"
    WORKING_DIRECTORY "${ALONE}"
    OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE rc)
  file(REMOVE_RECURSE "${ALONE}")
  if(NOT rc EQUAL 1 OR NOT errors MATCHES "${EXPECTED_ERROR}" OR NOT output STREQUAL "")
    message(FATAL_ERROR "${name} without the DLL: exit status ${rc}, printed:\n${output}${errors}")
  endif()
  message(STATUS "${name} without the DLL: ${errors}")
  return()
endif()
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
