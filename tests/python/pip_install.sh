#!/usr/bin/env bash
# `pip install ./python` must work without a network: install into a temporary folder with
# whatever interpreter has pip, then import the installed copy and run it on the library.
set -euo pipefail
source_dir="$1"; test_python="$2"; library="$3"
# The libraries of this build tree go into the wheel (tests/python/wheel_venv.sh builds them).
export PELVAR_WHEEL_BUILD_DIR="$4"
pip_python=""
for candidate in "$test_python" python3 /usr/bin/python3; do
    if "$candidate" -m pip --version >/dev/null 2>&1; then pip_python="$candidate"; break; fi
done
if [ -z "$pip_python" ]; then echo "no pip here: skipped"; exit 0; fi
target="$(mktemp -d)"
trap 'rm -rf "$target"' EXIT
PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_ROOT_USER_ACTION=ignore "$pip_python" -m pip install --quiet --no-deps --no-cache-dir --target "$target" "$source_dir/python"
cd "$target"
PYTHONPATH="$target" PELVAR_LIBRARY="$library" "$test_python" -c '
import numpy as np, pelvar, os
assert os.path.dirname(pelvar.__file__).startswith(os.getcwd()), pelvar.__file__
out = pelvar.denoise(np.zeros((4000, 2), np.int16), 48000)
assert out.shape == (4000, 2)
print("installed module works:", pelvar.version())
'
