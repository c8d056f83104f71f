"""Pxy and Txy diagrams of binaries (`State.binary_diagram`, cubic and CPA): every point an equilibrium,
the ends at the pure components' saturation points or at mixture critical points of the given
temperature (pressure), peers' bubble points on identical parameters, the liquid composition turning
back, an azeotrope crossed, errors, pickling."""

import functools
import math
import pickle
import re
from pathlib import Path

import numpy as np
import pytest

from flash_peers import ozra_cubic, thermopack_cubic
from ozra.cpa import CPAParameters
from ozra.eos import EquationOfState
from ozra.state import State

CO2_PROPANE = ("carbon dioxide", "propane")
ETHANE_HEPTANE = ("ethane", "n-heptane")
CO2_ETHANE = ("carbon dioxide", "ethane")
ETHANOL_WATER = ("ethanol", "water")  # CPA, bundled parameters (CR-1, kij -0.11)
CPA = Path(__file__).resolve().parent.parent / "parameters" / "cpa"


@functools.cache
def model(names):
    if names == ETHANOL_WATER:
        return EquationOfState.cpa(CPAParameters.from_json(
            list(names), str(CPA / "pure.json"), str(CPA / "binary.json"), rdf_model="kg", cubic_model="srk"))
    return ozra_cubic(names)


# (components, what is given, its value): each system between the components' critical temperatures
# (pressures), where the diagram ends at a critical point, and below both
CASES = [
    (CO2_PROPANE, "temperature", 330.0),
    (CO2_PROPANE, "temperature", 280.0),
    (CO2_PROPANE, "temperature", 304.0),  # the mixtures' critical line dips below CO2's: two critical points
    (CO2_PROPANE, "pressure", 5e6),
    (CO2_PROPANE, "pressure", 3e6),
    (ETHANE_HEPTANE, "temperature", 400.0),
    (ETHANE_HEPTANE, "temperature", 280.0),
    (ETHANE_HEPTANE, "pressure", 4e6),  # the liquid composition turns back before the critical point
    (ETHANE_HEPTANE[::-1], "pressure", 4e6),  # the same, traced from the first component
    (ETHANE_HEPTANE, "pressure", 2e6),
    (CO2_ETHANE, "temperature", 250.0),  # azeotropic
]
CPA_CASES = [(ETHANOL_WATER, "temperature", 350.0), (ETHANOL_WATER, "pressure", 101325.0),
             (ETHANOL_WATER, "temperature", 550.0)]


def ids(cases):
    return [f"{'+'.join(names)}-{given}-{value:g}" for names, given, value in cases]


IDS = ids(CASES)


@functools.cache
def diagram(names, given, value):
    return State.binary_diagram(model(names), **{given: value})


def pure(x1):
    return np.array([x1, 1.0 - x1])


def ln_f(state):
    present = state.composition > 0.0
    return np.log(state.composition[present]) + state.lnphi()[present] + math.log(state.pressure), present


def unknown(state, given):
    return state.pressure if given == "temperature" else state.temperature


@pytest.mark.parametrize("names, given, value", CASES + CPA_CASES, ids=ids(CASES + CPA_CASES))
def test_every_point_is_an_equilibrium_at_the_given_value(names, given, value):
    eos, d = model(names), diagram(names, given, value)
    assert np.all((d.temperature if given == "temperature" else d.pressure) == value)
    critical = {critical.composition[0] for critical in d.critical_points}
    for k in range(len(d.liquid)):
        if d.liquid[k] in critical:
            continue
        t, p = d.temperature[k], d.pressure[k]
        liquid = State.tdx(eos, t, d.density_liquid[k], pure(d.liquid[k]))
        vapour = State.tdx(eos, t, d.density_vapor[k], pure(d.vapor[k]))
        assert liquid.pressure == pytest.approx(p, rel=1e-9) and vapour.pressure == pytest.approx(p, rel=1e-9)
        (f_liquid, present), (f_vapour, _) = ln_f(liquid), ln_f(vapour)
        assert np.array_equal(present, vapour.composition > 0.0)
        assert np.max(np.abs(f_liquid - f_vapour)) < 1e-10, k
        assert vapour.mass_density < liquid.mass_density


@pytest.mark.parametrize("names, given, value", CASES + CPA_CASES, ids=ids(CASES + CPA_CASES))
def test_ends_are_pure_saturation_points_or_critical_points_of_the_given_value(names, given, value):
    eos, d = model(names), diagram(names, given, value)
    quantity = "temperature" if given == "temperature" else "pressure"
    subcritical = [x1 for x1 in (0.0, 1.0) if getattr(State.critical_point(eos, pure(x1)), quantity) > value]
    # from the second component where it has a saturation point, else from the first
    assert d.liquid[0] == subcritical[0]
    if len(subcritical) == 2:
        assert d.liquid[-1] == 1.0
    for k in {0, len(d.liquid) - 1}:
        x1 = d.liquid[k]
        if x1 in subcritical:
            assert d.vapor[k] == x1
            bubble = State.bubble_point(eos, pure(x1), **{given: value})
            assert (d.pressure[k] if given == "temperature" else d.temperature[k]) == pytest.approx(
                unknown(bubble.phases[0], given), rel=1e-9)
    # one critical point next to a component beyond its own; none or two between two below theirs
    assert len(d.critical_points) in ((1,) if len(subcritical) == 1 else (0, 2))
    critical_indices = [int(np.flatnonzero(d.liquid == c.composition[0])[0]) for c in d.critical_points]
    for critical, k in zip(d.critical_points, critical_indices):
        z1 = critical.composition[0]
        assert d.vapor[k] == z1
        reference = State.critical_point(eos, critical.composition)
        assert getattr(reference, quantity) == pytest.approx(value, rel=1e-9)
        assert critical.temperature == pytest.approx(reference.temperature, rel=1e-7)
        assert critical.pressure == pytest.approx(reference.pressure, rel=1e-7)
        assert d.temperature[k] == pytest.approx(reference.temperature, rel=1e-7)
        assert d.pressure[k] == pytest.approx(reference.pressure, rel=1e-7)
        # the traced curve runs into that critical point from both phases
        for j in (k - 1, k + 1):
            if 0 <= j < len(d.liquid) and j not in critical_indices:
                assert abs(d.liquid[j] - z1) < 0.01 and abs(d.vapor[j] - z1) < 0.01
                assert d.density_liquid[j] == pytest.approx(d.density_vapor[j], rel=0.3)
    if len(d.critical_points) == 2:
        # between them the mixtures' critical temperature (pressure) is below the given one
        middle = pure(0.5 * sum(c.composition[0] for c in d.critical_points))
        assert getattr(State.critical_point(eos, middle), quantity) < value


@pytest.mark.parametrize("names, given, value", CASES, ids=IDS)
def test_bubble_points_agree_with_thermopack(names, given, value):
    """thermopack's bubble pressure (temperature) of liquids along the diagram, where it converges (its
    iteration fails near the critical point); its vapour is converged more loosely (1e-5 in y at 400 K)."""
    pytest.importorskip("thermopack.cubic")
    d, peer = diagram(names, given, value), thermopack_cubic(names)
    count = len(d.liquid)
    compared = 0
    for k in sorted({count // 6, count // 3, count // 2, 2 * count // 3, 5 * count // 6}):
        liquid = pure(d.liquid[k])
        try:
            answer, y = (peer.bubble_pressure if given == "temperature" else peer.bubble_temperature)(value, liquid)
        except Exception:  # thermopack raises a bare Exception where its iteration fails
            continue
        if abs(y[0] - d.vapor[k]) > 1e-3:
            continue  # another bubble point of that liquid, where the liquid composition turns back
        ours = d.pressure[k] if given == "temperature" else d.temperature[k]
        assert ours == pytest.approx(answer, rel=1e-8)
        compared += 1
    assert compared >= 3


def test_the_liquid_composition_turns_back_next_to_a_critical_point():
    """Ethane + n-heptane at 4 MPa: liquids a little leaner in ethane than the critical feed boil twice on
    the diagram, first with an ethane-rich vapour, then next to the critical point; both are its points,
    the lower and the upper bubble temperature of that liquid."""
    eos, d = ozra_cubic(ETHANE_HEPTANE), diagram(ETHANE_HEPTANE, "pressure", 4e6)
    z1 = d.critical_points[0].composition[0]
    turn = int(np.argmin(d.liquid))
    assert d.liquid[turn] < z1 and turn < len(d.liquid) - 3
    k = (turn + len(d.liquid) - 1) // 2  # on the way back
    liquid = pure(d.liquid[k])
    upper = State.bubble_point(eos, liquid, pressure=4e6, branch="upper").phases[0]
    lower = State.bubble_point(eos, liquid, pressure=4e6, branch="lower").phases[0]
    assert d.temperature[k] == pytest.approx(upper.temperature, rel=1e-9)
    first = slice(0, turn + 1)  # the liquid leaner in ethane at each point
    t_first = np.interp(d.liquid[k], d.liquid[first][::-1], d.temperature[first][::-1])
    assert lower.temperature == pytest.approx(t_first, rel=1e-3) and lower.temperature < upper.temperature - 1.0


def test_an_azeotrope_is_crossed():
    """CO2 + ethane at 250 K (bundled kij 0.13): the vapour is richer in CO2 than the liquid on one side
    and poorer on the other; between them lies the pressure maximum, with liquid and vapour apart."""
    d = diagram(CO2_ETHANE, "temperature", 250.0)
    difference = d.vapor - d.liquid
    crossings = np.nonzero(np.diff(np.sign(difference[1:-1])))[0] + 1
    assert len(crossings) == 1 and not d.critical_points
    k = crossings[0]
    assert difference[k] * difference[k + 1] < 0.0
    assert int(np.argmax(d.pressure)) in (k, k + 1)
    assert d.density_liquid[k] > 5 * d.density_vapor[k]


@pytest.mark.parametrize("call, error, message", [
    (lambda eos: State.binary_diagram(eos), TypeError,
     "State.binary_diagram() takes exactly one of 'temperature' and 'pressure', got neither"),
    (lambda eos: State.binary_diagram(eos, temperature=300.0, pressure=1e6), TypeError, "not both"),
    (lambda eos: State.binary_diagram(eos, temperature=-1.0), ValueError, "must be positive"),
    (lambda eos: State.binary_diagram(None, temperature=300.0), TypeError, "eos"),
    (lambda eos: State.binary_diagram(ozra_cubic(("methane", "ethane", "propane")), temperature=200.0), ValueError,
     "two components, the equation of state has 3"),
    (lambda eos: State.binary_diagram(ozra_cubic(("methane",)), temperature=150.0), ValueError,
     "two components, the equation of state has 1"),
    (lambda eos: State.binary_diagram(eos, temperature=400.0), RuntimeError, "above both critical temperatures"),
    (lambda eos: State.binary_diagram(eos, pressure=9e6), RuntimeError, "above both critical pressures"),
])
def test_errors(call, error, message):
    with pytest.raises(error, match=re.escape(message)):
        call(ozra_cubic(CO2_PROPANE))


@pytest.mark.parametrize("names, given, value", [CASES[0], CASES[2], CASES[4]], ids=[IDS[0], IDS[2], IDS[4]])
def test_pickle_round_trip_repr_and_read_only_arrays(names, given, value):
    d = diagram(names, given, value)
    arrays = ("liquid", "vapor", "temperature", "pressure", "density_liquid", "density_vapor")
    for name in arrays:
        with pytest.raises(ValueError):
            getattr(d, name)[0] = 0.5
    loaded = pickle.loads(pickle.dumps(d))
    assert type(loaded) is type(d) and type(d).__name__ == "PhaseDiagram"
    for name in arrays:
        assert np.array_equal(getattr(loaded, name), getattr(d, name))
        assert not getattr(loaded, name).flags.writeable
    assert repr(loaded) == repr(d)
    head = f"T = {value:.3f} K" if given == "temperature" else f"P = {value:.6f} Pa"
    assert [str(c) for c in loaded.critical_points] == [str(c) for c in d.critical_points]
    ends = [f"{c.composition[0]:.6f}" for c in d.critical_points]
    tail = {0: "", 1: f", critical point at x = {''.join(ends)}", 2: f", critical points at x = {', '.join(ends)}"}
    assert repr(d) == f"PhaseDiagram({head}, {len(d.liquid)} points{tail[len(ends)]})"
    with pytest.raises(ValueError, match="damaged"):
        State._phase_diagram_from_pickle(1, ("temperature", value, [0.0], [0.0, 1.0], [1.0], [1.0], [1.0], [1.0], []))
