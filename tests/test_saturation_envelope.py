"""Saturation points that the search from Wilson's estimate misses and the phase envelope finds, near the
cricondenbar and cricondentherm, with the envelope's own reason where there is none; pure components up
to their critical point; phases ordered lightest first by mass density."""

import math
import re

import numpy as np
import pytest

from flash_peers import cubic_pure, ozra_cubic, thermopack_cubic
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
        result = State.bubble_point(eos, Z, p=p)
        t_peer, w = peer_answer(peer.bubble_temperature, p)
        ours, theirs, p_peer = result.phases[0].temperature, t_peer, p
    else:
        t = share * envelope.cricondentherm.temperature
        result = State.dew_point(eos, Z, t=t)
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
        State.dew_point(eos, Z, t=352.0)
    assert float(re.search(r"\(T = ([0-9.]+) K", str(error.value)).group(1)) == pytest.approx(t_max, rel=1e-12)
    with pytest.raises(RuntimeError, match=r"^bubble_point: no bubble point at P = 5800000 Pa: above the cricondenbar "
                                           r"of this composition \(P = ([0-9.]+) Pa") as error:
        State.bubble_point(eos, Z, p=5.8e6)
    assert float(re.search(r"\(P = ([0-9.]+) Pa", str(error.value)).group(1)) == pytest.approx(p_max, rel=1e-12)


@pytest.mark.parametrize("reduced", [0.9, 0.99, 0.999, 0.9995, 0.9999])
def test_pure_components_have_vapour_pressures_up_to_their_critical_point(reduced):
    eos, peer = ozra_cubic(("methane",)), thermopack_cubic(("methane",))
    t = reduced * cubic_pure()["methane"]["tc"]
    for saturation in (State.bubble_point, State.dew_point):
        result = saturation(eos, np.array([1.0]), t=t)
        check_equilibrium(result)
        assert result.phases[0].pressure == pytest.approx(peer.bubble_pressure(t, np.array([1.0]))[0], rel=1e-8)
    assert State.bubble_point(eos, np.array([1.0]), t=0.9995 * 190.56).phases[0].pressure == pytest.approx(
        4.585977e6, rel=1e-7)


def test_above_the_critical_temperature_a_pure_component_has_no_vapour_pressure():
    with pytest.raises(RuntimeError, match=r"no bubble point at T = 190.6 K: the incipient phase became the bulk"):
        State.bubble_point(ozra_cubic(("methane",)), np.array([1.0]), t=190.6)


def test_an_incipient_phase_denser_in_mol_but_lighter_in_mass_is_the_vapour():
    """Nitrogen + n-decane (kij 0.11) at 179.02 K: the incipient nitrogen-rich phase holds more mol/m3 than
    the liquid and is about half as heavy in kg/m3; it is a bubble point, listed first."""
    names = ["nitrogen", "n-decane"]
    eos = EquationOfState.cubic(CubicParameters.from_records(
        [CubicPureRecord.new(**cubic_pure()[n]) for n in names],
        [CubicBinaryRecord.new(id1=names[0], id2=names[1], kij={"a": 0.11, "b": 0.0})], cubic_model="pr78"))
    x = np.array([0.2, 0.8])
    result = State.bubble_point(eos, x, t=179.02)
    vapour, liquid = result.phases
    assert list(result.fractions) == [0.0, 1.0]
    np.testing.assert_array_equal(liquid.composition, x)
    assert vapour.density > liquid.density
    check_equilibrium(result)
