# SPDX-License-Identifier: MIT
"""Builds zorvek32._zorvek32 from the library's own C++ sources.

The extension is compiled from the sources of the library itself (in the
project tree this folder belongs to: ../src and ../include), with the
flags the library's CMake build uses: C++20, include/ and src/ on the
include path, hidden visibility.  The sources are collected by folder, so
kernels added to a folder are picked up without editing this file.  Only
PyInit__zorvek32 is exported from the extension: the library's C and C++
symbols stay inside it and never interpose on a libzorvek32.so loaded into
the same process.

ZORVEK_JOBS sets how many sources compile at once (default: the processor
count, at most 6); ZORVEK_WERROR=ON makes warnings errors, as the tests do.
"""
import os
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from pybind11.setup_helpers import Pybind11Extension
from setuptools import setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent  # objects land in build/src/..., beside build/temp.*

# Folders whose every .cpp (subfolders included) is part of the library on
# Linux, and single files of folders that also hold platform-specific ones.
SOURCE_DIRS = ["scramble", "checksum", "encode", "pack", "cxx"]
SOURCE_FILES = ["module/module.cpp"]  # module/dllmain.cpp is the DLL's entry point


def library_sources():
    src = ROOT / "src"
    if not (ROOT / "include" / "zorvek32.hpp").is_file() or not src.is_dir():
        sys.exit(f"zorvek32: library sources not found under {ROOT} "
                 "(build the package from the project tree's python/ folder)")
    files = [p for d in SOURCE_DIRS for p in sorted((src / d).rglob("*.cpp"))]
    files += [src / f for f in SOURCE_FILES]
    missing = [str(p) for p in files if not p.is_file()]
    if missing:
        sys.exit("zorvek32: missing sources: " + ", ".join(missing))
    return [os.path.relpath(p, HERE).replace(os.sep, "/") for p in files]


def jobs():
    value = os.environ.get("ZORVEK_JOBS", "")
    if value.isdigit() and int(value) > 0:
        return int(value)
    return min(os.cpu_count() or 1, 6)


class BuildExt(build_ext):
    """Compiles the sources in parallel and always from scratch.

    Rebuilding every time keeps a stale object (its headers changed) out of
    the extension; the whole build takes well under a minute.
    """

    def build_extension(self, ext):
        self.force = True
        compiler = self.compiler
        original = compiler.compile

        def compile_parallel(sources, output_dir=None, macros=None, include_dirs=None,
                             debug=0, extra_preargs=None, extra_postargs=None, depends=None):
            def one(source):
                return original([source], output_dir, macros, include_dirs, debug,
                                extra_preargs, extra_postargs, depends)[0]
            with ThreadPoolExecutor(max_workers=jobs()) as pool:
                return list(pool.map(one, sources))

        compiler.compile = compile_parallel
        try:
            # The export list lives beside the objects: nothing but the
            # module's entry point leaves the extension.
            version_script = Path(self.build_temp) / "zorvek32-python.map"
            version_script.parent.mkdir(parents=True, exist_ok=True)
            version_script.write_text("{\n  global: PyInit__zorvek32;\n  local: *;\n};\n")
            ext.extra_link_args = list(ext.extra_link_args or []) + [
                f"-Wl,--version-script={version_script}", "-Wl,--no-undefined-version"]
            super().build_extension(ext)
        finally:
            compiler.compile = original


extension = Pybind11Extension(
    "zorvek32._zorvek32",
    sources=[os.path.join("ext", "_zorvek32.cpp")] + library_sources(),
    include_dirs=[str(ROOT / "include"), str(ROOT / "src"), str(ROOT / "src" / "module")],
    cxx_std=20,
    extra_compile_args=["-O3", "-g0", "-fvisibility=hidden", "-fvisibility-inlines-hidden",
                        "-Wall", "-Wextra"] + (["-Werror"] if os.environ.get("ZORVEK_WERROR") == "ON" else []),
    define_macros=[("NDEBUG", None)],
)

setup(ext_modules=[extension], cmdclass={"build_ext": BuildExt})
