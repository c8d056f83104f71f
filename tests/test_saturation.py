"""Bubble and dew points: State.bubble_point and State.dew_point, next to thermopack's bubble_pressure,
dew_pressure, bubble_temperature and dew_temperature on identical parameters (tests/flash_peers.py).
"""

import math
import warnings

import numpy as np
import pytest

from flash_peers import BINARY, CONDENSATE, CONDENSATE_Z, ozra_cubic, thermopack_cubic
from ozra.state import State

thermopack = pytest.importorskip("thermopack.cubic")

LEAN = np.array([0.1, 0.9])  # methane + n-hexane
EQUIMOLAR = np.array([0.5, 0.5])

# (system, composition, kind, temperatures): points where the saturation pressure of that kind exists
# and both libraries go to the same branch (the condensate's lower dew point).
PRESSURE_CASES = [
    ("binary", LEAN, "bubble", [250.0, 300.0, 350.0, 400.0, 450.0]),
    ("binary", LEAN, "dew", [250.0, 300.0, 350.0, 400.0, 450.0]),
    ("binary", EQUIMOLAR, "bubble", [250.0, 300.0, 350.0]),
    ("binary", EQUIMOLAR, "dew", [250.0, 300.0, 350.0, 400.0]),
    ("condensate", CONDENSATE_Z, "bubble", [200.0, 250.0]),
    ("condensate", CONDENSATE_Z, "dew", [200.0, 250.0, 300.0, 350.0, 400.0]),
]
NAMES = {"binary": BINARY, "condensate": CONDENSATE}


def check_structure(result, bulk, kind):
    """Bulk phase with fraction 1 and incipient phase with fraction 0, lighter first, in equilibrium."""
    light, dense = result.phases
    assert light.density < dense.density
    bulk_state, incipient = (dense, light) if kind == "bubble" else (light, dense)
    assert list(result.fractions) == ([0.0, 1.0] if kind == "bubble" else [1.0, 0.0])
    np.testing.assert_array_equal(bulk_state.composition, bulk / bulk.sum())
    ln_f = [np.log(s.composition) + s.lnphi() + math.log(s.pressure) for s in (bulk_state, incipient)]
    assert np.max(np.abs(ln_f[0] - ln_f[1])) < 1e-10
    assert light.temperature == dense.temperature
    assert light.pressure == pytest.approx(dense.pressure, rel=1e-7)
    return bulk_state, incipient


@pytest.mark.parametrize("system, bulk, kind, temperatures", PRESSURE_CASES)
def test_saturation_pressure_agrees_with_thermopack(system, bulk, kind, temperatures):
    eos, peer = ozra_cubic(tuple(NAMES[system])), thermopack_cubic(tuple(NAMES[system]))
    for t in temperatures:
        result = (State.bubble_point if kind == "bubble" else State.dew_point)(eos, bulk, temperature=t)
        _, incipient = check_structure(result, bulk, kind)
        p, w = (peer.bubble_pressure if kind == "bubble" else peer.dew_pressure)(t, bulk)
        assert incipient.pressure == pytest.approx(p, rel=1e-8), t
        np.testing.assert_allclose(incipient.composition, w, rtol=1e-6, atol=1e-9, err_msg=str(t))


@pytest.mark.parametrize(
    "system, bulk, kind, pressures",
    [
        ("binary", LEAN, "bubble", [1e5, 1e6, 3e6]),
        ("binary", LEAN, "dew", [1e4, 1e5, 1e6]),
        ("condensate", CONDENSATE_Z, "dew", [1e5, 1e6]),
    ],
)
def test_saturation_temperature_agrees_with_thermopack(system, bulk, kind, pressures):
    eos, peer = ozra_cubic(tuple(NAMES[system])), thermopack_cubic(tuple(NAMES[system]))
    for p in pressures:
        result = (State.bubble_point if kind == "bubble" else State.dew_point)(eos, bulk, pressure=p)
        _, incipient = check_structure(result, bulk, kind)
        assert incipient.pressure == pytest.approx(p, rel=1e-7)
        t, _ = (peer.bubble_temperature if kind == "bubble" else peer.dew_temperature)(p, bulk)
        assert incipient.temperature == pytest.approx(t, rel=1e-8), p


@pytest.mark.parametrize("t", [160.0, 170.0, 180.0])
def test_dew_points_at_very_low_pressure_have_the_dense_liquid_as_incipient_phase(t):
    # Dew pressures of 1e-6 to 1e-3 Pa: the gas's Z is near 1, the liquid's near 1e-13, and a closed-form
    # solution of the cubic loses the small roots to rounding unless it takes them from the quadratic
    # left after dividing out the large one (the incipient liquid then fell onto the gas). The liquid's
    # own pressure is not checked: one unit in the last place of its density moves it by some 1e-7 Pa.
    eos, z = ozra_cubic(("methane", "n-decane")), np.array([0.5, 0.5])
    gas, liquid = State.dew_point(eos, z, temperature=t).phases
    np.testing.assert_array_equal(gas.composition, z)
    assert gas.pressure < 1e-2
    ln_f = [np.log(s.composition) + s.lnphi() + math.log(s.pressure) for s in (gas, liquid)]
    assert np.max(np.abs(ln_f[0] - ln_f[1])) < 1e-10
    # the liquid is the root the density search finds from its liquid start at that (T, P, x)
    searched = State.tpx(eos, t, gas.pressure, liquid.composition, "liquid")
    assert liquid.density == pytest.approx(searched.density, rel=1e-12)


def test_the_flash_splits_below_the_bubble_pressure_and_not_above():
    eos = ozra_cubic(tuple(BINARY))
    p = State.bubble_point(eos, LEAN, temperature=300.0).phases[0].pressure
    below = State.tp_flash(eos, 300.0, p * (1.0 - 1e-4), LEAN)
    assert len(below.phases) == 2 and 0.0 < below.fractions[0] < 1e-3
    assert len(State.tp_flash(eos, 300.0, p * (1.0 + 1e-4), LEAN).phases) == 1


@pytest.mark.parametrize(
    "kind, given, limit",
    [
        ("bubble", {"temperature": 350.0}, "cricondentherm"),  # the condensate has no bubble point above about 280 K
        ("dew", {"temperature": 500.0}, "cricondentherm"),  # nor a dew point above about 440 K
        ("dew", {"pressure": 5e7}, "cricondenbar"),  # nor any above about 17 MPa
        ("dew", {"pressure": 3e7}, "cricondenbar"),  # where the search meets two liquids near 48 K
    ],
)
def test_no_saturation_point_beyond_the_envelope(kind, given, limit):
    eos = ozra_cubic(tuple(CONDENSATE))
    function = State.bubble_point if kind == "bubble" else State.dew_point
    with pytest.raises(RuntimeError) as excinfo:
        function(eos, CONDENSATE_Z, **given)
    name, value = next(iter(given.items()))
    where = f"at T = {value:g} K" if name == "temperature" else f"at P = {value:.0f} Pa"
    message = str(excinfo.value)
    assert message.startswith(f"{kind}_point: no {kind} point {where}")
    assert limit in message


@pytest.mark.parametrize("function", [State.bubble_point, State.dew_point])
def test_exactly_one_of_temperature_and_pressure(function):
    eos = ozra_cubic(tuple(BINARY))
    name = function.__name__
    with pytest.raises(TypeError, match=rf"^State\.{name}\(\) takes exactly one of 'temperature' and 'pressure', got neither$"):
        function(eos, LEAN)
    with pytest.raises(TypeError, match=rf"^State\.{name}\(\) takes exactly one of 'temperature' and 'pressure', not both$"):
        function(eos, LEAN, temperature=300.0, pressure=1e5)
    assert len(function(eos, LEAN, temperature=300.0, pressure=None).phases) == 2
    with pytest.raises(ValueError, match="argument 'temperature': the temperature must be positive"):
        function(eos, LEAN, temperature=-5.0)
    with pytest.raises(ValueError, match="argument 'branch': must be 'lower', 'upper' or None, not 'middle'"):
        function(eos, LEAN, temperature=300.0, branch="middle")
    keyword = "x" if name == "bubble_point" else "y"
    with pytest.raises(ValueError, match=f"argument '{keyword}': composition has 3 mole fractions"):
        function(eos, np.array([0.2, 0.3, 0.5]), temperature=300.0)


@pytest.mark.parametrize("name, earlier, current", [
    ("bubble_point", {"x": LEAN, "t": 300.0}, {"x": LEAN, "temperature": 300.0}),
    ("dew_point", {"y": LEAN, "p": 2e6}, {"y": LEAN, "pressure": 2e6}),
    ("tp_flash", {"t": 250.0, "p": 3e6, "z": LEAN}, {"temperature": 250.0, "pressure": 3e6, "z": LEAN}),
])
def test_the_earlier_keywords_t_and_p_still_work_with_a_deprecation_warning(name, earlier, current):
    eos = ozra_cubic(tuple(BINARY))
    function = getattr(State, name)
    with pytest.warns(DeprecationWarning) as caught:
        result = function(eos, **earlier)
    assert [str(w.message) for w in caught] == [
        f"State.{name}(): keyword '{k}' is deprecated; use '{'temperature' if k == 't' else 'pressure'}'"
        for k in earlier if k in ("t", "p")]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        expected = function(eos, **current)
    assert result.fractions.tolist() == expected.fractions.tolist()
    assert [p.density for p in result.phases] == [p.density for p in expected.phases]


def test_the_earlier_keyword_and_its_current_name_together_are_refused():
    eos = ozra_cubic(tuple(BINARY))
    with pytest.warns(DeprecationWarning), pytest.raises(TypeError, match="multiple values for argument 'temperature'"):
        State.bubble_point(eos, LEAN, 300.0, t=300.0)


def test_a_pure_component_saturates_at_its_vapour_pressure():
    water_eos = ozra_cubic(("water",))
    bubble = State.bubble_point(water_eos, np.array([1.0]), temperature=373.15)
    dew = State.dew_point(water_eos, np.array([1.0]), temperature=373.15)
    p = bubble.phases[0].pressure
    assert dew.phases[0].pressure == pytest.approx(p, rel=1e-9)
    vapour, liquid = bubble.phases
    assert vapour.gibbs() == pytest.approx(liquid.gibbs(), abs=1e-7 * abs(liquid.gibbs()) + 1e-6)
    assert 0.9e5 < p < 1.1e5  # PR78 water boils near 1 atm at 373 K
    assert math.isclose(State.bubble_point(water_eos, np.array([1.0]), pressure=p).phases[0].temperature, 373.15, rel_tol=1e-9)
    with pytest.raises(RuntimeError, match="no dew point at T = 700 K: the incipient phase became the bulk phase"):
        State.dew_point(water_eos, np.array([1.0]), temperature=700.0)  # above the critical point
