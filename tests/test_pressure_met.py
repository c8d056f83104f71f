"""Every solved state meets the pressure asked: |p(rho) - P| <= 1e-10 |P| (plus a floor near P = 0),
whatever the composition, also one that does not sum to one (it is never normalised). A search that
stops short of P is polished by Newton steps or refused with an error naming the pressure reached;
`density_array` gives NaN there and counts the point in its warning."""

import math
import re
import warnings

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from cpa_systems import ETHANOL, WATER
from density_search import PRESSURE_MISSED, meets_pressure
from ozra.cpa import CPAParameters, CPAPureRecord
from ozra.cubic import CubicParameters, CubicPureRecord
from ozra.eos import EquationOfState
from ozra.state import State

METHANE = dict(name="methane", molar_weight=16.04, tc=190.56, pc=4599000.0, w=0.011)
DECANE = dict(name="n-decane", molar_weight=142.28, tc=617.7, pc=2110000.0, w=0.4923)
SYSTEMS = {
    "methane pr78": EquationOfState.cubic(CubicParameters.from_records([CubicPureRecord.new(**METHANE)],
                                                                       cubic_model="pr78")),
    "methane + n-decane srk": EquationOfState.cubic(CubicParameters.from_records(
        [CubicPureRecord.new(**METHANE), CubicPureRecord.new(**DECANE)], cubic_model="srk")),
    "water + ethanol cpa": EquationOfState.cpa(CPAParameters.from_records(
        [CPAPureRecord.new(**WATER), CPAPureRecord.new(**ETHANOL)], cubic_model="srk", rdf_model="kg")),
}


def solved(eos, t, p, x, phase):
    try:
        return State.tpx(eos, t, p, x, phase)
    except RuntimeError as error:
        return str(error)


def test_a_composition_that_does_not_sum_to_one_meets_the_pressure_or_fails():
    # the search once stopped on a small step at -4.02e8 Pa and returned that state as a success
    eos, x = SYSTEMS["methane pr78"], np.array([2.0])
    for phase in (None, "vapor", "liquid"):
        result = solved(eos, 150.0, 1e6, x, phase)
        if isinstance(result, str):
            assert re.match(PRESSURE_MISSED, result), result
            assert "1000000 Pa asked" in result
        else:
            assert meets_pressure(eos, 150.0, 1e6, x, result.density)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        densities = eos.density_array(np.array([150.0, 150.0]), np.array([1e6, 1e6]), np.array([[2.0], [1.0]]))
    assert math.isnan(densities[0]) == isinstance(solved(eos, 150.0, 1e6, np.array([2.0]), None), str)
    assert densities[1] == State.tpx(eos, 150.0, 1e6, np.array([1.0])).density
    if math.isnan(densities[0]):
        assert [str(w.message) for w in caught] == [
            "density_array: 1 of 2 points could not be solved; their densities are NaN"]


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(
    system=st.sampled_from(sorted(SYSTEMS)),
    t=st.floats(100.0, 800.0),
    log_p=st.floats(2.0, 8.5),
    shares=st.lists(st.floats(0.0, 3.0), min_size=2, max_size=2),
    normalised=st.booleans(),
    phase=st.sampled_from([None, "vapor", "liquid"]),
)
def test_every_returned_state_meets_the_pressure(system, t, log_p, shares, normalised, phase):
    eos = SYSTEMS[system]
    n = 1 if system == "methane pr78" else 2
    x = np.array(shares[:n])
    if normalised or not x.sum() > 0.0:
        x = np.full(n, 1.0 / n) if not x.sum() > 0.0 else x / x.sum()
    p = 10.0**log_p
    result = solved(eos, t, p, x, phase)
    with warnings.catch_warnings(record=True):
        warnings.simplefilter("always")
        batch = eos.density_array(np.array([t]), np.array([p]), x, phase)
    if isinstance(result, str):
        assert math.isnan(batch[0])
        return
    assert result.pressure == eos.pressure(t, result.density, x)
    assert meets_pressure(eos, t, p, x, result.density), (result.pressure - p) / p
    assert batch[0] == result.density


@pytest.mark.parametrize("t, p", [(300.0, 0.0), (300.0, -5e6), (250.0, 1.0)])
def test_liquid_near_zero_pressure_meets_it_within_the_floor(t, p):
    eos = SYSTEMS["methane + n-decane srk"]
    x = np.array([0.1, 0.9])
    state = State.tpx(eos, t, p, x, "liquid")
    assert meets_pressure(eos, t, p, x, state.density)
