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

# Windows: every name at its ordinal, each pointing at the stdcall symbol of
# its operation (Name@N as the linker sees it in a .def file).  The names are
# written as they are, without --kill-at, so that "_Pack@16" stays a name of
# its own beside "Pack" and nothing else is exported.
#
# With IMPORT_DEF, also writes the .def file of the import library that C and
# C++ hosts link with: one symbol per operation, Name@N as the header's
# stdcall declarations reference it, imported by its plain name (WEP, which
# has none, by "_WEP@4").
function(zorvek_write_def list_file def_file)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "IMPORT_DEF" "")
  zorvek_read_exports("${list_file}" ordinals names operations bytes)
  set(text "LIBRARY zorvek32.dll\nEXPORTS\n")
  set(imports "LIBRARY zorvek32.dll\nEXPORTS\n")
  set(seen "")
  list(LENGTH names count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    list(GET ordinals ${i} ordinal)
    list(GET names ${i} name)
    list(GET operations ${i} operation)
    list(GET bytes ${i} size)
    string(APPEND text "    ${name}=${operation}@${size} @${ordinal}\n")
    # The first name of an operation is its plain name where it has one.
    if(NOT operation IN_LIST seen)
      list(APPEND seen "${operation}")
      string(APPEND imports "    ${operation}@${size} @${ordinal} == ${name}\n")
    endif()
  endforeach()
  file(CONFIGURE OUTPUT "${def_file}" CONTENT "${text}" @ONLY)
  if(arg_IMPORT_DEF)
    file(CONFIGURE OUTPUT "${arg_IMPORT_DEF}" CONTENT "${imports}" @ONLY)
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
