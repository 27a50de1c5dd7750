#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds a C host with clang-cl and lld-link on Microsoft's command line:
#   build-host.sh SOURCE.c INCLUDE_DIR zorvek32.lib OUTPUT.exe
# There is no Windows SDK here: the C library's headers come from Wine
# (ZORVEK_MSVC_CRT_INCLUDE, ZORVEK_WINDOWS_INCLUDE), the import libraries of
# kernel32.dll and ucrtbase.dll are made with llvm-dlltool from the .def
# files beside this script, and crt0.c is the start-up.  The host itself and
# zorvek32.lib are taken as a host developer has them: no extra options.
# With ZORVEK_HOST_THUNKS=1 the host's own "#define ZORVEK_IMPORT" is left
# out, so that its calls go through the import library's thunks instead of
# __declspec(dllimport).
set -eu
source=$1 include=$2 library=$3 output=$4
here=$(cd "$(dirname "$0")" && pwd)
case "$ZORVEK_MACHINE" in
    # /safeseh: every input must be SafeSEH-compatible, as zorvek32.lib's
    # short import entries are (a GNU import library's objects are not).
    x86) target=i686-pc-windows-msvc dlltool="-m i386 -k" machine=x86 link_flags=/safeseh ;;
    x64) target=x86_64-pc-windows-msvc dlltool="-m i386:x86-64" machine=x64 link_flags= ;;
    *) echo "build-host: ZORVEK_MACHINE is x86 or x64" >&2; exit 2 ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# clang-cl and lld-link take arguments that start with "/" for options, so
# the inputs are named relative to the work folder.
if [ "${ZORVEK_HOST_THUNKS:-0}" = 1 ]; then
    grep -v '^#define ZORVEK_IMPORT' "$source" >"$work/host.c"
else
    cp "$source" "$work/host.c"
fi
cp "$here/crt0.c" "$library" "$work/"
cd "$work"
# The stdcall sizes of kernel32.def are x86 decoration; x64 has none.
if [ "$machine" = x64 ]; then
    sed 's/@[0-9]*$//' "$here/kernel32.def" >kernel32.def
else
    cp "$here/kernel32.def" kernel32.def
fi
"$ZORVEK_LLVM_DLLTOOL" $dlltool -d kernel32.def -l kernel32.lib
"$ZORVEK_LLVM_DLLTOOL" $dlltool -d "$here/ucrtbase.def" -l ucrtbase.lib
flags="--target=$target /nologo /O2 /W4 /WX /GS- /imsvc $ZORVEK_MSVC_CRT_INCLUDE /imsvc $ZORVEK_WINDOWS_INCLUDE"
"$ZORVEK_CLANG_CL" $flags /c crt0.c /Focrt0.obj
"$ZORVEK_CLANG_CL" $flags "/I$include" /c host.c /Fohost.obj
"$ZORVEK_LLD_LINK" /nologo /machine:$machine $link_flags /subsystem:console /nodefaultlib /out:host.exe \
    host.obj crt0.obj "$(basename "$library")" kernel32.lib ucrtbase.lib
cp host.exe "$output"
