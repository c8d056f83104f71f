"""Thermodynamic states: the stable-root choice, phase names, density-solver failures,
state identities, the text form and the lifetime of what a state holds."""

import functools
import gc
import json
import math
import re
from pathlib import Path

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from density_search import (MAX_ITERATIONS, NON_POSITIVE, PRESSURE_MISSED, UPPER_EDGE, first_search, keeps_bits,
                            meets_pressure)
from ozra.cubic import CubicParameters, CubicPureRecord
from ozra.eos import EquationOfState
from ozra.state import State

R = 8.31446261815324
PARAMETERS = Path(__file__).resolve().parent.parent / "parameters" / "cubic"
PURE_FILE = str(PARAMETERS / "pure.json")
BINARY_FILE = str(PARAMETERS / "binary.json")
DATA = {record["name"]: record for record in json.loads(Path(PURE_FILE).read_text())}
# R·Ωb of each cubic model: b = (R·Ωb)·tc/pc for a component given by its critical point.
R_OMEGA_B = {"srk": 0.7203650412367967, "pr76": 0.6468325483129673, "pr78": 0.6468325483129673}
ONE = np.array([1.0])
PHASE_ERROR = "Phase must be 'liquid', 'vapor' or 'stable'"
GAS = ("methane", "ethane", "propane", "n-butane", "nitrogen", "carbon dioxide")

HYPOTHESIS = settings(max_examples=60, deadline=None, suppress_health_check=[HealthCheck.too_slow])


@functools.cache
def bundled(names, model):
    """Equation of state of the named components from the bundled files, with their kij."""
    return EquationOfState.cubic(CubicParameters.from_json(list(names), PURE_FILE, BINARY_FILE, cubic_model=model))


def water_record(molar_weight=18.015):
    return CubicPureRecord.new(name="water", molar_weight=molar_weight, tc=647.14, pc=22.064e6, w=0.344)


@functools.cache
def water(model="srk"):
    return EquationOfState.cubic(CubicParameters.from_records([water_record()], cubic_model=model))


def outcome(eos, t, p, x, phase=None):
    """The state, or the RuntimeError text of a failed solve."""
    try:
        return State.tpx(eos, t, p, x, phase)
    except RuntimeError as error:
        return str(error)


def saturation_pressure(eos, t, p_max):
    """Pressure at which the liquid-started and the vapour-started roots of a pure fluid have
    equal fugacities, by bisection on ln P below p_max."""

    def above_saturation(p):
        vapor = State.tpx(eos, t, p, ONE, "vapor")
        liquid = State.tpx(eos, t, p, ONE, "liquid")
        if abs(vapor.density - liquid.density) <= 1e-9 * liquid.density:
            # a single root: liquid-like above the saturation pressure, vapour-like below it
            return liquid.compressibility() < 0.3
        return liquid.lnphi()[0] < vapor.lnphi()[0]

    lo, hi = 1.0, p_max
    assert not above_saturation(lo) and above_saturation(hi)
    while hi / lo - 1.0 > 1e-13:
        mid = math.sqrt(lo * hi)
        lo, hi = (lo, mid) if above_saturation(mid) else (mid, hi)
    p = math.sqrt(lo * hi)
    vapor = State.tpx(eos, t, p, ONE, "vapor")
    liquid = State.tpx(eos, t, p, ONE, "liquid")
    assert liquid.density > 3.0 * vapor.density, "the bisection did not end between two roots"
    assert liquid.lnphi()[0] == pytest.approx(vapor.lnphi()[0], abs=1e-9)
    return p


# --------------------------------------------------------------------------------------------
# Choice of the stable root
# --------------------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "name, model, t",
    [
        ("water", "srk", 300.0),
        ("water", "srk", 420.0),
        ("water", "pr78", 373.15),
        ("propane", "pr78", 230.0),
        ("propane", "srk", 300.0),
        ("methane", "pr76", 120.0),
        ("methane", "srk", 150.0),
        ("n-hexane", "pr76", 400.0),
        ("carbon dioxide", "srk", 250.0),
    ],
)
def test_stable_root_on_both_sides_of_saturation(name, model, t):
    eos = bundled((name,), model)
    psat = saturation_pressure(eos, t, DATA[name]["pc"])
    for factor, winner in ((1.2, "liquid"), (0.8, "vapor")):
        p = factor * psat
        vapor = State.tpx(eos, t, p, ONE, "vapor")
        liquid = State.tpx(eos, t, p, ONE, "liquid")
        assert liquid.density > 3.0 * vapor.density
        chosen, other = (liquid, vapor) if winner == "liquid" else (vapor, liquid)
        stable = State.tpx(eos, t, p, ONE)
        assert stable.density == chosen.density, f"{factor}·Psat should give the {winner} root"
        assert chosen.gibbs() < other.gibbs()


@pytest.mark.parametrize("t, liquid_like", [(300.0, True), (350.0, True), (420.0, False), (500.0, False)])
def test_water_at_one_bar(t, liquid_like):
    eos = water()
    assert (saturation_pressure(eos, t, 22.064e6) < 1e5) == liquid_like
    stable = State.tpx(eos, t, 1e5, ONE)
    expected = State.tpx(eos, t, 1e5, ONE, "liquid" if liquid_like else "vapor")
    assert stable.density == expected.density
    if liquid_like:
        assert stable.compressibility() < 0.01
    else:
        assert stable.compressibility() > 0.95


def pure_or_mixture():
    pure = st.tuples(st.sampled_from([("water",), ("propane",), ("methane",), ("n-hexane",)]), st.just(None))
    mixture = st.tuples(
        st.just(GAS), st.lists(st.floats(0.01, 1.0), min_size=len(GAS), max_size=len(GAS)).map(np.array)
    )
    return st.one_of(pure, mixture)


@HYPOTHESIS
@given(
    system=pure_or_mixture(),
    model=st.sampled_from(["srk", "pr76", "pr78"]),
    t=st.floats(90.0, 700.0),
    log_p=st.floats(2.0, 7.5),
)
def test_stable_is_the_root_with_lower_gibbs_energy(system, model, t, log_p):
    names, weights = system
    x = ONE if weights is None else weights / weights.sum()
    eos = bundled(names, model)
    p = 10.0**log_p
    vapor, liquid = outcome(eos, t, p, x, "vapor"), outcome(eos, t, p, x, "liquid")
    stable = outcome(eos, t, p, x)
    if isinstance(vapor, str) and isinstance(liquid, str):
        assert stable == vapor
        return
    if isinstance(vapor, str):
        expected = liquid
    elif isinstance(liquid, str):
        expected = vapor
    else:
        # ties and NaN go to the liquid root
        expected = vapor if vapor.gibbs() < liquid.gibbs() else liquid
    assert not isinstance(stable, str), stable
    assert stable.density == expected.density
    assert stable.pressure == expected.pressure


def test_negative_pressure_leaves_only_the_liquid_under_tension():
    # At a negative pressure the vapour-started search ends on a negative density, which is no
    # solution; the liquid-started one ends on the dense root, a liquid under tension (Z < 0, so
    # ln Z and the Gibbs energy are NaN), which stays a valid answer and is the stable one.
    eos, t, p = water(), 300.0, -1e5
    with pytest.raises(RuntimeError, match=NON_POSITIVE):
        State.tpx(eos, t, p, ONE, "vapor")
    liquid = State.tpx(eos, t, p, ONE, "liquid")
    assert liquid.density > 0.0 and liquid.compressibility() < 0.0 and math.isnan(liquid.gibbs())
    assert liquid.pressure == pytest.approx(p, rel=1e-7)
    assert State.tpx(eos, t, p, ONE).density == liquid.density


@pytest.mark.parametrize("phase", [None, "vapor", "liquid"])
def test_negative_pressure_without_a_liquid_root_fails(phase):
    # supercritical methane under tension has no root at a positive density at all
    eos = bundled(("methane",), "srk")
    outcome_text = outcome(eos, 300.0, -1e5, ONE, phase)
    assert isinstance(outcome_text, str), f"a state at ρ = {outcome_text.density}"
    assert re.match(NON_POSITIVE, outcome_text) or outcome_text == MAX_ITERATIONS, outcome_text
    if phase != "liquid":
        assert re.match(NON_POSITIVE, outcome_text)


# --------------------------------------------------------------------------------------------
# Phase names and keywords
# --------------------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "phase, same_as",
    [
        (None, "stable"),
        ("Stable", "stable"),
        ("STABLE", "stable"),
        ("Liquid", "liquid"),
        ("LIQUID", "liquid"),
        ("VAPOR", "vapor"),
        ("vApOr", "vapor"),
    ],
)
def test_phase_names_in_any_letter_case(phase, same_as):
    # at 300 K and 1 bar water has a dense stable root and a metastable vapour root
    eos = water()
    state = State.tpx(eos, 300.0, 1e5, ONE, phase)
    reference = State.tpx(eos, 300.0, 1e5, ONE, same_as)
    assert state.density == reference.density
    vapor, liquid = (State.tpx(eos, 300.0, 1e5, ONE, ph).density for ph in ("vapor", "liquid"))
    assert liquid > 100.0 * vapor
    assert reference.density == (vapor if same_as == "vapor" else liquid)


@pytest.mark.parametrize("phase", ["gas", "vapour", " vapor", "vapor ", "", "liquid\n", "stab", "l"])
def test_unknown_phase_names_are_refused(phase):
    with pytest.raises(RuntimeError) as error:
        State.tpx(water(), 300.0, 1e5, ONE, phase)
    assert str(error.value) == PHASE_ERROR
    with pytest.raises(RuntimeError) as error:
        State.pure_tp(water(), 300.0, 1e5, phase)
    assert str(error.value) == PHASE_ERROR


def test_phase_is_checked_before_solving():
    # a NaN temperature would fail in the solver; the phase name is rejected first
    with pytest.raises(RuntimeError, match=re.escape(PHASE_ERROR)):
        State.tpx(water(), math.nan, 1e5, ONE, "gas")


def test_factory_keywords():
    eos = water()
    a = State.tpx(eos=eos, temperature=420.0, pressure=1e5, x=ONE, phase="vapor")
    b = State.pure_tp(eos=eos, temperature=420.0, pressure=1e5, phase="vapor")
    c = State.tdx(eos=eos, temperature=420.0, density=a.density, x=ONE)
    assert a.density == b.density == c.density
    with pytest.raises(TypeError):
        State.tpx(eos=eos, t=420.0, pressure=1e5, x=ONE)
    with pytest.raises(TypeError):
        State.tpx(eos=eos, temperature=420.0, p=1e5, x=ONE)
    with pytest.raises(TypeError):
        State.tdx(eos, 420.0, d=1.0, x=ONE)
    with pytest.raises(TypeError):
        State.tpx(eos, 420.0, 1e5, ONE, 3)


# --------------------------------------------------------------------------------------------
# Density-solver failures
# --------------------------------------------------------------------------------------------


NAN_AT_FIRST = "density solver: nan at it=1"


@pytest.mark.parametrize(
    "t, p, x, phase",
    [
        (math.nan, 1e5, ONE, None),
        (300.0, math.nan, ONE, "liquid"),
        (-300.0, 1e5, ONE, "vapor"),  # √(T/Tc) of a negative temperature in the alpha function
        (300.0, 1e5, np.array([math.nan]), None),
        (300.0, 1e5, np.array([0.0]), "liquid"),  # infinite maximum density
        (300.0, 0.0, ONE, "vapor"),  # the vapour start R·T/P is infinite: s = 0
        (300.0, math.inf, ONE, "liquid"),
    ],
)
def test_nan_in_the_first_iteration(t, p, x, phase):
    with pytest.raises(RuntimeError) as error:
        State.tpx(water(), t, p, x, phase)
    assert str(error.value) == NAN_AT_FIRST


def test_max_iterations_when_no_root_is_bracketed():
    # far below any pressure of the dense branch: g > 0 on (0, 0.99], the bracket shrinks
    # towards 0 while every Newton step overshoots, so the relative step never becomes small
    with pytest.raises(RuntimeError) as error:
        State.tpx(water(), 300.0, -1e12, ONE, "liquid")
    assert str(error.value) == "density solver: max iterations"


def test_nan_counter_counts_iterations():
    # Pick the pressure whose first vapour-started Newton step lands exactly on s = 1e-5: the
    # second iteration then evaluates the pressure at s - 1e-5 = 0, i.e. at zero density (NaN).
    eos, x = water(), ONE
    for t in (500.0, 450.0, 550.0, 600.0, 650.0, 700.0):
        rho_max = State.tdx(eos, t, 1.0, x).max_density()

        def first_step(p):
            s = (1.0 / rho_max) / (R * t / p + 1.0 / rho_max)
            g = lambda si: (eos.pressure(t, rho_max * si, x) - p) * (1.0 - si)  # noqa: E731
            return s + g(s) / ((g(s + 1e-5) - g(s - 1e-5)) / (-2e-5))

        lo, hi = 1e-6 * rho_max * R * t, 1e-4 * rho_max * R * t
        for _ in range(100):
            mid = 0.5 * (lo + hi)
            lo, hi = (mid, hi) if first_step(mid) < 1e-5 else (lo, mid)
        hits = [lo + k * math.ulp(lo) for k in range(-3000, 3000) if first_step(lo + k * math.ulp(lo)) == 1e-5]
        if hits:
            break
    else:
        pytest.skip("no pressure puts the first step exactly on s = 1e-5")
    p = hits[0]
    assert first_search(eos, t, p, x, "vapor") == "density solver: nan at it=2"
    with pytest.raises(RuntimeError) as error:
        State.tpx(eos, t, p, x, "vapor")
    assert str(error.value) == "density solver: nan at it=2"
    # the stable rule falls back on the liquid-started root
    liquid = State.tpx(eos, t, p, x, "liquid")
    assert State.tpx(eos, t, p, x).density == liquid.density


def test_both_searches_fail_reports_the_vapor_error():
    # At zero pressure the vapour start is s = 0 (NaN at once); far above the critical point the
    # liquid-started search walks down towards the zero-density root and fails later.
    eos, t = water(), 1500.0
    with pytest.raises(RuntimeError) as error:
        State.tpx(eos, t, 0.0, ONE, "vapor")
    assert str(error.value) == NAN_AT_FIRST
    with pytest.raises(RuntimeError) as error:
        State.tpx(eos, t, 0.0, ONE, "liquid")
    liquid_text = str(error.value)
    match = re.fullmatch(r"density solver: nan at it=(\d+)", liquid_text)
    if match:
        assert 2 <= int(match.group(1)) <= 99
    else:
        assert liquid_text == "density solver: max iterations"
    assert liquid_text == first_search(eos, t, 0.0, ONE, "liquid")
    with pytest.raises(RuntimeError) as error:
        State.tpx(eos, t, 0.0, ONE)
    assert str(error.value) == NAN_AT_FIRST


def test_stable_falls_back_on_the_vapor_root():
    # at an extremely low pressure and high temperature only the vapour-started search converges
    eos, t, p = water(), 3000.0, 1e-200
    assert first_search(eos, t, p, ONE, "liquid") == MAX_ITERATIONS
    with pytest.raises(RuntimeError, match=f"^{MAX_ITERATIONS}$"):
        State.tpx(eos, t, p, ONE, "liquid")
    vapor = State.tpx(eos, t, p, ONE, "vapor")
    assert State.tpx(eos, t, p, ONE).density == vapor.density


def is_dense_root(eos, t, p, x, rho):
    """rho lies between the maximum density and the pole, and the pressure crosses P within a relative
    1e-10 of it."""
    rho_max = State.tdx(eos, t, 1.0, x).max_density()
    below, above = (eos.pressure(t, rho * (1.0 + k * 1e-10), x) - p for k in (-1, 1))
    return rho_max < rho < rho_max / 0.9 and below <= 0.0 <= above


@HYPOTHESIS
@given(
    mixture=st.booleans(),
    t=st.one_of(st.floats(1.0, 3000.0), st.sampled_from([math.nan, -50.0, 0.0])),
    p=st.one_of(st.floats(-1e9, 1e9), st.floats(1e-3, 1e8), st.just(0.0)),
    share=st.floats(0.0, 1.0),
    phase=st.sampled_from(["vapor", "liquid"]),
)
def test_density_search_follows_the_documented_iteration(mixture, t, p, share, phase):
    eos = bundled(("water", "methane"), "pr78") if mixture else water()
    x = np.array([share, 1.0 - share]) if mixture else ONE
    expected = first_search(eos, t, p, x, phase)
    result = outcome(eos, t, p, x, phase)
    if expected == UPPER_EDGE:
        if isinstance(result, str):
            # only where the pressure at the maximum density is already above P, so that no
            # bracket of the dense branch starts there (extreme cases such as 1 K under tension)
            assert result == "density solver: the search ended at the maximum density without a root"
            assert eos.pressure(t, State.tdx(eos, t, 1.0, x).max_density(), x) >= p
        else:
            assert is_dense_root(eos, t, p, x, result.density)
    elif isinstance(expected, str):
        assert result == expected
    elif expected <= 0.0:
        assert isinstance(result, str) and re.match(NON_POSITIVE, result), result
    elif keeps_bits(eos, t, p, x, expected):
        # a search that succeeds below the maximum density gives its root to the last bit
        assert not isinstance(result, str), f"{result} where the search converges to {expected}"
        assert result.density == expected
    else:
        # a search that stops short of P is polished until it meets P, or refused
        if isinstance(result, str):
            assert re.match(PRESSURE_MISSED, result), result
        else:
            assert meets_pressure(eos, t, p, x, result.density)


@pytest.mark.parametrize("t, p", [(300.0, 1e9), (1.0, 0.0)])
def test_search_ending_at_the_maximum_density_goes_on_to_the_pole(t, p):
    # g(s) = (p - P)(1 - s) vanishes at s = 1 whatever the pressure: the search below the maximum
    # density ends there without a root when the root lies on the dense branch above it
    eos = water()
    assert first_search(eos, t, p, ONE, "liquid") == UPPER_EDGE
    state = State.tpx(eos, t, p, ONE, "liquid")
    assert is_dense_root(eos, t, p, ONE, state.density)
    assert State.tpx(eos, t, p, ONE).density == state.density


@pytest.mark.parametrize("model, t", [("pr78", 280.0), ("pr78", 286.0), ("srk", 273.0)])
def test_dense_liquid_water_is_found_and_is_the_stable_root(model, t):
    # liquid water at 1 bar lies above 0.9/b under pr78 below 287 K (srk: below 274 K)
    eos = bundled(("water",), model)
    assert first_search(eos, t, 1e5, ONE, "liquid") == UPPER_EDGE
    liquid = State.tpx(eos, t, 1e5, ONE, "liquid")
    vapor = State.tpx(eos, t, 1e5, ONE, "vapor")
    assert liquid.density > liquid.max_density() > 500.0 * vapor.density
    assert is_dense_root(eos, t, 1e5, ONE, liquid.density)
    assert liquid.gibbs() < vapor.gibbs()
    assert State.tpx(eos, t, 1e5, ONE).density == liquid.density


# --------------------------------------------------------------------------------------------
# Identities of a state
# --------------------------------------------------------------------------------------------


def same(value, expected, rel, abs=0.0):
    """approx that also accepts NaN for NaN (a state beyond the model's domain)."""
    if math.isnan(expected):
        return math.isnan(value)
    return value == pytest.approx(expected, rel=rel, abs=abs)


def check_identities(state, eos, t, x):
    rho, z = state.density, state.compressibility()
    assert state.temperature == t
    np.testing.assert_array_equal(state.composition, x)
    assert same(state.pressure, eos.pressure(t, rho, x), rel=1e-13)
    assert same(state.pressure, z * rho * R * t, rel=1e-12)
    assert state.volume * rho == pytest.approx(1.0, rel=1e-15)
    assert state.mass_density == pytest.approx(rho * np.dot(state.molar_weight, x), rel=1e-13)
    assert same(z, eos.compressibility(t, rho, x), rel=1e-13)
    assert same(state.helmholtz(), eos.helmholtz(t, rho, x), rel=1e-12, abs=1e-9)
    assert same(state.tv_entropy(), eos.tv_entropy(t, rho, x), rel=1e-12, abs=1e-9)
    assert same(state.gibbs(), eos.gibbs(t, rho, x), rel=1e-12, abs=1e-9)
    np.testing.assert_allclose(state.lnphi(), eos.lnphi(t, rho, x), rtol=1e-12, atol=1e-12)
    with np.errstate(invalid="ignore"):
        ln_z = float(np.log(z))  # NaN for Z < 0
    scale = R * t * (1.0 + abs(ln_z) + abs(z) + abs(state.helmholtz()) / (R * t))
    assert same(state.tp_entropy() - state.tv_entropy(), R * ln_z, rel=0.0, abs=1e-10 * scale / t)
    assert same(state.gibbs(), state.helmholtz() + R * t * (z - 1.0) - R * t * ln_z, rel=0.0, abs=1e-10 * scale)
    # for one mole of mixture the residual Gibbs energy is the mole-fraction average of R·T·ln φ
    assert same(state.gibbs(), R * t * float(np.dot(x, state.lnphi())), rel=0.0, abs=1e-9 * scale)


def mixture_strategy():
    return st.sampled_from(
        [
            (("water",), "srk"),
            (("methane", "ethane", "propane"), "pr78"),
            (GAS, "pr76"),
            (("water", "methane"), "srk"),
            (("carbon dioxide", "n-hexane"), "pr78"),
        ]
    )


@HYPOTHESIS
@given(
    system=mixture_strategy(),
    weights=st.lists(st.floats(0.01, 1.0), min_size=len(GAS), max_size=len(GAS)),
    # from 300 K up, every system's pressure at the maximum density exceeds the 30 MPa tried here
    t=st.floats(300.0, 700.0),
    log_p=st.floats(3.0, 7.5),
    phase=st.sampled_from([None, "vapor", "liquid"]),
)
def test_state_from_temperature_and_pressure(system, weights, t, log_p, phase):
    names, model = system
    eos = bundled(names, model)
    x = np.array(weights[: len(names)])
    x /= x.sum()
    p = 10.0**log_p
    state = State.tpx(eos, t, p, x, phase)
    # the search stops once the relative step in s is below 1e-8, with quadratic convergence
    assert abs(state.pressure - p) <= 1e-7 * p
    check_identities(state, eos, t, x)
    # maximum density: 0.9 over the mole-fraction average of the co-volumes
    b = np.array([R_OMEGA_B[model] * DATA[n]["tc"] / DATA[n]["pc"] for n in names])
    assert state.max_density() == pytest.approx(0.9 / np.dot(x, b), rel=1e-13)
    assert state.mass_density == pytest.approx(
        state.density * sum(DATA[n]["molar_weight"] * xi for n, xi in zip(names, x)), rel=1e-13
    )


@HYPOTHESIS
@given(
    t=st.floats(50.0, 2000.0),
    d=st.floats(1e-3, 4e4),
    share=st.floats(0.0, 1.0),
)
def test_state_from_temperature_and_density(t, d, share):
    eos = bundled(("water", "methane"), "pr78")
    x = np.array([share, 1.0 - share])
    state = State.tdx(eos, t, d, x)
    assert state.density == d
    check_identities(state, eos, t, x)


@pytest.mark.parametrize(
    "t, d",
    [(300.0, 0.0), (300.0, -5.0), (300.0, 1e9), (300.0, math.inf), (math.nan, 1.0), (-math.inf, -math.inf)],
)
def test_tdx_accepts_any_density(t, d):
    # the stored pressure is the model pressure, whatever it is (NaN included)
    state = State.tdx(water(), t, d, ONE)
    assert state.density == d or (math.isnan(d) and math.isnan(state.density))
    assert state.temperature == t or (math.isnan(t) and math.isnan(state.temperature))
    expected = water().pressure(t, d, ONE)
    assert state.pressure == expected or (math.isnan(expected) and math.isnan(state.pressure))


@pytest.mark.parametrize(
    "b, c, expected",
    [(3e-5, None, 30000.0), (3e-5, 1e-5, 45000.0)],
)
def test_max_density_is_below_the_shifted_pole(b, c, expected):
    shift = {} if c is None else {"c": c}
    record = CubicPureRecord.new(name="x", molar_weight=10.0, tc=400.0, a=0.5, b=b, c1=0.7, **shift)
    eos = EquationOfState.cubic(CubicParameters.from_records([record], cubic_model="srk"))
    assert State.tdx(eos, 300.0, 1.0, ONE).max_density() == pytest.approx(expected, rel=1e-14)


def test_composition_is_kept_as_given():
    eos = bundled(("water", "methane"), "pr78")
    x = np.array([0.2, 0.3])  # not normalised
    state = State.tdx(eos, 400.0, 100.0, x)
    np.testing.assert_array_equal(state.composition, [0.2, 0.3])
    x[:] = 0.0
    np.testing.assert_array_equal(state.composition, [0.2, 0.3])


@pytest.mark.parametrize(
    "t, p",
    [(300.0, 1e5), (420.0, 1e5), (700.0, 5e7), (300.0, 2000.0)],
)
@pytest.mark.parametrize("phase", [None, "liquid", "vapor"])
@pytest.mark.parametrize("model", ["srk", "pr76", "pr78"])
def test_pure_tp_is_tpx_with_unit_composition(model, phase, t, p):
    eos = water(model)
    a = State.pure_tp(eos, t, p, phase)
    b = State.tpx(eos, t, p, ONE, phase)
    assert (a.density, a.pressure, a.temperature) == (b.density, b.pressure, b.temperature)
    np.testing.assert_array_equal(a.composition, [1.0])
    assert repr(a) == repr(b)


def test_pure_tp_fails_like_tpx():
    for t, p in ((math.nan, 1e5), (300.0, 0.0)):
        assert outcome(water(), t, p, ONE, "vapor") == NAN_AT_FIRST
        with pytest.raises(RuntimeError) as error:
            State.pure_tp(water(), t, p, "vapor")
        assert str(error.value) == NAN_AT_FIRST


def test_composition_length_must_match_the_model():
    mixture = bundled(("water", "methane"), "pr78")
    with pytest.raises(ValueError):
        State.pure_tp(mixture, 300.0, 1e5)
    for x in (np.array([1.0]), np.array([0.2, 0.3, 0.5]), np.array([])):
        with pytest.raises(ValueError):
            State.tpx(mixture, 300.0, 1e5, x)
        with pytest.raises(ValueError):
            State.tdx(mixture, 300.0, 100.0, x)
    with pytest.raises(ValueError):
        State.tpx(water(), 300.0, 1e5, np.array([0.5, 0.5]))


# --------------------------------------------------------------------------------------------
# Low-pressure limit
# --------------------------------------------------------------------------------------------


def test_vapor_root_approaches_the_ideal_gas():
    # With a, b and the Soave c1 given directly, the second virial coefficient of the cubic model
    # is B = b - a·α(T)/(R·T) with α = (1 + c1(1 - √(T/Tc)))²; Z - 1 = B·ρ at vanishing density.
    a, b, c1, tc = 0.12277, 0.0145e-3, 0.6736, 647.14
    record = CubicPureRecord.new(name="water", molar_weight=18.01528, a0=a, b=b, c1=c1, tc=tc)
    eos = EquationOfState.cubic(CubicParameters.from_records([record], cubic_model="srk"))
    for t in (300.0, 450.0, 900.0):
        second_virial = b - a * (1.0 + c1 * (1.0 - math.sqrt(t / tc))) ** 2 / (R * t)
        for p in (1e-2, 1.0, 100.0):
            state = State.tpx(eos, t, p, ONE, "vapor")
            ideal = p / (R * t)
            assert state.density == pytest.approx(ideal, rel=max(4.0 * abs(second_virial) * ideal, 1e-9))
            assert (state.compressibility() - 1.0) / state.density == pytest.approx(second_virial, rel=1e-4)
            # the liquid-started search reaches the same root here
            assert State.tpx(eos, t, p, ONE).density == pytest.approx(state.density, rel=1e-12)


# --------------------------------------------------------------------------------------------
# Text form
# --------------------------------------------------------------------------------------------


def fixed(value, digits):
    if math.isnan(value):
        return "NaN"
    if math.isinf(value):
        return "inf" if value > 0 else "-inf"
    return f"{value:.{digits}f}"


def expected_text(state):
    text = (
        f"State(t = {fixed(state.temperature, 3)} K, p = {fixed(state.pressure, 6)} Pa, "
        f"ρ = {fixed(state.density, 6)} mol/m³)"
    )
    x = state.composition
    if len(x) == 1:
        return text
    return text + ", x = [" + ", ".join(fixed(v, 6) for v in x) + "]"


def pole_state():
    # b = 2⁻¹⁶ exactly, so v = 1/65536 sits on the pole v = b: the pressure is +inf
    record = CubicPureRecord.new(name="x", molar_weight=1.0, tc=400.0, a=0.1, b=2.0**-16, c1=0.5)
    eos = EquationOfState.cubic(CubicParameters.from_records([record], cubic_model="srk"))
    return State.tdx(eos, 300.0, 65536.0, ONE)


@pytest.mark.parametrize(
    "make, pattern",
    [
        (
            lambda: State.tdx(water(), 298.15, 1000.0, ONE),
            r"State\(t = 298\.150 K, p = \S+ Pa, ρ = 1000\.000000 mol/m³\)",
        ),
        (
            lambda: State.tpx(water(), 300.0, 1e5, ONE),
            r"State\(t = 300\.000 K, p = \d+\.\d{6} Pa, ρ = \d+\.\d{6} mol/m³\)",
        ),
        (
            lambda: State.tpx(bundled(("water", "methane"), "pr78"), 300.0, 1e5, np.array([0.5, 0.5])),
            r"State\(t = 300\.000 K, p = \d+\.\d{6} Pa, ρ = \d+\.\d{6} mol/m³\), x = \[0\.500000, 0\.500000\]",
        ),
        (
            lambda: State.tdx(water(), 300.0, 0.0, ONE),
            r"State\(t = 300\.000 K, p = NaN Pa, ρ = 0\.000000 mol/m³\)",
        ),
        (pole_state, r"State\(t = 300\.000 K, p = inf Pa, ρ = 65536\.000000 mol/m³\)"),
        (
            lambda: State.tdx(water(), -math.inf, -math.inf, ONE),
            r"State\(t = -inf K, p = NaN Pa, ρ = -inf mol/m³\)",
        ),
        (
            lambda: State.tdx(bundled(("water", "methane"), "pr78"), 300.0, 1.0, np.array([math.nan, -math.inf])),
            r"State\(t = 300\.000 K, p = NaN Pa, ρ = 1\.000000 mol/m³\), x = \[NaN, -inf\]",
        ),
    ],
)
def test_text_form(make, pattern):
    state = make()
    assert re.fullmatch(pattern, repr(state))
    assert repr(state) == expected_text(state)
    assert str(state) == repr(state)


any_float = st.floats(allow_nan=True, allow_infinity=True)


@HYPOTHESIS
@given(t=any_float, d=any_float, x=st.lists(any_float, min_size=1, max_size=3))
def test_text_form_of_any_state(t, d, x):
    names = {1: ("water",), 2: ("water", "methane"), 3: ("methane", "ethane", "propane")}[len(x)]
    state = State.tdx(bundled(names, "srk"), t, d, np.array(x))
    assert repr(state) == expected_text(state)
    assert str(state) == repr(state)


# --------------------------------------------------------------------------------------------
# Component properties, returned arrays and lifetime
# --------------------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "records, text",
    [
        ([("water", 18.01528)], 'Properties(components: ["water"], molar_weight: Some([18.01528]))'),
        ([("a", 16), ("b", 44.0095)], 'Properties(components: ["a", "b"], molar_weight: Some([16.0, 44.0095]))'),
        ([('say "hi"', 1.45e-5)], 'Properties(components: ["say \\"hi\\""], molar_weight: Some([1.45e-5]))'),
        ([("back\\slash", 2e16)], 'Properties(components: ["back\\\\slash"], molar_weight: Some([2e16]))'),
    ],
)
def test_properties(records, text):
    pure = [
        CubicPureRecord.new(name=name, molar_weight=mw, tc=300.0 + 10 * i, pc=4e6, w=0.1)
        for i, (name, mw) in enumerate(records)
    ]
    eos = EquationOfState.cubic(CubicParameters.from_records(pure, cubic_model="pr76"))
    x = np.full(len(records), 1.0 / len(records))
    properties = State.tdx(eos, 300.0, 10.0, x).get_properties()
    assert repr(properties) == text
    assert properties.components == [name for name, _ in records]
    np.testing.assert_array_equal(properties.molar_weight, [float(mw) for _, mw in records])


def test_properties_of_bundled_components():
    state = State.tpx(bundled(GAS, "pr78"), 250.0, 5e6, np.full(len(GAS), 1.0 / len(GAS)))
    properties = state.get_properties()
    weights = [DATA[n]["molar_weight"] for n in GAS]
    assert properties.components == list(GAS)
    np.testing.assert_array_equal(properties.molar_weight, weights)
    np.testing.assert_array_equal(state.molar_weight, weights)
    names = ", ".join(f'"{n}"' for n in GAS)
    numbers = ", ".join(map(repr, weights))  # plain decimals here: Python's repr is the shortest form too
    assert repr(properties) == f"Properties(components: [{names}], molar_weight: Some([{numbers}]))"


def test_returned_values_are_new_objects():
    state = State.tpx(bundled(("water", "methane"), "pr78"), 300.0, 1e5, np.array([0.25, 0.75]))
    for getter in (lambda: state.composition, lambda: state.molar_weight, state.lnphi):
        first = getter()
        before = first.copy()
        first[:] = -1.0
        np.testing.assert_array_equal(getter(), before)
        assert getter() is not getter()
    properties = state.get_properties()
    properties.components.append("intruder")
    properties.molar_weight[:] = 0.0
    assert properties.components == ["water", "methane"]
    assert properties.molar_weight[0] == 18.01528
    assert state.get_properties() is not properties


def test_state_keeps_its_equation_of_state_alive():
    def make():
        params = CubicParameters.from_records([water_record()], cubic_model="pr78")
        eos = EquationOfState.cubic(params)
        state = State.tpx(eos, 300.0, 1e5, ONE)
        return state, (state.pressure, state.lnphi()[0], state.gibbs(), state.max_density(), repr(state))

    state, before = make()
    gc.collect()
    for _ in range(3):
        junk = [EquationOfState.cubic(CubicParameters.from_records([water_record(99.0)], cubic_model="srk"))]
        del junk
    after = (state.pressure, state.lnphi()[0], state.gibbs(), state.max_density(), repr(state))
    assert after == before
    assert state.get_properties().molar_weight[0] == 18.015
    assert State.tdx(water("pr78"), 300.0, state.density, ONE).pressure == state.pressure
