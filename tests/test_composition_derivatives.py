"""Two shortcuts of the cubic residual, checked by a C++ program (tests/native/residual_check.cpp) on PR78
and SRK mixtures with volume shifts and temperature-dependent kij:
- the closed-form second composition derivatives (used by the Newton steps of the flash and the
  saturation points) against central differences of df_dn and the pressure, gas to liquid densities;
- the residual of a pure component made in O(n) (used to screen the nearly pure trial phases of the
  stability analysis) against the general one at that unit composition, bit for bit;
- the pressure roots in closed form (the same screening) against the pressure and the density searches."""

import pytest
from native_programs import run_native


@pytest.fixture(scope="module")
def lines(tmp_path_factory):
    out = run_native("residual_check", tmp_path_factory.mktemp("native"))
    return [line.split() for line in out.splitlines()]


def test_closed_form_agrees_with_differences(lines):
    cases = [line[1:] for line in lines if line[0] == "hessian"]
    assert {(model, int(n)) for model, n, _, _ in cases} == {(m, n) for m in ("pr78", "srk") for n in (1, 2, 5)}
    for model, n, rho, deviation in cases:
        # central differences with a step of 1e-5 carry about 1e-9 of truncation and rounding
        assert float(deviation) < 1e-7, (model, n, rho)


def test_pure_component_residual_equals_the_general_one(lines):
    cases = [line[1:] for line in lines if line[0] == "unit"]
    assert len(cases) == 2 * (1 + 5 + 9)
    assert [case for case in cases if case[3] != "0"] == []


def test_closed_form_roots_are_the_pressure_roots(lines):
    cases = [line[1:] for line in lines if line[0] == "roots"]
    assert len(cases) == 2 * 2 * 3 * 4
    counts = set()
    for model, n, t, p, count, error, unmatched in cases:
        assert int(count) >= 1, (model, n, t, p)
        counts.add(count)
        assert float(error) < 1e-13, (model, n, t, p)
        assert unmatched == "0", (model, n, t, p)
    assert {"1", "3"} <= counts  # both forms of the solution were exercised
