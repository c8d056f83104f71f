"""Isothermal flash: State.tp_flash and PhaseEquilibrium.

Two-phase results are compared with thermopack's and thermo's flashes on identical parameters
(tests/flash_peers.py says how each peer is set up); the peers' splits are first refined to their own
models' fugacity equality, since they stop at a looser tolerance than ours. Where a peer finds another
number of phases, ozra's answer must have the lower Gibbs energy in ozra's model and pass the
stability search from every nearly pure component and every phase found.
"""

import math
import re

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import ozra
from flash_peers import (BINARY, CONDENSATE, CONDENSATE_Z, cpa_water_methane, gibbs, most_negative_tpd,
                         ozra_cubic, refine, split_gibbs, stability_guesses, thermo_cubic, thermo_lnphi, thermo_split,
                         thermopack_cubic, thermopack_lnphi, thermopack_split)
from ozra.cpa import CPAParameters
from ozra.state import State

T, P = 300.0, 5e6
Z = np.array([0.5, 0.5])


def binary():
    return ozra_cubic(tuple(BINARY))


def fugacity_mismatch(result):
    """max over components and phases of |ln f_i(phase k) - ln f_i(phase 0)|, from the states:
    ln f_i = ln x_i + ln phi_i + ln p, each state at its own (model) pressure."""
    ln_f = []
    for state in result.phases:
        x = state.composition
        present = x > 0.0
        ln_f.append(np.where(present, np.log(np.where(present, x, 1.0)) + state.lnphi() + math.log(state.pressure), 0.0))
    return max((np.max(np.abs(f - ln_f[0])) for f in ln_f[1:]), default=0.0)


def mass_balance_error(result, z):
    total = sum(f * s.composition for f, s in zip(result.fractions, result.phases))
    return np.max(np.abs(total - z / z.sum()))


# ---------------------------------------------------------------------------------------------
# The result


def test_a_two_phase_result_and_its_text():
    result = State.tp_flash(binary(), T, P, Z)
    vapour, liquid = result.phases
    assert vapour.density < liquid.density
    assert result.fractions.dtype == np.float64 and result.fractions.shape == (2,)
    assert math.fsum(result.fractions) == pytest.approx(1.0, abs=1e-15)
    assert vapour.composition[0] > 0.98 and liquid.composition[0] < 0.3  # a methane-rich vapour over hexane
    for state in result.phases:
        assert state.temperature == T
        assert state.pressure == pytest.approx(P, rel=1e-7)  # the model pressure at the solved density
    assert fugacity_mismatch(result) < 1e-10
    assert mass_balance_error(result, Z) < 1e-12
    text = repr(result)
    assert str(result) == text
    lines = text.splitlines()
    assert lines[0] == "PhaseEquilibrium(t = 300.000 K, p = 5000000.000000 Pa)"
    for k, (line, state) in enumerate(zip(lines[1:], result.phases)):
        match = re.fullmatch(r"  phase (\d): fraction (\S+), ρ = (\S+) mol/m³, x = \[(\S+), (\S+)\]", line)
        assert match and int(match[1]) == k
        assert float(match[2]) == pytest.approx(result.fractions[k], abs=5e-7)
        assert float(match[3]) == pytest.approx(state.density, abs=5e-7)
        assert [float(match[4]), float(match[5])] == pytest.approx(state.composition, abs=5e-7)
    assert len(lines) == 3


def test_a_stable_feed_is_one_phase_at_its_stable_root():
    z = np.array([0.1, 0.9])  # a hexane-rich liquid below its bubble point
    result = State.tp_flash(binary(), T, P, z)
    (state,) = result.phases
    assert list(result.fractions) == [1.0]
    # the root State.tpx finds, polished by a Newton step
    assert state.density == pytest.approx(State.tpx(binary(), T, P, z).density, rel=1e-12)
    assert list(state.composition) == list(z)


def test_a_pure_component_is_one_phase(water_eos):
    for t, phase in [(300.0, "liquid"), (500.0, "vapor")]:
        (state,) = State.tp_flash(water_eos, t, 1e5, np.array([1.0])).phases
        assert state.density == pytest.approx(State.tpx(water_eos, t, 1e5, np.array([1.0]), phase).density, rel=1e-12)


def test_the_feed_is_normalised_and_absent_components_stay_absent():
    reference = State.tp_flash(binary(), T, P, Z)
    doubled = State.tp_flash(binary(), T, P, 2.0 * Z)
    np.testing.assert_allclose(doubled.fractions, reference.fractions, rtol=0, atol=1e-14)
    ternary = ozra_cubic(("methane", "n-hexane", "ethane"))
    result = State.tp_flash(ternary, T, P, np.array([0.5, 0.5, 0.0]))
    for state, expected in zip(result.phases, reference.phases):
        assert state.composition[2] == 0.0
        np.testing.assert_allclose(state.composition[:2], expected.composition, rtol=0, atol=1e-10)
    np.testing.assert_allclose(result.fractions, reference.fractions, rtol=0, atol=1e-10)


def test_phase_equilibrium_belongs_to_no_module_and_has_no_constructor():
    result = State.tp_flash(binary(), T, P, Z)
    cls = type(result)
    assert cls.__name__ == "PhaseEquilibrium" and cls.__module__ == "ozra"
    for name in ozra.__all__:
        assert not hasattr(getattr(ozra, name), "PhaseEquilibrium")
    with pytest.raises(TypeError, match="^No constructor defined for PhaseEquilibrium$"):
        cls()
    # read-only, and every read is a new object sharing the phase's state
    with pytest.raises(AttributeError):
        result.fractions = np.array([1.0])
    first, second = result.phases, result.phases
    assert first is not second and first[0] is not second[0] and first[0].density == second[0].density
    result.fractions[0] = -1.0
    assert result.fractions[0] > 0.0


@pytest.mark.parametrize(
    "arguments, error, message",
    [
        ((-1.0, P, Z), ValueError, "argument 'temperature': the temperature must be positive and finite, not -1"),
        ((T, 0.0, Z), ValueError, "argument 'pressure': the pressure must be positive and finite, not 0"),
        ((T, math.inf, Z), ValueError, "argument 'pressure': the pressure must be positive and finite, not inf"),
        ((T, P, np.array([0.5, -0.5])), ValueError, "argument 'z': mole fractions must be finite and not negative, not -0.5"),
        ((T, P, np.array([0.0, 0.0])), ValueError, "argument 'z': the mole fractions sum to zero"),
        ((T, P, np.array([1.0])), ValueError, "argument 'z': composition has 1 mole fractions but the equation of state has 2 components"),
        ((T, P, [0.5, 0.5]), TypeError, "argument 'z': 'list' object cannot be converted to 'PyArray<T, D>'"),
        (("hot", P, Z), TypeError, "argument 'temperature': "),
    ],
)
def test_invalid_arguments(arguments, error, message):
    with pytest.raises(error) as excinfo:
        State.tp_flash(binary(), *arguments)
    assert str(excinfo.value).startswith(message)


def test_arguments_by_keyword_and_a_wrong_equation_of_state():
    by_keyword = State.tp_flash(eos=binary(), temperature=T, pressure=P, z=Z)
    assert list(by_keyword.fractions) == list(State.tp_flash(binary(), T, P, Z).fractions)
    with pytest.raises(TypeError, match="argument 'eos': 'str' object cannot be converted to 'EquationOfState'"):
        State.tp_flash("eos", T, P, Z)


# ---------------------------------------------------------------------------------------------
# Against the peers, on (T, P) grids


def check_against(eos, peer_split, peer_lnphi, z, temperatures, pressures):
    """Every point returns; where the peer finds two phases too, its refined split agrees to 1e-8;
    where it finds another number of phases, ozra's answer is lower in G and stable. Returns the points
    of disagreement."""
    disagreements = []
    for t in temperatures:
        for p in pressures:
            result = State.tp_flash(eos, t, p, z)
            split = peer_split(t, p, z)
            if (split is not None) == (len(result.phases) == 2):
                if split is not None:
                    beta, x, y = refine(split, z, *peer_lnphi(t, p))
                    vapour, liquid = result.phases
                    assert result.fractions[0] == pytest.approx(beta, abs=1e-8), (t, p)
                    np.testing.assert_allclose(vapour.composition, y, rtol=0, atol=1e-8, err_msg=str((t, p)))
                    np.testing.assert_allclose(liquid.composition, x, rtol=0, atol=1e-8, err_msg=str((t, p)))
                continue
            disagreements.append((t, p))
            ours = gibbs(result.phases, result.fractions)
            theirs = gibbs([State.tpx(eos, t, p, z)], [1.0]) if split is None else split_gibbs(eos, t, p, *split)
            assert ours < theirs + 1e-12, (t, p)
            guesses = stability_guesses(len(z), result.phases)
            for state in result.phases:
                assert most_negative_tpd(state, result.phases, guesses) > -1e-9, (t, p)
    return disagreements


@pytest.fixture(scope="module")
def cubic_peers():
    thermopack = pytest.importorskip("thermopack.cubic")
    del thermopack
    pytest.importorskip("thermo")
    return {"binary": (thermopack_cubic(tuple(BINARY)), thermo_cubic(tuple(BINARY))),
            "condensate": (thermopack_cubic(tuple(CONDENSATE)), thermo_cubic(tuple(CONDENSATE)))}


GRIDS = {
    # methane + n-hexane, equimolar: from the two-phase region through the critical region of the
    # mixture to the one-phase gas and liquid
    "binary": (BINARY, Z, np.linspace(250.0, 500.0, 6), np.linspace(1e5, 2e7, 6)),
    # the condensate from low pressure through its retrograde region
    "condensate": (CONDENSATE, CONDENSATE_Z, np.linspace(200.0, 400.0, 5), np.linspace(1e6, 2.5e7, 5)),
}


@pytest.mark.parametrize("system", GRIDS)
def test_agrees_with_thermopack(cubic_peers, system):
    names, z, temperatures, pressures = GRIDS[system]
    peer = cubic_peers[system][0]
    check_against(ozra_cubic(tuple(names)), lambda t, p, z: thermopack_split(peer, t, p, z),
                  lambda t, p: thermopack_lnphi(peer, t, p), z, temperatures, pressures)


@pytest.mark.parametrize("system", GRIDS)
def test_agrees_with_thermo(cubic_peers, system):
    names, z, temperatures, pressures = GRIDS[system]
    peer = cubic_peers[system][1]
    disagreements = check_against(ozra_cubic(tuple(names)), lambda t, p, z: thermo_split(peer, t, p, z),
                                  lambda t, p: thermo_lnphi(peer, t, p), z, temperatures, pressures)
    if system == "condensate":
        # thermo's flash misses the retrograde liquid where it is scarce; ozra's two phases lie lower
        assert disagreements == [(250.0, 1.3e7), (300.0, 1.3e7)]


def test_cpa_water_methane_agrees_with_thermopack():
    pytest.importorskip("thermopack.cpa")
    eos, peer = cpa_water_methane()
    check_against(eos, lambda t, p, z: thermopack_split(peer, t, p, z), lambda t, p: thermopack_lnphi(peer, t, p),
                  np.array([0.5, 0.5]), np.linspace(280.0, 600.0, 6), np.linspace(1e5, 3e7, 6))


# ---------------------------------------------------------------------------------------------
# Three phases: water + n-hexane + methane


def water_hexane_methane(model):
    if model == "cubic":
        return ozra_cubic(("water", "n-hexane", "methane"))
    from flash_peers import PARAMETERS

    cpa = PARAMETERS / "cpa"
    return ozra.eos.EquationOfState.cpa(CPAParameters.from_json(
        ["water", "n-hexane", "methane"], str(cpa / "pure.json"), str(cpa / "binary.json"), cubic_model="srk",
        rdf_model="kg"))


def two_phase_splits(eos, t, p, z, phases):
    """Two-phase splits of the feed converged (in ozra's model, each phase on its stable root) from each
    pair of the given phases: the local two-phase solutions near the three-phase result."""
    def lnphi(x):
        return State.tpx(eos, t, p, x).lnphi()

    splits = []
    for a in range(len(phases)):
        for b in range(a + 1, len(phases)):
            x, y = phases[b].composition, phases[a].composition
            k = y / x
            if not (np.any(k > 1.0) and np.any(k < 1.0)):
                continue
            try:
                splits.append(refine((0.5, x, y), z, lnphi, lnphi, tolerance=1e-10, iterations=2000))
            except (AssertionError, ValueError, RuntimeError):
                continue  # the pair leads to no split of this feed
    return splits


@pytest.mark.parametrize("model", ["cubic", "cpa"])
@pytest.mark.parametrize("t, p, z", [(300.0, 1e5, [0.4, 0.4, 0.2]), (350.0, 5e6, [0.4, 0.3, 0.3])])
def test_three_phases(model, t, p, z):
    eos, z = water_hexane_methane(model), np.array(z)
    result = State.tp_flash(eos, t, p, z)
    assert len(result.phases) == 3
    vapour, oil, water = result.phases
    assert vapour.composition[2] > 0.7 and oil.composition[1] > 0.7 and water.composition[0] > 0.999
    assert np.all(result.fractions > 0.0) and math.fsum(result.fractions) == pytest.approx(1.0, abs=1e-15)
    assert fugacity_mismatch(result) < 1e-10
    assert mass_balance_error(result, z) < 1e-12
    guesses = stability_guesses(3, result.phases)
    for state in result.phases:
        assert most_negative_tpd(state, result.phases, guesses) > -1e-9
    g = gibbs(result.phases, result.fractions)
    splits = two_phase_splits(eos, t, p, z, result.phases)
    assert splits
    for beta, x, y in splits:
        assert g < split_gibbs(eos, t, p, beta, x, y) - 1e-6


@pytest.mark.parametrize("model", ["cubic", "cpa"])
def test_water_and_hexane_split_into_two_liquids(model):
    eos = water_hexane_methane(model)
    result = State.tp_flash(eos, 300.0, 1e5, np.array([0.5, 0.5, 0.0]))
    oil, water = result.phases
    assert oil.composition[1] > 0.98 and water.composition[0] > 0.999
    assert oil.density > 5000.0  # both liquids
    assert fugacity_mismatch(result) < 1e-10


# ---------------------------------------------------------------------------------------------
# Any feed of the ternary: the answer is an equilibrium that passes the stability search


@pytest.mark.parametrize("system", ["methane + ethane + n-hexane", "water + n-hexane + methane (CPA)"])
@settings(max_examples=20, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(t=st.floats(250.0, 450.0), p=st.floats(1e5, 2e7),
       z=st.lists(st.floats(0.02, 1.0), min_size=3, max_size=3))
def test_every_result_is_a_stable_equilibrium(system, t, p, z):
    eos = ozra_cubic(("methane", "ethane", "n-hexane")) if system.startswith("methane") else water_hexane_methane("cpa")
    z = np.array(z)
    result = State.tp_flash(eos, t, p, z)
    assert fugacity_mismatch(result) < 1e-10
    assert mass_balance_error(result, z) < 1e-12
    assert np.all(result.fractions > 0.0)
    densities = [s.density for s in result.phases]
    assert densities == sorted(densities)
    guesses = stability_guesses(3, result.phases)
    assert most_negative_tpd(result.phases[0], result.phases, guesses) > -1e-9
