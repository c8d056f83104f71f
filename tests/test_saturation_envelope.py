"""Saturation points that the search from Wilson's estimate misses and the phase envelope finds, near the
cricondenbar and cricondentherm, with the envelope's own reason where there is none; pure components up
to their critical point; phases ordered lightest first by mass density."""

import math
import re

import numpy as np
import pytest

from flash_peers import CONDENSATE, CONDENSATE_Z, cubic_pure, ozra_cubic, thermopack_cubic
from test_phase_envelope import saturation_point
from ozra.cubic import CubicBinaryRecord, CubicParameters, CubicPureRecord
from ozra.eos import EquationOfState
from ozra.state import State

pytest.importorskip("thermopack.cubic")

CO2_PROPANE = ("carbon dioxide", "propane")
Z = np.array([0.3, 0.7])


def ln_f(state):
    return np.log(state.composition) + state.lnphi() + math.log(state.pressure)


def peer_answer(function, value):
    try:
        answer, w = function(value, Z)
        return answer, w
    except Exception:  # thermopack raises a bare Exception where its iteration fails
        return None, None


def check_equilibrium(result):
    light, heavy = result.phases
    assert light.mass_density < heavy.mass_density
    assert np.max(np.abs(ln_f(light) - ln_f(heavy))) < 1e-10


@pytest.mark.parametrize("kind, given, share", [
    ("bubble", "p", 0.965), ("bubble", "p", 0.99), ("bubble", "p", 0.999), ("bubble", "p", 0.9999),
    ("dew", "t", 0.99), ("dew", "t", 0.999), ("dew", "t", 0.9999),
])
def test_near_the_cricondenbar_and_cricondentherm_thermopack_answer_is_found(kind, given, share):
    """CO2 + propane (kij 0.1315): within 3.5 %, 1 %, 0.1 % and 0.01 % below the cricondenbar (bubble
    temperature at a given pressure) and the cricondentherm (dew pressure at a given temperature), where
    the search from Wilson's estimate runs off to absurd temperatures or pressures."""
    eos, peer = ozra_cubic(CO2_PROPANE), thermopack_cubic(CO2_PROPANE)
    envelope = State.phase_envelope(eos, Z)
    bubble = kind == "bubble"
    if given == "p":
        p = share * envelope.cricondenbar.pressure
        result = State.bubble_point(eos, Z, pressure=p)
        t_peer, w = peer_answer(peer.bubble_temperature, p)
        ours, theirs, p_peer = result.phases[0].temperature, t_peer, p
    else:
        t = share * envelope.cricondentherm.temperature
        result = State.dew_point(eos, Z, temperature=t)
        p_peer, w = peer_answer(peer.dew_pressure, t)
        ours, theirs, t_peer = result.phases[0].pressure, p_peer, t
    check_equilibrium(result)
    # thermopack's answer counts where it is a saturation point of this model: ozra's own Newton steps from
    # it stay there (at 0.99 of the cricondenbar its bubble temperature is 130 K, which is none)
    try:
        if theirs is None:
            raise RuntimeError("thermopack has no answer")
        refined = saturation_point(eos, Z, t_peer, p_peer, np.array(w), bubble, pressure_unknown=given == "t")
    except (AssertionError, np.linalg.LinAlgError, RuntimeError):
        refined = None
    valid = refined is not None and refined[0 if given == "p" else 1] == pytest.approx(theirs, rel=1e-6)
    if share == 0.965:
        assert valid  # the case of the report
    if valid:
        assert ours == pytest.approx(theirs, rel=1e-8)


def test_beyond_the_envelope_the_error_names_its_cricondentherm_and_cricondenbar():
    eos = ozra_cubic(CO2_PROPANE)
    envelope = State.phase_envelope(eos, Z)
    t_max, p_max = envelope.cricondentherm.temperature, envelope.cricondenbar.pressure
    with pytest.raises(RuntimeError, match=r"^dew_point: no dew point at T = 352 K: above the cricondentherm of this "
                                           r"composition \(T = ([0-9.]+) K") as error:
        State.dew_point(eos, Z, temperature=352.0)
    assert float(re.search(r"\(T = ([0-9.]+) K", str(error.value)).group(1)) == pytest.approx(t_max, rel=1e-12)
    with pytest.raises(RuntimeError, match=r"^bubble_point: no bubble point at P = 5800000 Pa: above the cricondenbar "
                                           r"of this composition \(P = ([0-9.]+) Pa") as error:
        State.bubble_point(eos, Z, pressure=5.8e6)
    assert float(re.search(r"\(P = ([0-9.]+) Pa", str(error.value)).group(1)) == pytest.approx(p_max, rel=1e-12)


@pytest.mark.parametrize("reduced", [0.9, 0.99, 0.999, 0.9995, 0.9999])
def test_pure_components_have_vapour_pressures_up_to_their_critical_point(reduced):
    eos, peer = ozra_cubic(("methane",)), thermopack_cubic(("methane",))
    t = reduced * cubic_pure()["methane"]["tc"]
    for saturation in (State.bubble_point, State.dew_point):
        result = saturation(eos, np.array([1.0]), temperature=t)
        check_equilibrium(result)
        assert result.phases[0].pressure == pytest.approx(peer.bubble_pressure(t, np.array([1.0]))[0], rel=1e-8)
    assert State.bubble_point(eos, np.array([1.0]), temperature=0.9995 * 190.56).phases[0].pressure == pytest.approx(
        4.585977e6, rel=1e-7)


def test_above_the_critical_temperature_a_pure_component_has_no_vapour_pressure():
    with pytest.raises(RuntimeError, match=r"no bubble point at T = 190.6 K: the incipient phase became the bulk"):
        State.bubble_point(ozra_cubic(("methane",)), np.array([1.0]), temperature=190.6)


def test_an_incipient_phase_denser_in_mol_but_lighter_in_mass_is_the_vapour():
    """Nitrogen + n-decane (kij 0.11) at 179.02 K: the incipient nitrogen-rich phase holds more mol/m3 than
    the liquid and is about half as heavy in kg/m3; it is a bubble point, listed first."""
    names = ["nitrogen", "n-decane"]
    eos = EquationOfState.cubic(CubicParameters.from_records(
        [CubicPureRecord.new(**cubic_pure()[n]) for n in names],
        [CubicBinaryRecord.new(id1=names[0], id2=names[1], kij={"a": 0.11, "b": 0.0})], cubic_model="pr78"))
    x = np.array([0.2, 0.8])
    result = State.bubble_point(eos, x, temperature=179.02)
    vapour, liquid = result.phases
    assert list(result.fractions) == [0.0, 1.0]
    np.testing.assert_array_equal(liquid.composition, x)
    assert vapour.density > liquid.density
    check_equilibrium(result)


@pytest.mark.parametrize("names, z, t", [
    (CO2_PROPANE, [0.7, 0.3], 316.1),  # between the critical point (316.03 K) and the cricondentherm (317.08 K)
    (CO2_PROPANE, [0.7, 0.3], 316.5),
    (CO2_PROPANE, [0.7, 0.3], 317.0),
    (tuple(CONDENSATE), CONDENSATE_Z, 350.0),  # critical point 309 K, cricondentherm 404 K
    (tuple(CONDENSATE), CONDENSATE_Z, 400.0),
])
def test_both_retrograde_dew_points_are_reachable(names, z, t):
    eos, z = ozra_cubic(names), np.array(z)
    lower, upper = (State.dew_point(eos, z, temperature=t, branch=branch) for branch in ("lower", "upper"))
    for result in (lower, upper):
        check_equilibrium(result)
    p_lower, p_upper = lower.phases[0].pressure, upper.phases[0].pressure
    assert p_lower < 0.99 * p_upper
    # the search from the estimate finds one of them
    p = State.dew_point(eos, z, temperature=t).phases[0].pressure
    assert min(abs(p / p_lower - 1.0), abs(p / p_upper - 1.0)) < 1e-10
    # between them the vapour splits, just outside it does not
    assert len(State.tp_flash(eos, t, math.sqrt(p_lower * p_upper), z).phases) == 2
    for outside in (0.999 * p_lower, 1.001 * p_upper):
        assert len(State.tp_flash(eos, t, outside, z).phases) == 1


def test_a_single_dew_point_is_both_branches():
    eos, z = ozra_cubic(CO2_PROPANE), np.array([0.7, 0.3])
    expected = State.dew_point(eos, z, temperature=300.0).phases[0].pressure
    for branch in ("lower", "upper"):
        assert State.dew_point(eos, z, temperature=300.0, branch=branch).phases[0].pressure == pytest.approx(
            expected, rel=1e-11)
    with pytest.raises(RuntimeError, match="^dew_point: no dew point at T = 330 K: above the cricondentherm"):
        State.dew_point(eos, z, temperature=330.0, branch="upper")
