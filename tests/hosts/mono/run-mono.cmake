# SPDX-License-Identifier: MIT
# Compiles the C# declarations with a report program (mcs) and runs it with
# Mono against LIBRARY, the module of this build: a dllmap sends
# "zorvek32.dll" there, so no other copy on the machine can answer.
#
# cmake -DMCS=mcs -DMONO=mono -DSOURCES=a.cs;b.cs -DLIBRARY=libzorvek32.so
#       -DWORK=dir -DEXPECTED=report.txt [-DWITHOUT=WEP] -P run-mono.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${MCS}" -nologo -warnaserror -out:${WORK}/Report.exe ${SOURCES}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "mcs failed:\n${out}")
endif()
file(WRITE "${WORK}/Report.exe.config"
  "<configuration>\n  <dllmap dll=\"zorvek32.dll\" target=\"${LIBRARY}\"/>\n</configuration>\n")
execute_process(COMMAND "${CMAKE_COMMAND}" -DPROGRAM=${WORK}/Report.exe -DEMULATOR=${MONO}
  -DEXPECTED=${EXPECTED} -DWITHOUT=${WITHOUT} -P "${CMAKE_CURRENT_LIST_DIR}/../run-host.cmake"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the C# host did not give the report")
endif()
