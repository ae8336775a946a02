"""Builds the Python module vorn from the checkout: pip install . (offline, with the
system's setuptools and pybind11: pip install --no-build-isolation .).

The engine's C++ sources are compiled into vorn._vorn with the library's floating-point
rules: no fast-math and no contraction of a multiply and an add, so results are the bits
of the CMake build. Assertions stay on, as everywhere in the library. The picture files'
formats come from Debian's stb (libstb-dev) and zlib; without them BMP and PNM are read and
BMP written.
"""

import glob
import os
import re

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

ROOT = os.path.dirname(os.path.abspath(__file__))


def version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(vorn VERSION ([0-9.]+)", f.read()).group(1)


def sources(pattern):
    return sorted(os.path.relpath(p, ROOT) for p in glob.glob(os.path.join(ROOT, pattern)))


# The picture files: PNG, JPEG, GIF and TGA with Debian's stb (libstb-dev) and zlib, else
# BMP and PNM only (as the CMake build without them).
stb = os.path.exists("/usr/include/stb/stb_image.h") and os.path.exists("/usr/include/zlib.h")
engine = Pybind11Extension(
    "vorn._vorn",
    ["python/src/module.cpp"] + sources("vecmat/*.cpp") + sources("image/*.cpp") + sources("tools/picture*.cpp"),
    include_dirs=["vecmat", "image", "tools"] + (["/usr/include/stb"] if stb else []),
    libraries=["stb", "z"] if stb else [],
    define_macros=[("VORN_VERSION", '"%s"' % version()), ("VORN_HAVE_PICTURE", None),
                   ("VORN_PICTURE_STB", "1" if stb else "0")],
    extra_compile_args=["-O2", "-ffp-contract=off", "-fno-fast-math", "-fno-semantic-interposition", "-UNDEBUG",
                        "-pthread"],
    extra_link_args=["-pthread"],
    cxx_std=17,
)

# The sources compile side by side (VORN_JOBS of them; default: one per core).
ParallelCompile("VORN_JOBS", default=0).install()

setup(
    version=version(),
    packages=["vorn"],
    package_dir={"vorn": "python/vorn"},
    ext_modules=[engine],
    cmdclass={"build_ext": build_ext},
    # In build-python/, beside the CMake build folders (VORN_PYTHON_BUILD chooses another).
    options={"build": {"build_base": os.environ.get("VORN_PYTHON_BUILD", "build-python")},
             "egg_info": {"egg_base": os.environ.get("VORN_PYTHON_BUILD", "build-python")}},
)
