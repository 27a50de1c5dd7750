#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Python package: built from python/ and installed offline into a fresh
# virtual environment (Debian's interpreter, setuptools, pybind11, pytest and
# NumPy through --system-site-packages; nothing is fetched), its pytest
# suite and the README's Python example run against it, then a wheel built
# and installed into a second fresh environment, where it must import.
# The interop tests use the tool an earlier stage built (build/*/tools/zorvek)
# and are skipped if there is none.
set -euo pipefail
. "$(dirname "$0")/../lib.sh"

py=/usr/bin/python3  # Debian's, which sees Debian's packages (a pyenv one may come first on PATH)
root=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ZORVEK_JOBS ZORVEK_WERROR=ON PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PYTHONDONTWRITEBYTECODE=1

# In-tree build files of an earlier run are not reused.
rm -rf python/build python/src/zorvek32.egg-info

echo "--- pip install ./python (offline, no build isolation)"
"$py" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install -q --no-build-isolation --no-index --no-deps ./python

echo "--- pytest"
# Run from elsewhere, so the installed package is the one imported.
(cd "$work" && "$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$root/python/tests")

echo "--- the README's Python example"
"$py" scripts/readme_examples.py README.md "$work/examples" >/dev/null
(cd "$work" && "$work/venv/bin/python" "$work/examples/example.py")

echo "--- wheel"
"$work/venv/bin/pip" wheel -q --no-build-isolation --no-index --no-deps -w "$work/wheels" ./python
wheel=$(ls "$work"/wheels/zorvek32-*.whl)
"$py" -m venv --system-site-packages "$work/clean"
"$work/clean/bin/pip" install -q --no-index --no-deps "$wheel"
(cd "$work" && "$work/clean/bin/python" -c '
import zorvek32 as z
assert z.__version__ == "3.2.1" and z.MODULE_VERSION == 321
assert z.unpack(z.pack(b"wheel" * 100)) == b"wheel" * 100
print("wheel", z.__version__, "imports and works")')
rm -rf python/build python/src/zorvek32.egg-info
echo "python package: ok"
