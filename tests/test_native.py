"""The C++ unit tests of the core (tests/native, doctest): no heap allocation on the hot paths (df_dv,
density solves, the stable root, ln phi, the isothermal flash) up to 64 components (one- and two-phase
flashes at 17, 32 and 64 checked) and 16 association sites; critical points through the engine (a pure
van der Waals fluid's closed form) and the smallest
eigenpair and directional derivatives behind them; the closed-form cubic shortcuts (composition Hessian,
the O(n) pure-component residual, the closed-form pressure roots) against the general paths; the solvers' model hooks and their defaults, on a
model that declares none.

They link the same core library target the extension is built from; the core has no Python dependency,
so they need only CMake, a C++23 compiler and doctest (the Debian package doctest-dev)."""

import os
import shutil
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
NATIVE = ROOT / "tests" / "native"


@pytest.mark.slow  # compiles the core and the tests: the better part of a minute
def test_core_unit_tests(tmp_path):
    cmake = shutil.which("cmake")
    if cmake is None or shutil.which("g++") is None or not (ROOT / "core" / "CMakeLists.txt").is_file():
        pytest.skip("needs CMake, g++ and the core sources")
    # The sanitizers' preload would be inherited by the compiler and the test program.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    build = tmp_path / "build"
    configured = subprocess.run([cmake, "-S", str(NATIVE), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release"], env=env,
                                capture_output=True, text=True)
    assert configured.returncode == 0, configured.stdout + configured.stderr
    if "OZRA_DOCTEST_INCLUDE:PATH=OZRA_DOCTEST_INCLUDE-NOTFOUND" in (build / "CMakeCache.txt").read_text():
        pytest.skip("needs doctest (the Debian package doctest-dev)")
    built = subprocess.run([cmake, "--build", str(build), "--target", "core_tests", "-j", "2"], env=env,
                           capture_output=True, text=True)
    assert built.returncode == 0, built.stdout + built.stderr
    ran = subprocess.run([str(build / "core_tests")], env=env, capture_output=True, text=True)
    assert ran.returncode == 0, ran.stdout + ran.stderr
