"""The hot path of the density solver allocates nothing on the heap for mixtures of up to 16 components.

Allocations are counted in a small C++ program built from the core sources with a counting
operator new; the core has no Python dependency, so this needs only a C++23 compiler.
"""

import os
import shutil
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
CORE = ROOT / "core" / "src"
SOURCES = [
    "util/text.cpp",
    "parameters/record_reader.cpp",
    "models/cubic/options.cpp",
    "models/cubic/records.cpp",
    "models/cubic/alpha/soave.cpp",
    "models/cubic/alpha/twu91.cpp",
    "models/cubic/parameters.cpp",
    "models/cubic/mixing_rule.cpp",
    "models/cubic/mod.cpp",
]


@pytest.fixture(scope="module")
def allocation_counts(tmp_path_factory):
    compiler = shutil.which("g++")
    if compiler is None or not CORE.is_dir():
        pytest.skip("needs g++ and the core sources")
    binary = tmp_path_factory.mktemp("native") / "allocation_check"
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    subprocess.run(
        [compiler, "-std=c++23", "-O1", f"-I{CORE}", str(ROOT / "tests" / "native" / "allocation_check.cpp")]
        + [str(CORE / s) for s in SOURCES]
        + ["-o", str(binary)],
        check=True,
        env=env,
    )
    out = subprocess.run([str(binary)], check=True, capture_output=True, text=True, env=env).stdout
    return {(case, int(n)): int(count) for case, n, count in (line.split() for line in out.splitlines())}


@pytest.mark.parametrize("case", ["df_dv", "density"])
@pytest.mark.parametrize("components", [1, 5, 16])
def test_hot_path_does_not_allocate(allocation_counts, case, components):
    assert allocation_counts[(case, components)] == 0


def test_counter_sees_allocations_beyond_the_inline_size(allocation_counts):
    # 17 components no longer fit the inline buffers: the counter must see that.
    assert allocation_counts[("df_dv", 17)] > 0
