"""A self-contained build backend, so that `pip install ./python` needs no network: it builds
the native libraries (libpelvar, libpelvar_c, libpelvar_files) from the repository around this
folder with CMake and packs them beside the module into a platform wheel. The libraries find
each other next to themselves; they link against the system's libsndfile, libsoxr and libpng,
which the wheel does not carry (Debian: libsndfile1, libsoxr0, libpng16-16).

PELVAR_WHEEL_BUILD_DIR names an existing CMake build tree to take the libraries from instead
of building them (such libraries find their dependencies in that tree, so the wheel then only
works while it exists: for quick local installs and tests)."""

import base64
import hashlib
import os
import re
import shutil
import subprocess
import sysconfig
import tempfile
import zipfile

NAME = "pelvar"
HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE = os.path.dirname(HERE)
# (file in the wheel's package folder, where CMake builds it)
LIBRARIES = (
    ("libpelvar.so.0", ""),
    ("libpelvar_c.so.0", "capi"),
    ("libpelvar_files.so.0", "tools"),
)
TARGETS = ("pelvar", "pelvar_c", "pelvar_files")
MAX_BUILD_JOBS = 8


def _tag():
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"py3-none-{platform}"


def _project_version():
    """The version is written once, in the project() line of the tree's CMakeLists.txt."""
    path = os.path.join(SOURCE, "CMakeLists.txt")
    with open(path) as f:
        match = re.search(r"project\(pelvar VERSION ([0-9][0-9.]*)", f.read())
    if match is None:
        raise RuntimeError(f"no project version in {path}")
    return match.group(1)


VERSION = _project_version()

METADATA = f"""Metadata-Version: 2.1
Name: {NAME}
Version: {VERSION}
Summary: Noise reduction for audio files and numpy arrays, on one core or a Dask cluster
Requires-Python: >=3.8
Requires-Dist: numpy
Provides-Extra: cluster
Requires-Dist: distributed; extra == "cluster"
Description-Content-Type: text/plain

Pelvar reduces the noise in audio: pelvar.denoise() for numpy arrays at any rate and channel
count, pelvar.denoise_file() and pelvar.denoise_files() for files and whole folders (on a Dask
cluster too), python -m pelvar on the command line, pelvar.Engine for live streams.

The wheel carries Pelvar's own native libraries. At run time it needs the system's libsndfile
(1.0.31 or later; 1.1 or later for MP3), libsoxr and libpng; on Debian and Ubuntu:
    apt-get install libsndfile1 libsoxr0 libpng16-16
PELVAR_LIBRARY and PELVAR_FILES_LIBRARY, when set, name other builds of libpelvar_c and
libpelvar_files to load instead.
"""


def _wheel_text():
    return f"""Wheel-Version: 1.0
Generator: pelvar_backend
Root-Is-Purelib: false
Tag: {_tag()}
"""


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def _dist_info():
    return f"{NAME}-{VERSION}.dist-info"


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    info = os.path.join(metadata_directory, _dist_info())
    os.makedirs(info, exist_ok=True)
    with open(os.path.join(info, "METADATA"), "w") as f:
        f.write(METADATA)
    with open(os.path.join(info, "WHEEL"), "w") as f:
        f.write(_wheel_text())
    return _dist_info()


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def _run(command):
    print("pelvar_backend:", " ".join(command), flush=True)
    subprocess.run(command, check=True)


def _build_libraries(build):
    """Configures and builds the three libraries in `build`, relocatable ($ORIGIN)."""
    if shutil.which("cmake") is None:
        raise RuntimeError("pelvar: building the wheel needs CMake 3.20+ and a C++17 compiler "
                           "(Debian: cmake g++ libsndfile1-dev libsoxr-dev libpng-dev)")
    _run([
        "cmake", "-S", SOURCE, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
        "-DPELVAR_BUILD_TESTS=OFF", "-DPELVAR_BUILD_PLUGINS=OFF", "-DPELVAR_BUILD_BENCH=OFF",
        "-DPELVAR_BUILD_TOOLS=ON", "-DCMAKE_BUILD_WITH_INSTALL_RPATH=ON",
        "-DCMAKE_INSTALL_RPATH=$ORIGIN",
    ])
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(
        min(MAX_BUILD_JOBS, os.cpu_count() or 1))
    _run(["cmake", "--build", build, "--parallel", jobs, "--target", *TARGETS])


def _library_files(build):
    """(name in the wheel, bytes) of each library."""
    found = []
    for name, folder in LIBRARIES:
        path = os.path.join(build, folder, name)
        if not os.path.exists(path):
            raise RuntimeError(f"pelvar: {path} was not built")
        with open(os.path.realpath(path), "rb") as f:
            found.append((name, f.read()))
    return found


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    prebuilt = os.environ.get("PELVAR_WHEEL_BUILD_DIR")
    with tempfile.TemporaryDirectory(prefix="pelvar-wheel-") as scratch:
        build = prebuilt or os.path.join(scratch, "build")
        if not prebuilt:
            _build_libraries(build)
        libraries = _library_files(build)
        return _pack(wheel_directory, libraries)


def _pack(wheel_directory, libraries):
    filename = f"{NAME}-{VERSION}-{_tag()}.whl"
    records = []
    with zipfile.ZipFile(os.path.join(wheel_directory, filename), "w", zipfile.ZIP_DEFLATED) as whl:

        def add(name, data, mode=0o644):
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.external_attr = (0o100000 | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            whl.writestr(info, data)
            records.append(_record_line(name, data))

        package = os.path.join(HERE, NAME)
        for entry in sorted(os.listdir(package)):
            if entry.endswith(".py"):
                with open(os.path.join(package, entry), "rb") as f:
                    add(f"{NAME}/{entry}", f.read())
        for name, data in libraries:
            add(f"{NAME}/{name}", data, 0o755)
        for name, text in (("METADATA", METADATA), ("WHEEL", _wheel_text())):
            add(f"{_dist_info()}/{name}", text.encode())
        record_path = f"{_dist_info()}/RECORD"
        records.append(f"{record_path},,")
        whl.writestr(record_path, "\n".join(records) + "\n")
    return filename


def build_sdist(sdist_directory, config_settings=None):
    raise NotImplementedError("pelvar: install from the source tree (pip install ./python)")
