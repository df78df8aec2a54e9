"""A self-contained build backend, so that `pip install ./python` needs no network: it packs
the pure-Python module into a wheel with nothing to download. The native library is not
packed; the module finds it through the system's loader once installed, or through the
PELVAR_LIBRARY setting."""

import base64
import hashlib
import os
import re
import zipfile

NAME = "pelvar"
TAG = "py3-none-any"
HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def _project_version():
    """The version is written once, in the project() line of the tree's CMakeLists.txt."""
    path = os.path.join(os.path.dirname(HERE), "CMakeLists.txt")
    with open(path) as f:
        match = re.search(r"project\(pelvar VERSION ([0-9][0-9.]*)", f.read())
    if match is None:
        raise RuntimeError(f"no project version in {path}")
    return match.group(1)


VERSION = _project_version()

METADATA = f"""Metadata-Version: 2.1
Name: {NAME}
Version: {VERSION}
Summary: Real-time noise reduction for stereo audio (numpy interface)
Requires-Python: >=3.8
Requires-Dist: numpy
"""

WHEEL = f"""Wheel-Version: 1.0
Generator: pelvar_backend
Root-Is-Purelib: true
Tag: {TAG}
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
        f.write(WHEEL)
    return _dist_info()


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    filename = f"{NAME}-{VERSION}-{TAG}.whl"
    records = []
    with zipfile.ZipFile(os.path.join(wheel_directory, filename), "w", zipfile.ZIP_DEFLATED) as whl:
        package = os.path.join(HERE, NAME)
        for entry in sorted(os.listdir(package)):
            if not entry.endswith(".py"):
                continue
            with open(os.path.join(package, entry), "rb") as f:
                data = f.read()
            name = f"{NAME}/{entry}"
            whl.writestr(name, data)
            records.append(_record_line(name, data))
        for name, text in (("METADATA", METADATA), ("WHEEL", WHEEL)):
            data = text.encode()
            path = f"{_dist_info()}/{name}"
            whl.writestr(path, data)
            records.append(_record_line(path, data))
        record_path = f"{_dist_info()}/RECORD"
        records.append(f"{record_path},,")
        whl.writestr(record_path, "\n".join(records) + "\n")
    return filename


def build_sdist(sdist_directory, config_settings=None):
    raise NotImplementedError("pelvar: install from the source tree (pip install ./python)")
