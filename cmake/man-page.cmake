# SPDX-License-Identifier: MIT
# Writes the manual page zorvek(1) from the tool's own help, so the two
# cannot drift: help2man reads `zorvek --help` for the page, and each
# command's `zorvek COMMAND --help` goes into its COMMANDS section.
#
# cmake -DTOOL=path/to/zorvek -DHELP2MAN=help2man -DVERSION=3.2.1
#       -DINCLUDE=zorvek.h2m -DOUTPUT=zorvek.1 -P man-page.cmake
foreach(var TOOL HELP2MAN VERSION INCLUDE OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "man-page.cmake: ${var} is not set")
  endif()
endforeach()

function(run_help out)
  execute_process(COMMAND "${TOOL}" ${ARGN} --help
    OUTPUT_VARIABLE text RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TOOL} ${ARGN} --help failed (${rc}): ${err}")
  endif()
  string(REPLACE "${TOOL}" "zorvek" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

run_help(top)
string(FIND "${top}" "\nCommands:" at)
if(at LESS 0)
  message(FATAL_ERROR "zorvek --help lists no subcommands")
endif()
string(SUBSTRING "${top}" ${at} -1 section)
# The list ends at the first blank line.
string(FIND "${section}" "\n\n" end)
if(end GREATER 0)
  string(SUBSTRING "${section}" 0 ${end} section)
endif()
string(REGEX MATCHALL "\n  [a-z][a-z0-9-]*" commands "${section}")

set(roff "[COMMANDS]\n")
foreach(command IN LISTS commands)
  string(STRIP "${command}" command)
  run_help(text ${command})
  # Shown as it is printed: escape what roff would read as requests.
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  string(APPEND roff ".SS \"zorvek ${command}\"\n.nf\n${text}.fi\n")
endforeach()
string(APPEND roff "
[SEE ALSO]
The C and C++ interfaces of the library are documented in zorvek32.h and
zorvek32.hpp (Debian package libzorvek32-dev).
")
file(WRITE "${INCLUDE}" "${roff}")

execute_process(COMMAND "${HELP2MAN}" --no-info --no-discard-stderr
    --version-string=${VERSION}
    "--name=pack, checksum, encode and scramble files with zorvek32"
    --include=${INCLUDE} --output=${OUTPUT} "${TOOL}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed (${rc})")
endif()
