# SPDX-License-Identifier: MIT
# Reads the module's one export list (src/module/exports.inc) and writes the
# files the linkers need from it: the Windows .def file and the Linux version
# script.  Nothing else in the build names an export.

function(zorvek_read_exports list_file out_ordinals out_names out_operations out_bytes)
  file(STRINGS "${list_file}" rows REGEX "^ZORVEK_EXPORT\\(")
  set(ordinals "")
  set(names "")
  set(operations "")
  set(bytes "")
  foreach(row IN LISTS rows)
    if(NOT row MATCHES "^ZORVEK_EXPORT\\(([0-9]+), \"([^\"]+)\", ([A-Za-z0-9_]+), ([0-9]+)\\)$")
      message(FATAL_ERROR "Malformed export row in ${list_file}: ${row}")
    endif()
    list(APPEND ordinals "${CMAKE_MATCH_1}")
    list(APPEND names "${CMAKE_MATCH_2}")
    list(APPEND operations "${CMAKE_MATCH_3}")
    list(APPEND bytes "${CMAKE_MATCH_4}")
  endforeach()
  list(LENGTH rows count)
  if(count EQUAL 0)
    message(FATAL_ERROR "No exports found in ${list_file}")
  endif()
  set(${out_ordinals} "${ordinals}" PARENT_SCOPE)
  set(${out_names} "${names}" PARENT_SCOPE)
  set(${out_operations} "${operations}" PARENT_SCOPE)
  set(${out_bytes} "${bytes}" PARENT_SCOPE)
endfunction()

# Windows: every name at its ordinal, each pointing at the symbol of its
# operation.  On 32-bit x86 that is the stdcall symbol (Name@N as the linker
# sees it in a .def file); on x64 there is one calling convention and no
# decoration, so the decorated names are plain aliases of the operation,
# kept for hosts that look them up.  The names are written as they are,
# without --kill-at, so that "_Pack@16" stays a name of its own beside
# "Pack" and nothing else is exported.
#
#   zorvek_write_def(LIST DEF_FILE [MACHINE x86|x64] [IMPORT_DEF FILE] [LIB_DEF FILE])
#
# IMPORT_DEF: the .def file of the GNU import library (dlltool, for mingw
# hosts): one symbol per operation as the header's declarations reference it
# (Name@N on x86, Name on x64), importing the plain name; WEP, which has
# none, imports "_WEP@4".
#
# LIB_DEF: the .def file of the import library for Microsoft-style linkers
# (zorvek32.lib, made with `llvm-dlltool -k`): the same symbols, importing
# the plain name (the x86 entries carry their @N, which -k removes from the
# imported name); WEP imports ordinal 19, since a short import entry can
# import "_WEP@4" by name only under a symbol of that spelling.
function(zorvek_write_def list_file def_file)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "MACHINE;IMPORT_DEF;LIB_DEF" "")
  if(NOT arg_MACHINE)
    set(arg_MACHINE x86)
  endif()
  if(NOT arg_MACHINE MATCHES "^(x86|x64)$")
    message(FATAL_ERROR "zorvek_write_def: MACHINE is x86 or x64, not '${arg_MACHINE}'")
  endif()
  zorvek_read_exports("${list_file}" ordinals names operations bytes)
  set(header "LIBRARY zorvek32.dll\nEXPORTS\n")
  set(text "${header}")
  set(imports "${header}")
  set(lib "; Import library of zorvek32.dll for Microsoft-style linkers (${arg_MACHINE}):\n")
  if(arg_MACHINE STREQUAL "x86")
    string(APPEND lib ";   llvm-dlltool -m i386 -k -d zorvek32.def -l zorvek32.lib\n")
  else()
    string(APPEND lib ";   llvm-dlltool -m i386:x86-64 -d zorvek32.def -l zorvek32.lib\n")
  endif()
  string(APPEND lib "${header}")
  set(seen "")
  list(LENGTH names count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    list(GET ordinals ${i} ordinal)
    list(GET names ${i} name)
    list(GET operations ${i} operation)
    list(GET bytes ${i} size)
    if(arg_MACHINE STREQUAL "x86")
      set(symbol "${operation}@${size}")
    else()
      set(symbol "${operation}")
    endif()
    if(name STREQUAL symbol)
      string(APPEND text "    ${name} @${ordinal}\n")
    else()
      string(APPEND text "    ${name}=${symbol} @${ordinal}\n")
    endif()
    # The first name of an operation is its plain name where it has one.
    if(NOT operation IN_LIST seen)
      list(APPEND seen "${operation}")
      string(APPEND imports "    ${symbol} @${ordinal} == ${name}\n")
      if(name STREQUAL operation)
        string(APPEND lib "    ${symbol} @${ordinal}\n")
      else()
        string(APPEND lib "    ${symbol} @${ordinal} NONAME\n")
      endif()
    endif()
  endforeach()
  file(CONFIGURE OUTPUT "${def_file}" CONTENT "${text}" @ONLY)
  if(arg_IMPORT_DEF)
    file(CONFIGURE OUTPUT "${arg_IMPORT_DEF}" CONTENT "${imports}" @ONLY)
  endif()
  if(arg_LIB_DEF)
    file(CONFIGURE OUTPUT "${arg_LIB_DEF}" CONTENT "${lib}" @ONLY)
  endif()
endfunction()

# Linux: the plain names (ELF names cannot hold '@'), the lookup that
# resolves the rest and the C++ interface (namespace zorvek, whose functions
# are marked visible in zorvek32.hpp; the hidden kernels in zorvek::core stay
# local); everything else stays local.
function(zorvek_write_version_script list_file map_file)
  zorvek_read_exports("${list_file}" ordinals names operations bytes)
  set(text "{\n  global:\n")
  foreach(name IN LISTS names)
    if(name MATCHES "^[A-Za-z][A-Za-z0-9]*$")
      string(APPEND text "    ${name};\n")
    endif()
  endforeach()
  string(APPEND text "    zorvek32_export_by_name;\n    zorvek32_export_by_ordinal;\n")
  # Quoted names are matched exactly: the one polymorphic class, the
  # exception type, needs its type information visible to catch it by type.
  string(APPEND text "    extern \"C++\" {\n      zorvek::*;\n      \"typeinfo for zorvek::error\";\n"
                     "      \"typeinfo name for zorvek::error\";\n      \"vtable for zorvek::error\";\n    };\n")
  string(APPEND text "  local:\n    *;\n};\n")
  file(CONFIGURE OUTPUT "${map_file}" CONTENT "${text}" @ONLY)
endfunction()
