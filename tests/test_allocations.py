"""The scalar hot paths (df_dv, density solves, the stable root, ln phi) and the isothermal flash allocate
nothing on the heap for mixtures of up to 16 components (and CPA models of up to 16 association sites).

Allocations are counted in a small C++ program with a counting operator new, linked against the same
core library target the extension is built from (tests/native/CMakeLists.txt adds core/); the core has
no Python dependency, so this needs only CMake and a C++23 compiler.
"""

import pytest
from native_programs import run_native


@pytest.fixture(scope="module")
def allocation_counts(tmp_path_factory):
    out = run_native("allocation_check", tmp_path_factory.mktemp("native"))
    return {(case, int(n)): int(count) for case, n, count in (line.split() for line in out.splitlines())}


@pytest.mark.parametrize("case", ["df_dv", "density", "cubic_stable", "cubic_lnphi"])
@pytest.mark.parametrize("components", [1, 5, 16])
def test_hot_path_does_not_allocate(allocation_counts, case, components):
    assert allocation_counts[(case, components)] == 0


@pytest.mark.parametrize("case", ["cpa_df_dv", "cpa_density", "cpa_stable", "cpa_lnphi"])
@pytest.mark.parametrize("components", [1, 4, 8])
def test_cpa_hot_path_does_not_allocate_up_to_16_sites(allocation_counts, case, components):
    # two sites per component: 8 components carry 16 sites, solved by the iteration
    assert allocation_counts[(case, components)] == 0


@pytest.mark.parametrize("case, components, phases",
                         [("flash_one", 1, 1), ("flash_one", 5, 1), ("flash_one", 16, 1), ("flash_two", 5, 2),
                          ("flash_two", 16, 2), ("cpa_flash", 1, 1), ("cpa_flash", 4, 1), ("cpa_flash", 8, 1)])
def test_flash_does_not_allocate(allocation_counts, case, components, phases):
    # the whole flash: Wilson start, stability analysis, phase split and the test of the result
    assert allocation_counts[(f"{case}_phases", components)] == phases
    assert allocation_counts[(case, components)] == 0


def test_counter_sees_allocations_beyond_the_inline_size(allocation_counts):
    # 17 components no longer fit the inline buffers: the counter must see that.
    assert allocation_counts[("df_dv", 17)] > 0
    assert allocation_counts[("cubic_stable", 17)] > 0
    assert allocation_counts[("cpa_df_dv", 9)] > 0
    assert allocation_counts[("flash_two", 17)] > 0
