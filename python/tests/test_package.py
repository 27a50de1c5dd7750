# SPDX-License-Identifier: MIT
"""The package as installed: version, documentation and type stubs for
every public name, and an extension that exports nothing but its entry."""
import ast
import inspect
import shutil
import subprocess
from pathlib import Path

import pytest

import zorvek32 as z

PACKAGE = Path(z.__file__).parent


def test_versions():
    from importlib.metadata import version
    assert z.__version__ == "3.2.1" == version("zorvek32")
    assert z.MODULE_VERSION == 321


def test_every_public_name_is_documented_and_in_the_stubs():
    stub = ast.parse((PACKAGE / "__init__.pyi").read_text(encoding="utf-8"))
    stubbed = {n.name for n in stub.body if isinstance(n, (ast.FunctionDef, ast.ClassDef))}
    stubbed |= {t.id for n in stub.body if isinstance(n, ast.AnnAssign) for t in [n.target]}
    assert (PACKAGE / "py.typed").is_file()
    public = set(z.__all__)
    assert public - stubbed == set(), "public names missing from __init__.pyi"
    aliases = {"ReadableBuffer", "WritableBuffer", "Key"}
    assert stubbed - aliases - set(dir(z)) == set(), "stubs for names the package lacks"
    for name in public:
        obj = getattr(z, name)
        if callable(obj):
            assert obj.__doc__ and len(obj.__doc__.strip()) > 20, name
    # help() and editors see real parameter names.
    assert list(inspect.signature(z.unpack).parameters) == ["data", "limit"]
    assert list(inspect.signature(z.crc16).parameters) == ["data", "value"]
    assert list(inspect.signature(z.Unpacker.update).parameters) == ["data"]
    assert list(inspect.signature(z.Scrambler).parameters) == ["method", "key"]


def test_extension_exports_only_its_entry_point():
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("nm is not installed")
    ext = next(PACKAGE.glob("_zorvek32*.so"))
    out = subprocess.run([nm, "-D", "--defined-only", str(ext)], capture_output=True, text=True, check=True)
    names = {line.split()[-1] for line in out.stdout.splitlines() if line.strip()}
    assert names == {"PyInit__zorvek32"}
