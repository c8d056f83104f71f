"""Mixture critical points: State.critical_point against thermopack's `critical` on identical parameters
(tests/flash_peers.py), against an independent mpmath evaluation of both criteria of Heidemann & Khalil
(1980), and against the critical constants that define a pure component's cubic parameters."""

import json

import mpmath as mp
import numpy as np
import pytest

from flash_peers import BINARY, CONDENSATE, CONDENSATE_Z, PARAMETERS, cpa_water_methane, ozra_cubic, thermopack_cubic
from mp_reference import cpa_alphar
from ozra.cpa import CPABinaryRecord, CPAParameters, CPAPureRecord
from ozra.eos import EquationOfState
from ozra.state import State

CO2_PROPANE = ("carbon dioxide", "propane")

# (system, feed) where thermopack's `critical` converges. Its default tolerance is 1e-7 and its
# pressures stray by up to 2e-7 from the exact point (pure methane: Pc off by 1.9e-7 relative, where
# ozra returns the record's Pc to rounding); temperatures agree to 1e-7.
PEER_CASES = [
    (tuple(BINARY), [0.5, 0.5]),
    (tuple(BINARY), [0.7, 0.3]),
    (CO2_PROPANE, [0.3, 0.7]),
    (CO2_PROPANE, [0.7, 0.3]),
    ("cpa water + methane", [0.9, 0.1]),
    (("methane", "carbon dioxide"), [0.5, 0.5]),  # the cubic form stalls at its rounding, 1e-9, here
    (("methane", "carbon dioxide"), [0.9, 0.1]),
    (("methane", "carbon dioxide"), [0.05, 0.95]),
]


def models(system):
    if system == "cpa water + methane":
        return cpa_water_methane()
    return ozra_cubic(system), thermopack_cubic(system)


@pytest.mark.parametrize("system, feed", PEER_CASES)
def test_critical_points_agree_with_thermopack(system, feed):
    ours, peer = models(system)
    z = np.array(feed)
    state = State.critical_point(ours, z)
    t, v, p = peer.critical(z)
    assert state.temperature == pytest.approx(t, rel=1e-7)
    assert state.pressure == pytest.approx(p, rel=2e-7)
    assert 1.0 / state.density == pytest.approx(v, rel=1e-6)  # the volume, where C is flat, is looser still
    np.testing.assert_array_equal(state.composition, z / z.sum())


def test_pure_components_give_their_own_critical_constants():
    records = {r["name"]: r for r in json.loads((PARAMETERS / "cubic" / "pure.json").read_text())}
    for name in ("methane", "propane", "n-decane", "carbon dioxide"):
        state = State.critical_point(ozra_cubic((name,)), np.array([1.0]))
        assert state.temperature == pytest.approx(records[name]["tc"], rel=1e-12), name
        assert state.pressure == pytest.approx(records[name]["pc"], rel=1e-10), name


def test_a_multicomponent_critical_point_is_a_critical_point_of_the_condensate():
    """Ten components: the point is found from the default start and thermopack's default run fails
    there, so the check is the mixture's own: pressure of the state and the temperature guess do not
    move it."""
    eos = ozra_cubic(tuple(CONDENSATE))
    state = State.critical_point(eos, CONDENSATE_Z)
    again = State.critical_point(eos, CONDENSATE_Z, temperature_guess=0.8 * state.temperature)
    assert again.temperature == pytest.approx(state.temperature, rel=1e-10)
    assert again.density == pytest.approx(state.density, rel=1e-9)


# Two non-associating components (Soave alpha) and water + methane with association: both criteria
# evaluated independently in mpmath at 30 digits at ozra's critical point.
METHANE = dict(name="methane", molar_weight=16.04, tc=190.56, a0=0.2320, b=2.91e-5, c1=0.4470)
HEXANE = dict(name="hexane", molar_weight=86.18, tc=507.6, a0=2.5510, b=1.0887e-4, c1=0.8880)
WATER = dict(name="water", molar_weight=18.01528, tc=647.3, a0=0.12277, b=1.4515e-5, c1=0.67359, epsilon=16655.0,
             kappa=0.0692, na=2, nb=2)
MP_CASES = [([METHANE, HEXANE], 0.02, [0.6, 0.4]), ([WATER, METHANE], 0.05, [0.9, 0.1])]


def mp_criteria(comps, kij, t, v, z):
    """(smallest eigenvalue of B, cubic form along its eigenvector) of A/RT of the feed z in volume v."""
    with mp.workdps(30):
        t, v = mp.mpf(t), mp.mpf(v)
        z = [mp.mpf(value) for value in z]
        k = [[0, kij], [kij, 0]]

        def a(n):
            total = mp.fsum(n)
            ideal = mp.fsum(ni * (mp.log(ni / v) - 1) for ni in n)
            return total * cpa_alphar(comps, k, "kg", t, total / v, [ni / total for ni in n]) + ideal

        def second(i, j):
            def along(si, sj):
                n = list(z)
                n[i] += si
                n[j] += sj
                return a(n)
            return mp.diff(along, (0, 0), (2, 0) if i == j else (1, 1))

        b = mp.matrix(2, 2)
        for i in range(2):
            for j in range(2):
                b[i, j] = mp.sqrt(z[i] * z[j]) * second(i, j)
        values, vectors = mp.eigsy(b)
        smallest = 0 if values[0] < values[1] else 1
        dn = [mp.sqrt(z[i]) * vectors[i, smallest] for i in range(2)]
        cubic = mp.diff(lambda s: a([z[i] + s * dn[i] for i in range(2)]), 0, 3)
        return float(values[smallest]), float(cubic)


@pytest.mark.parametrize("comps, kij, feed", MP_CASES)
def test_both_criteria_hold_in_an_independent_evaluation(comps, kij, feed):
    eos = EquationOfState.cpa(CPAParameters.from_records(
        [CPAPureRecord.new(**c) for c in comps],
        [CPABinaryRecord.new(id1=comps[0]["name"], id2=comps[1]["name"], kij={"a": kij, "b": 0.0})],
        rdf_model="kg", cubic_model="srk"))
    state = State.critical_point(eos, np.array(feed))
    eigenvalue, cubic = mp_criteria(comps, kij, state.temperature, 1.0 / state.density, feed)
    assert abs(eigenvalue) < 1e-8
    assert abs(cubic) < 1e-8


@pytest.mark.parametrize("feed", [[0.5, 0.5], [0.1, 0.9]])
def test_no_critical_point_says_where_the_search_went(feed):
    ours, _ = cpa_water_methane()
    with pytest.raises(RuntimeError, match=r"^critical_point: .*the search went to T = .* K, rho = .* mol/m3"):
        State.critical_point(ours, np.array(feed))


def test_arguments_are_checked():
    eos = ozra_cubic(CO2_PROPANE)
    with pytest.raises(ValueError, match="composition has 3"):
        State.critical_point(eos, np.array([0.2, 0.3, 0.5]))
    with pytest.raises(ValueError, match="temperature_guess"):
        State.critical_point(eos, np.array([0.5, 0.5]), temperature_guess=-1.0)
    with pytest.raises(TypeError):
        State.critical_point(eos, np.array([0.5, 0.5]), t=300.0)
