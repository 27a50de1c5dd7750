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

# The symbol an operation of `size` argument bytes has on MACHINE, as a .def
# file names it: Name@N for stdcall on x86 (the compiler's symbol adds a
# leading underscore), the plain name on x64.
function(zorvek_operation_symbol operation size machine out)
  if(machine STREQUAL "x86")
    set(${out} "${operation}@${size}" PARENT_SCOPE)
  else()
    set(${out} "${operation}" PARENT_SCOPE)
  endif()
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
    zorvek_operation_symbol("${operation}" "${size}" "${arg_MACHINE}" symbol)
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

# The public C++ interface as the linker sees it: reads zorvek32.hpp and
# sets out_patterns to version-script patterns for every function the header
# declares with ZORVEK_CXX_API at namespace scope, every public or protected
# member function of a class declared with it (or a member declared with it
# itself), and the type information and vtable of those classes.  Private
# members, inline-only and unmarked declarations match nothing, so they stay
# local.  The patterns are mangled-name prefixes ending at the function's
# name ("_ZN6zorvek6Packer6updateE*"), which no other name can share.
#
# The reader expects the header's own style: one declaration starts a line
# and names its function on that line; class heads "class ZORVEK_CXX_API X".
function(zorvek_cxx_export_patterns header out_patterns)
  file(READ "${header}" text)
  # Lines as list elements: protect what CMake lists treat specially.
  string(REPLACE "\\" "" text "${text}")
  string(REPLACE ";" "<semi>" text "${text}")
  string(REPLACE "[" "<lb>" text "${text}")
  string(REPLACE "]" "<rb>" text "${text}")
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")

  set(operator_codes "==:eq" "!=:ne" "<=>:ss" "<=:le" ">=:ge" "<:lt" ">:gt" "=:aS"
                     "<lb><rb>:ix" "():cl")
  set(scopes "")       # one element per open brace: ns:NAME, class:NAME:EXPORTED, or -
  set(access "")       # access of the innermost class, per class scope
  set(pending "")      # a namespace or class head waiting for its brace
  set(exported_members "")
  set(hidden_members "")
  set(paren 0)
  set(patterns "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "//.*$" "" line "${line}")
    if(line MATCHES "^[ \t]*#")
      continue()
    endif()

    # Where this line stands: the enclosing namespaces and class.
    set(prefix "")
    set(qualified "")
    set(in_zorvek FALSE)
    set(class "")
    set(class_exported FALSE)
    set(other FALSE)
    foreach(scope IN LISTS scopes)
      if(scope MATCHES "^ns:(.+)$")
        string(LENGTH "${CMAKE_MATCH_1}" n)
        string(APPEND prefix "${n}${CMAKE_MATCH_1}")
        string(APPEND qualified "${CMAKE_MATCH_1}::")
        if(CMAKE_MATCH_1 STREQUAL "zorvek")
          set(in_zorvek TRUE)
        endif()
      elseif(scope MATCHES "^class:([^:]+):(.*)$")
        string(LENGTH "${CMAKE_MATCH_1}" n)
        string(APPEND prefix "${n}${CMAKE_MATCH_1}")
        string(APPEND qualified "${CMAKE_MATCH_1}::")
        set(class "${CMAKE_MATCH_1}")
        set(class_exported ${CMAKE_MATCH_2})
      else()
        set(other TRUE)
      endif()
    endforeach()

    if(NOT other AND paren EQUAL 0 AND line MATCHES "^[ \t]*namespace[ \t]+([A-Za-z_][A-Za-z0-9_:]*)")
      set(pending "ns:${CMAKE_MATCH_1}")
    elseif(in_zorvek AND NOT other AND paren EQUAL 0)
      if(line MATCHES "^[ \t]*(public|protected|private)[ \t]*:" AND NOT class STREQUAL "")
        list(POP_BACK access)
        list(APPEND access "${CMAKE_MATCH_1}")
      elseif(line MATCHES "^[ \t]*(class|struct)[ \t]+(ZORVEK_CXX_API[ \t]+)?([A-Za-z_][A-Za-z0-9_]*)([ \t]+final)?([ \t]*:[^;]*|[ \t]*{.*|[ \t]*)$")
        set(exported FALSE)
        if(NOT CMAKE_MATCH_2 STREQUAL "")
          set(exported TRUE)
        endif()
        set(default_access private)
        if(CMAKE_MATCH_1 STREQUAL "struct")
          set(default_access public)
        endif()
        set(pending "class:${CMAKE_MATCH_3}:${exported}:${default_access}")
        if(exported)
          string(LENGTH "${CMAKE_MATCH_3}" n)
          set(type "N${prefix}${n}${CMAKE_MATCH_3}E")
          list(APPEND patterns "_ZTI${type}" "_ZTS${type}" "_ZTV${type}")
        endif()
      else()
        # A function declaration: the first name followed by "(", unless an
        # "=" comes first (a data member or variable with its initialiser).
        set(name "")
        if(line MATCHES "operator[ \t]*(<lb><rb>|\\(\\)|[^ \t(]+)[ \t]*\\(")
          set(symbol "${CMAKE_MATCH_1}")
          foreach(entry IN LISTS operator_codes)
            string(FIND "${entry}" ":" colon REVERSE)
            string(SUBSTRING "${entry}" 0 ${colon} op)
            math(EXPR colon "${colon} + 1")
            string(SUBSTRING "${entry}" ${colon} -1 code)
            if(op STREQUAL symbol)
              set(name "${code}")
            endif()
          endforeach()
          if(name STREQUAL "")
            message(FATAL_ERROR "${header}: operator${symbol} is not known to zorvek_cxx_export_patterns (cmake/exports.cmake)")
          endif()
        elseif(line MATCHES "^[ \t]*(~?[A-Za-z_][A-Za-z0-9_]*)[ \t]*\\(")
          set(name "${CMAKE_MATCH_1}")
        elseif(line MATCHES "^[^=(]*[^A-Za-z0-9_~](~?[A-Za-z_][A-Za-z0-9_]*)[ \t]*\\(")
          set(name "${CMAKE_MATCH_1}")
        endif()
        if(NOT name STREQUAL "" AND NOT line MATCHES "operator")
          if(name MATCHES "^(return|if|while|for|switch|sizeof|decltype|static_assert|alignas|noexcept)$")
            set(name "")
          endif()
        endif()
        set(marked FALSE)
        if(line MATCHES "ZORVEK_CXX_API")
          set(marked TRUE)
        endif()
        set(export FALSE)
        if(NOT name STREQUAL "")
          if(class STREQUAL "")
            set(export ${marked})
          else()
            list(GET access -1 current)
            if(NOT current STREQUAL "private" AND (class_exported OR marked))
              set(export TRUE)
            endif()
          endif()
        endif()
        if(NOT class STREQUAL "" AND NOT name STREQUAL "")
          if(export)
            list(APPEND exported_members "${qualified}${name}")
          else()
            list(APPEND hidden_members "${qualified}${name}")
          endif()
        endif()
        if(export)
          if(name STREQUAL class)
            list(APPEND patterns "_ZN${prefix}C?E*")          # constructors
          elseif(name STREQUAL "~${class}")
            list(APPEND patterns "_ZN${prefix}D?E*")          # destructors
          else()
            if(name MATCHES "^(eq|ne|ss|le|ge|lt|gt|aS|ix|cl)$" AND line MATCHES "operator")
              set(id "${name}")
            else()
              string(LENGTH "${name}" n)
              set(id "${n}${name}")
            endif()
            # As it is and with an ABI tag (std::string results); members
            # also const-qualified.
            list(APPEND patterns "_ZN${prefix}${id}E*" "_ZN${prefix}${id}B*")
            if(NOT class STREQUAL "")
              list(APPEND patterns "_ZNK${prefix}${id}E*" "_ZNK${prefix}${id}B*")
            endif()
          endif()
        endif()
      endif()
    endif()

    # Braces and parentheses, in order.
    string(REGEX MATCHALL "[{}()]" marks "${line}")
    foreach(mark IN LISTS marks)
      if(mark STREQUAL "(")
        math(EXPR paren "${paren} + 1")
      elseif(mark STREQUAL ")")
        math(EXPR paren "${paren} - 1")
      elseif(mark STREQUAL "{")
        if(pending MATCHES "^ns:(.+)$")
          string(REPLACE "::" ";" names "${CMAKE_MATCH_1}")
          foreach(n IN LISTS names)
            list(APPEND scopes "ns:${n}")
          endforeach()
          # A nested "namespace a::b {" closes with one brace: mark the rest.
          list(LENGTH names count)
          if(count GREATER 1)
            message(FATAL_ERROR "${header}: write nested namespaces one at a time for zorvek_cxx_export_patterns")
          endif()
        elseif(pending MATCHES "^class:([^:]+):([^:]+):([^:]+)$")
          list(APPEND scopes "class:${CMAKE_MATCH_1}:${CMAKE_MATCH_2}")
          list(APPEND access "${CMAKE_MATCH_3}")
        else()
          list(APPEND scopes "-")
        endif()
        set(pending "")
      else()
        list(POP_BACK scopes closed)
        if(closed MATCHES "^class:")
          list(POP_BACK access)
        endif()
      endif()
    endforeach()
    if(line MATCHES "<semi>[ \t]*$" AND paren EQUAL 0)
      set(pending "")
    endif()
  endforeach()
  # The patterns tell functions apart by name, so a private overload of an
  # exported name would be exported with it.
  foreach(member IN LISTS hidden_members)
    if(member IN_LIST exported_members)
      message(FATAL_ERROR "${header}: ${member} is declared both exported and private; "
                          "give the private function a name of its own, or it is exported too")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES patterns)
  set(${out_patterns} "${patterns}" PARENT_SCOPE)
endfunction()

# Linux: two version nodes.  ZORVEK32_<major> holds the C ABI: the plain
# names of the export list (ELF names cannot hold '@') and the two lookup
# functions that resolve the rest.  ZORVEK32_CXX_<major> holds the C++
# interface of zorvek32.hpp (zorvek_cxx_export_patterns).  Everything else,
# the kernels, private members and the C++ runtime's template code
# included, stays local.
function(zorvek_write_version_script list_file header major map_file)
  zorvek_read_exports("${list_file}" ordinals names operations bytes)
  set(text "ZORVEK32_${major} {\n  global:\n")
  foreach(name IN LISTS names)
    if(name MATCHES "^[A-Za-z][A-Za-z0-9]*$")
      string(APPEND text "    ${name};\n")
    endif()
  endforeach()
  string(APPEND text "    zorvek32_export_by_name;\n    zorvek32_export_by_ordinal;\n")
  string(APPEND text "  local:\n    *;\n};\n\n")
  zorvek_cxx_export_patterns("${header}" patterns)
  string(APPEND text "ZORVEK32_CXX_${major} {\n  global:\n")
  foreach(pattern IN LISTS patterns)
    string(APPEND text "    ${pattern};\n")
  endforeach()
  string(APPEND text "} ZORVEK32_${major};\n")
  file(CONFIGURE OUTPUT "${map_file}" CONTENT "${text}" @ONLY)
endfunction()
