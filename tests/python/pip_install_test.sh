#!/usr/bin/env bash
# `pip install .` from the checkout (offline: the system's setuptools and pybind11) gives a
# module that imports, passes the pytest suite and warps to the bits of the CMake build's.
#   pip_install_test.sh PYTHON SOURCE_DIR BUILD_MODULE_DIR WORK_DIR
set -eu
python=$1 source=$2 built=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
VORN_PYTHON_BUILD="$work/build" "$python" -m pip install --quiet --no-build-isolation --no-deps \
  --no-cache-dir --target "$work/site" "$source" 2>&1 | grep -v "Running pip as the 'root' user" || true
[ -f "$work/site/vorn/__init__.py" ] || { echo "pip install left no vorn package"; exit 1; }
PYTHONPATH="$work/site" PYTHONDONTWRITEBYTECODE=1 "$python" -m pytest -q -p no:cacheprovider "$source/tests/python"

# Every filter and edge on one perspective warp, as a digest, from both modules.
digest='
import hashlib, numpy as np, vorn
rng = np.random.default_rng(7)
a = rng.integers(0, 256, (61, 83, 4), dtype=np.uint8)
M = np.array([[0.8, 0.3, 5.0], [-0.25, 0.9, 7.0], [0.001, -0.0007, 1.0]])
h = hashlib.sha256()
for f in vorn.FILTERS:
    for e in vorn.EDGES:
        h.update(vorn.warp_perspective(a, M, (70, 50), filter=f, edge=e).tobytes())
print(vorn.__file__.rsplit("/", 2)[0], h.hexdigest())
'
mine=$(cd "$work" && PYTHONPATH="$built" PYTHONDONTWRITEBYTECODE=1 "$python" -c "$digest")
theirs=$(cd "$work" && PYTHONPATH="$work/site" PYTHONDONTWRITEBYTECODE=1 "$python" -c "$digest")
echo "CMake build: $mine"
echo "pip install: $theirs"
[ "${mine#* }" = "${theirs#* }" ] || { echo "the two modules warp to different bits"; exit 1; }
