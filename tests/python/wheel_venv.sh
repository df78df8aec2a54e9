#!/usr/bin/env bash
# `pip install ./python` into a fresh virtual environment that sees the system's numpy: the
# backend builds libpelvar, libpelvar_c and libpelvar_files with CMake and packs them into a
# platform wheel. The installed module must load its own libraries (no PELVAR_* settings, no
# build tree on the path, run from elsewhere) and write what the tool writes.
# Usage: wheel_venv.sh SOURCE_DIR PYTHON TOOL
set -euo pipefail
source_dir="$1"; python="$2"; tool="$3"
if ! "$python" -m pip --version >/dev/null 2>&1 || ! "$python" -c 'import venv' 2>/dev/null; then
    echo "no pip or venv here: skipped"; exit 0
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$python" -m venv --system-site-packages --without-pip "$work/env"
unset PELVAR_LIBRARY PELVAR_FILES_LIBRARY PELVAR_WHEEL_BUILD_DIR PYTHONPATH
PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_ROOT_USER_ACTION=ignore \
    "$work/env/bin/python" -m pip install --quiet --no-deps --no-cache-dir "$source_dir/python"
wheel_files="$(ls "$work"/env/lib/python3*/site-packages/pelvar/)"
for library in libpelvar.so.0 libpelvar_c.so.0 libpelvar_files.so.0; do
    grep -qx "$library" <<<"$wheel_files" || { echo "the wheel lacks $library"; exit 1; }
done
cd "$work"

"$work/env/bin/python" - "$work/in.wav" <<'PY'
import sys, wave
import numpy as np
rng = np.random.default_rng(1)
samples = (rng.normal(0, 3000, (22050, 2))).astype(np.int16)
with wave.open(sys.argv[1], "wb") as f:
    f.setnchannels(2); f.setsampwidth(2); f.setframerate(22050); f.writeframes(samples.tobytes())
PY
"$work/env/bin/python" - "$work" <<'PY'
import os, sys
import numpy as np
import pelvar
here = os.path.dirname(pelvar.__file__)
assert here.startswith(sys.argv[1]), here
for lib in (pelvar._c(), pelvar.files._c()):
    assert os.path.dirname(lib._name) == here, lib._name
assert pelvar.denoise(np.zeros((3000, 5), np.float32), 16000).shape == (3000, 5)
pelvar.denoise_file(os.path.join(sys.argv[1], "in.wav"), os.path.join(sys.argv[1], "py.wav"))
print("installed wheel works:", pelvar.version(), "from", here)
PY
"$tool" denoise "$work/in.wav" "$work/tool.wav" -q
cmp "$work/py.wav" "$work/tool.wav"
echo "wheel test passed"
