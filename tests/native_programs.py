"""Builds and runs the small C++ programs in tests/native, linked against the same core library target
the extension is built from; the core has no Python dependency, so they need only CMake and a C++23
compiler."""

import os
import shutil
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
NATIVE = ROOT / "tests" / "native"


def run_native(target, build):
    """Builds `target` in the directory `build` and returns its standard output (skips without a toolchain)."""
    cmake = shutil.which("cmake")
    if cmake is None or shutil.which("g++") is None or not (ROOT / "core" / "CMakeLists.txt").is_file():
        pytest.skip("needs CMake, g++ and the core sources")
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    subprocess.run([cmake, "-S", str(NATIVE), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release"], check=True, env=env,
                   capture_output=True)
    subprocess.run([cmake, "--build", str(build), "--target", target, "-j", "2"], check=True, env=env,
                   capture_output=True)
    return subprocess.run([str(Path(build) / target)], check=True, capture_output=True, text=True, env=env).stdout
