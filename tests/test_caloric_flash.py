"""Flashes at given pressure and enthalpy or entropy: round trips through tp_flash on grids of one, two
and three phases, a pure component inside its two-phase region, and the errors."""

import math
import warnings

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from flash_peers import BINARY, CONDENSATE, CONDENSATE_Z, PARAMETERS, ozra_cubic
from ozra.cpa import CPAParameters
from ozra.cubic import CubicParameters, CubicPureRecord
from ozra.eos import EquationOfState
from ozra.state import State


def water_hexane_methane():
    cpa = PARAMETERS / "cpa"
    return EquationOfState.cpa(CPAParameters.from_json(
        ["water", "n-hexane", "methane"], str(cpa / "pure.json"), str(cpa / "binary.json"), cubic_model="srk",
        rdf_model="kg"))


# (T, P) grids through one-, two- and three-phase regions of each system
SYSTEMS = {
    "methane + n-hexane": (lambda: ozra_cubic(tuple(BINARY)), [0.5, 0.5],
                           [(220.0, 1e5), (300.0, 5e6), (400.0, 5e6), (450.0, 2e7), (500.0, 1e6), (350.0, 1.2e7)]),
    "condensate": (lambda: ozra_cubic(tuple(CONDENSATE)), CONDENSATE_Z,
                   [(250.0, 1e7), (300.0, 5e6), (350.0, 1e6), (300.0, 3e7), (420.0, 5e6), (260.0, 2e6)]),
    "water + n-hexane + methane (cpa)": (water_hexane_methane, [0.4, 0.3, 0.3],
                                         [(300.0, 1e5), (350.0, 5e6), (420.0, 1e5), (500.0, 1e5), (280.0, 2e7)]),
}


@pytest.fixture(scope="module", params=sorted(SYSTEMS))
def system(request):
    make, z, points = SYSTEMS[request.param]
    return make(), np.array(z), points


def same_equilibrium(result, expected, t):
    assert result.phases[0].temperature == pytest.approx(t, rel=1e-9)
    assert len(result.phases) == len(expected.phases)
    np.testing.assert_allclose(result.fractions, expected.fractions, rtol=0, atol=1e-9)
    for ours, theirs in zip(result.phases, expected.phases):
        np.testing.assert_allclose(ours.composition, theirs.composition, rtol=0, atol=1e-9)


@pytest.mark.parametrize("kind", ["ph", "ps"])
def test_round_trips_through_tp_flash(system, kind):
    eos, z, points = system
    counts = set()
    for t, p in points:
        expected = State.tp_flash(eos, t, p, z)
        counts.add(len(expected.phases))
        if kind == "ph":
            result = State.ph_flash(eos, p, expected.enthalpy(), z)
        else:
            result = State.ps_flash(eos, p, expected.entropy(), z)
        same_equilibrium(result, expected, t)
        # from a guess on the other side of the answer, too
        guess = 0.6 * t if t > 300.0 else 1.6 * t
        again = (State.ph_flash(eos, p, expected.enthalpy(), z, temperature_guess=guess) if kind == "ph"
                 else State.ps_flash(eos, p, expected.entropy(), z, temperature_guess=guess))
        same_equilibrium(again, expected, t)
    assert len(counts) >= 2  # the grid crosses a phase boundary


RANDOM_SYSTEMS = {  # (names, feed, temperatures, log10 of the pressures): around each two-phase region
    "methane + n-hexane": (tuple(BINARY), [0.5, 0.5], (250.0, 520.0), (5.5, 7.4)),
    "carbon dioxide + propane, near critical": (("carbon dioxide", "propane"), [0.7, 0.3], (300.0, 330.0), (6.5, 6.9)),
    "propane": (("propane",), [1.0], (200.0, 380.0), (4.5, 6.7)),
}


@settings(max_examples=60, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(system=st.sampled_from(sorted(RANDOM_SYSTEMS)), u=st.floats(0.0, 1.0), v=st.floats(0.0, 1.0),
       kind=st.sampled_from(["ph", "ps", "uv"]), guess=st.one_of(st.none(), st.floats(0.7, 1.4)))
def test_round_trips_from_random_states(system, u, v, kind, guess):
    """Near critical points, across bubble and dew lines and at a single component's saturation."""
    names, z, (t_low, t_high), (p_low, p_high) = RANDOM_SYSTEMS[system]
    eos, z = ozra_cubic(names), np.array(z)
    t, p = t_low + u * (t_high - t_low), 10.0 ** (p_low + v * (p_high - p_low))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", UserWarning)  # the bundled Cp's range ends
        expected = State.tp_flash(eos, t, p, z)
        start = None if guess is None else guess * t
        if kind == "ph":
            result = State.ph_flash(eos, p, expected.enthalpy(), z, temperature_guess=start)
        elif kind == "ps":
            result = State.ps_flash(eos, p, expected.entropy(), z, temperature_guess=start)
        else:
            result = State.uv_flash(eos, expected.internal_energy(), expected.volume(), z, temperature_guess=start)
    assert result.phases[0].temperature == pytest.approx(t, rel=2e-9)
    assert result.phases[0].pressure == pytest.approx(p, rel=2e-9)
    if len(names) > 1:  # a single component at its saturation point: any split of the phases
        assert len(result.phases) == len(expected.phases)


@pytest.mark.parametrize("share", [0.0, 0.3, 0.999])
def test_a_pure_component_inside_its_two_phase_region(share):
    eos, z, p = ozra_cubic(("propane",)), np.array([1.0]), 1e6
    saturation = State.bubble_point(eos, z, pressure=p).phases[0].temperature
    liquid, vapour = (State.tpx(eos, saturation, p, z, phase) for phase in ("liquid", "vapor"))
    h = share * vapour.enthalpy() + (1.0 - share) * liquid.enthalpy()
    s = share * vapour.entropy() + (1.0 - share) * liquid.entropy()
    for result in (State.ph_flash(eos, p, h, z), State.ps_flash(eos, p, s, z)):
        assert result.phases[0].temperature == pytest.approx(saturation, rel=1e-9)
        if share == 0.0:  # the bubble point itself: the liquid, with or without a vapour of no amount
            assert result.fractions[-1] == pytest.approx(1.0, abs=1e-9)
            continue
        assert len(result.phases) == 2
        assert result.fractions[0] == pytest.approx(share, abs=1e-9)  # the vapour, lightest first
        assert result.enthalpy() == pytest.approx(h, rel=1e-10)


def test_the_temperature_found_has_the_enthalpy_asked_in_the_two_phase_region():
    eos, z = ozra_cubic(tuple(CONDENSATE)), CONDENSATE_Z
    p = 5e6
    h = State.tp_flash(eos, 290.0, p, z).enthalpy()
    for target in np.linspace(h - 3000.0, h + 5000.0, 7):
        result = State.ph_flash(eos, p, target, z)
        assert result.enthalpy() == pytest.approx(target, rel=1e-10)
        again = State.tp_flash(eos, result.phases[0].temperature, p, z)
        assert len(again.phases) == len(result.phases)


def test_specifications_beyond_the_search_name_the_bound():
    eos, z = ozra_cubic(tuple(BINARY)), np.array([0.5, 0.5])
    with pytest.warns(UserWarning, match="outside the range of the ideal-gas data"):
        cold = State.tp_flash(eos, 12.0, 1e5, z).enthalpy()
    with pytest.raises(RuntimeError, match=r"^ph_flash: the enthalpy lies below that of the equilibrium at the lowest "
                                           r"temperature searched, T = 10 K$"):
        State.ph_flash(eos, 1e5, cold - 1e5, z)
    with pytest.raises(RuntimeError, match=r"^ps_flash: the entropy lies above that of the equilibrium at the "
                                           r"highest temperature searched, T = 5000 K$"):
        State.ps_flash(eos, 1e5, 1e7, z)


def test_arguments_are_checked():
    eos, z = ozra_cubic(tuple(BINARY)), np.array([0.5, 0.5])
    with pytest.raises(ValueError, match="argument 'pressure': the pressure must be positive and finite"):
        State.ph_flash(eos, -1.0, 0.0, z)
    with pytest.raises(ValueError, match="argument 'enthalpy': the enthalpy must be finite, not nan"):
        State.ph_flash(eos, 1e5, math.nan, z)
    with pytest.raises(ValueError, match="argument 'z': composition has 3 mole fractions"):
        State.ps_flash(eos, 1e5, 0.0, np.array([0.2, 0.3, 0.5]))
    with pytest.raises(ValueError, match="argument 'temperature_guess': the temperature must be positive"):
        State.ph_flash(eos, 1e5, 0.0, z, temperature_guess=0.0)
    bare = EquationOfState.cubic(CubicParameters.from_records(
        [CubicPureRecord.new(name="methane", molar_weight=16.04, tc=190.56, pc=4599000.0, w=0.011)],
        cubic_model="pr78"))
    with pytest.raises(ValueError, match=r"^State\.ph_flash: no ideal-gas heat capacity for `methane`"):
        State.ph_flash(bare, 1e5, 0.0, np.array([1.0]))
    by_keyword = State.ph_flash(eos=eos, pressure=5e6, enthalpy=State.tp_flash(eos, 300.0, 5e6, z).enthalpy(), z=z)
    assert by_keyword.phases[0].temperature == pytest.approx(300.0, rel=1e-9)


def test_uv_round_trips_through_tp_flash(system):
    eos, z, points = system
    for t, p in points[:4]:
        expected = State.tp_flash(eos, t, p, z)
        result = State.uv_flash(eos, expected.internal_energy(), expected.volume(), z)
        same_equilibrium(result, expected, t)
        assert result.phases[0].pressure == pytest.approx(p, rel=1e-9)


def test_uv_through_three_phases_to_two():
    """The pressure search at 450 K meets three phases; the confirming flash starts its split from all three
    (from the two lightest, the three-phase split of water, n-hexane and methane did not converge)."""
    eos = water_hexane_methane()
    z, t, p = np.array([0.47827581, 0.2652068, 0.25651738]), 494.98916254625505, 25834727.6083028
    expected = State.tp_flash(eos, t, p, z)
    result = State.uv_flash(eos, expected.internal_energy(), expected.volume(), z)
    same_equilibrium(result, expected, t)
    assert result.phases[0].pressure == pytest.approx(p, rel=1e-9)


def test_uv_of_a_pure_component_inside_its_two_phase_region():
    eos, z, t = ozra_cubic(("propane",)), np.array([1.0]), 300.0
    saturation = State.bubble_point(eos, z, temperature=t).phases[0].pressure
    liquid, vapour = (State.tpx(eos, t, saturation, z, phase) for phase in ("liquid", "vapor"))
    u = 0.3 * vapour.internal_energy() + 0.7 * liquid.internal_energy()
    v = 0.3 / vapour.density + 0.7 / liquid.density
    result = State.uv_flash(eos, u, v, z)
    assert result.phases[0].temperature == pytest.approx(t, rel=1e-9)
    assert result.phases[0].pressure == pytest.approx(saturation, rel=1e-8)
    assert result.fractions[0] == pytest.approx(0.3, abs=1e-8)
    assert result.volume() == pytest.approx(v, rel=1e-10)


def test_uv_arguments_are_checked():
    eos, z = ozra_cubic(tuple(BINARY)), np.array([0.5, 0.5])
    with pytest.raises(ValueError, match="argument 'volume': the volume must be positive and finite"):
        State.uv_flash(eos, 0.0, -1.0, z)
    with pytest.raises(ValueError, match="argument 'internal_energy': the internal energy must be finite, not inf"):
        State.uv_flash(eos, math.inf, 1e-3, z)
    with pytest.raises(ValueError, match="argument 'pressure_guess': the pressure must be positive"):
        State.uv_flash(eos, 0.0, 1e-3, z, pressure_guess=-1.0)
    with pytest.raises(RuntimeError, match=r"^uv_flash: the internal energy lies above that of the equilibrium at the "
                                           r"highest temperature searched, T = 5000 K$"):
        State.uv_flash(eos, 1e12, 1e-2, z)


# thermopack's PH and PS flashes on identical CPA models, with the same constant ideal-gas Cp and
# enthalpies of formation of zero in both (its entropies have another reference: one offset per
# system, taken at a gas state). Its pseudo components, which carry our cubic parameters, keep a
# placeholder enthalpy of formation of 1e20 J/mol, and its CPA UV flash aborts the process in its
# association solver ("dsysv failed"): the cubic and UV are checked on its own records below.
PEER_POINTS = [(480.0, 2e5), (300.0, 1e7), (400.0, 1e5), (350.0, 1e5)]


@pytest.mark.parametrize("name", ["cpa water + methane", "cpa water + methanol"])
def test_ph_and_ps_agree_with_thermopack(name):
    from test_caloric import R, SYSTEMS

    make, peer, z = SYSTEMS[name]()
    cp = 40.0
    ours = make({"model": "constant", "coefficients": [cp]})
    for j in range(1, len(z) + 1):
        peer.set_ideal_cp(j, 8, [cp / R])  # its correlation 8: a constant Cp/R
        peer.set_enthalpy_of_formation(j, 0.0)
    offset = peer.entropy(600.0, 1e5, z, peer.VAPPH)[0] - State.tpx(ours, 600.0, 1e5, z, "vapor").entropy()
    for t, p in PEER_POINTS:
        expected = State.tp_flash(ours, t, p, z)
        h, s = expected.enthalpy(), expected.entropy()
        for result, theirs in ((State.ph_flash(ours, p, h, z), peer.two_phase_phflash(p, z, h)),
                               (State.ps_flash(ours, p, s, z), peer.two_phase_psflash(p, z, s + offset))):
            assert result.phases[0].temperature == pytest.approx(theirs.T, rel=1e-8)
            if 0.0 < theirs.betaV < 1.0:  # two phases; thermopack gives -1 for one
                assert len(result.phases) == 2 and result.fractions[0] == pytest.approx(theirs.betaV, abs=1e-8)
            else:
                assert len(result.phases) == 1


# thermopack's UV and PH flashes on the cubic, with its own records of methane and n-hexane carried over
# to ozra (Tc, Pc, omega, molar mass, kij) and the same constant ideal-gas Cp in both. Its UV flash aborts
# the process where it does not converge, so the peer runs in a child process; these points converge.
PEER_CUBIC_SCRIPT = r"""
import json, sys
import numpy as np
from thermopack.cubic import cubic
from ozra.cubic import CubicBinaryRecord, CubicParameters, CubicPureRecord
from ozra.eos import EquationOfState
from ozra.state import State

R, CP = 8.31446261815324, 40.0
peer = cubic("C1,NC6", "PR", alpha="PR78")
records = []
for j, name in ((1, "methane"), (2, "n-hexane")):
    peer.set_ideal_cp(j, 8, [CP / R])  # its correlation 8: a constant Cp/R
    peer.set_enthalpy_of_formation(j, 0.0)
    records.append(CubicPureRecord.new(name=name, molar_weight=peer.compmoleweight(j), tc=peer.critical_temperature(j),
                                       pc=peer.critical_pressure(j), w=peer.acentric_factor(j),
                                       ideal_gas={"model": "constant", "coefficients": [CP]}))
kij = CubicBinaryRecord.new(id1="methane", id2="n-hexane", kij={"a": peer.get_kij(1, 2), "b": 0.0})
eos = EquationOfState.cubic(CubicParameters.from_records(records, [kij], cubic_model="pr78", alpha_model="soave"))
z = np.array([0.5, 0.5])
for t, p in json.loads(sys.argv[1]):
    expected = State.tp_flash(eos, t, p, z)
    u, v, h = expected.internal_energy(), expected.volume(), expected.enthalpy()
    for kind, ours, theirs in (
            ("uv", State.uv_flash(eos, u, v, z), peer.two_phase_uvflash(z, u, v, 1.05 * t, 1.05 * p)),
            ("ph", State.ph_flash(eos, p, h, z), peer.two_phase_phflash(p, z, h))):
        print(json.dumps({"point": [t, p], "kind": kind, "expected_phases": len(expected.phases),
                          "ours": [ours.temperature, ours.pressure, list(ours.fractions)],
                          "theirs": [theirs.T, theirs.p, theirs.betaV]}), flush=True)
"""
PEER_CUBIC_POINTS = [(220.0, 1e5), (300.0, 5e6), (400.0, 5e6), (350.0, 1.2e7), (450.0, 2e7)]


def test_uv_and_ph_agree_with_thermopack_on_the_cubic():
    import json
    import subprocess
    import sys

    run = subprocess.run([sys.executable, "-c", PEER_CUBIC_SCRIPT, json.dumps(PEER_CUBIC_POINTS)],
                         capture_output=True, text=True, timeout=300)
    rows = [json.loads(line) for line in run.stdout.splitlines() if line.startswith("{")]
    assert len(rows) == 2 * len(PEER_CUBIC_POINTS), run.stdout + run.stderr
    for row in rows:
        (t, p), (t_ours, p_ours, fractions), (t_theirs, p_theirs, beta) = row["point"], row["ours"], row["theirs"]
        assert t_ours == pytest.approx(t_theirs, rel=1e-8), row
        assert p_ours == pytest.approx(p_theirs, rel=1e-8), row
        assert len(fractions) == row["expected_phases"]
        if 0.0 < beta < 1.0:  # two phases; thermopack gives 0 or -1 for one
            assert len(fractions) == 2 and fractions[0] == pytest.approx(beta, abs=1e-8), row
        else:
            assert len(fractions) == 1, row
