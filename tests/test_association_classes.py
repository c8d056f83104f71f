"""The unbonded fractions solved on the classes of sites with equal fractions (A and B of a component
merged where the equations allow it, closed forms for one class and for a bonding pair, warm starts
within a density search) against an independent Newton solve over every site, and the derivatives
that the reduced solve feeds against finite differences."""

import numpy as np
import pytest

from cpa_systems import ABC, ACID, CO2, ETHANOL, HEXANE, METHANOL, WATER
from ozra.cpa import CPABinaryRecord, CPAParameters, CPAPureRecord
from ozra.eos import EquationOfState
from ozra.state import State

# An A site and two B sites (a 3B scheme, as for glycols' ends): no A/B symmetry, two classes.
THREE_B = dict(name="three-b", molar_weight=62.07, tc=720.0, a0=1.0, b=5.1e-5, c1=0.67, epsilon=19000.0,
               kappa=0.014, na=1, nb=2)
METHANE = dict(name="methane", molar_weight=16.043, tc=190.56, a0=0.23204, b=2.985e-5, c1=0.44718)
# Weakly associating test components: eps/RT of their pairs spans ln 2 (exp(eps/RT) = 2) from 260 to
# 480 K, where the strengths' factor kappa (exp(eps/RT) - 1) changes how it is evaluated.
WEAK_2B = dict(name="weak-2b", molar_weight=40.0, tc=450.0, a0=0.5, b=4.0e-5, c1=0.7, epsilon=2000.0,
               kappa=0.03, na=1, nb=1)
WEAK_4C = dict(name="weak-4c", molar_weight=30.0, tc=420.0, a0=0.3, b=2.5e-5, c1=0.6, epsilon=2800.0,
               kappa=0.02, na=2, nb=2)

# name: (pure records, binary records)
SYSTEMS = {
    "water (4C, one class)": ([WATER], []),
    "methanol (2B, one class)": ([METHANOL], []),
    "acid (1 C site)": ([ACID], []),
    "3B (two classes, a bonding pair)": ([THREE_B], []),
    "A, B and C sites": ([ABC], []),
    "water + methanol, cr1": ([WATER, METHANOL], [dict(id1="water", id2="methanol", assoc_rule="cr1")]),
    "water + methanol + ethanol + methane, ecr": (
        [WATER, METHANOL, ETHANOL, METHANE],
        [dict(id1="water", id2="methanol", assoc_rule="ecr"), dict(id1="water", id2="ethanol", assoc_rule="ecr"),
         dict(id1="methanol", id2="ethanol", assoc_rule="ecr")]),
    "water + 3B + methanol, cr1": (
        [WATER, THREE_B, METHANOL],
        [dict(id1="water", id2="three-b", assoc_rule="cr1"), dict(id1="three-b", id2="methanol", assoc_rule="cr1")]),
    "water + CO2 (solvated, mcr1) + n-hexane": (
        [WATER, CO2, HEXANE],
        [dict(id1="water", id2="carbon dioxide", assoc_rule={"mcr1": {"kappa": 0.0162}})]),
    "A, B and C sites + water, ecr": ([ABC, WATER], [dict(id1="abc", id2="water", assoc_rule="ecr")]),
    "water + 3B + methanol + ethanol + A, B and C sites (seven classes), cr1": (
        [WATER, THREE_B, METHANOL, ETHANOL, ABC],
        [dict(id1=a, id2=b, assoc_rule="cr1") for i, a in enumerate(["water", "three-b", "methanol", "ethanol", "abc"])
         for b in ["water", "three-b", "methanol", "ethanol", "abc"][i + 1:]]),
    "weak 2B + weak 4C + water, cr1": (
        [WEAK_2B, WEAK_4C, WATER],
        [dict(id1="weak-2b", id2="weak-4c", assoc_rule="cr1"), dict(id1="weak-2b", id2="water", assoc_rule="cr1"),
         dict(id1="weak-4c", id2="water", assoc_rule="cr1")]),
    "water + methanol + ethanol, cross parameters set": (
        [WATER, METHANOL, ETHANOL],
        [dict(id1="water", id2="methanol", set={"epsilon": 20000.0, "kappa": 0.03}),
         dict(id1="methanol", id2="ethanol", set={"epsilon": 2100.0, "kappa": 0.02}),
         dict(id1="water", id2="ethanol", assoc_rule={"mcr1": {"kappa": 0.01}})]),
}


def make(pures, binaries, rdf_model="kg"):
    params = CPAParameters.from_records([CPAPureRecord.new(**p) for p in pures],
                                        [CPABinaryRecord.new(**b) for b in binaries], cubic_model="srk",
                                        rdf_model=rdf_model)
    return params, EquationOfState.cpa(params)


def full_site_fractions(calcs, multiplicities, density):
    """X of every site from X_j = 1/(1 + sum_l rho Delta_jl m_l n_l X_l): substitution, then Newton
    until a step changes nothing; the rows scaled by their own amount, so an absent owner keeps its row."""
    d = density * calcs["Delta"] * (calcs["m"] * multiplicities)[None, :]
    x = np.full(len(multiplicities), 0.2)
    for _ in range(200):
        x = 0.5 * x + 0.5 / (1.0 + d @ x)
    for _ in range(100):
        q = 1.0 / x - 1.0 - d @ x
        jacobian = -np.diag(1.0 / x**2) - d
        step = np.linalg.solve(jacobian, -q)
        x = x + step
        if np.max(np.abs(step) / x) < 1e-16:
            break
    return x


def random_states(seed, count, components):
    rng = np.random.default_rng(seed)
    for _ in range(count):
        x = rng.dirichlet(np.ones(components))
        if components > 1 and rng.random() < 0.3:
            x[rng.integers(components)] = 0.0
            x /= x.sum()
        yield float(rng.uniform(260.0, 480.0)), float(rng.uniform(1e-4, 0.9)), x


@pytest.mark.parametrize("rdf_model", ["kg", "cs"])
@pytest.mark.parametrize("system", list(SYSTEMS))
def test_class_fractions_equal_the_full_site_solve(system, rdf_model):
    pures, binaries = SYSTEMS[system]
    params, eos = make(pures, binaries, rdf_model)
    multiplicities = np.array([s["mul"] for s in params.get_sites()])
    owners = np.array([s["owner"] for s in params.get_sites()])
    for t, fraction, x in random_states(hash(system) % 2**32, 25, len(pures)):
        density = fraction * State.tdx(eos, t, 1.0, x).max_density()
        calcs = eos.get_assoc_calcs(t, density, x)
        if not np.all(np.isfinite(calcs["Delta"])):
            # An absent owner's strengths are 0/0 in the query (K over its zero mole fraction): take
            # them with the owner in trace (the mixed co-volume changes by rounding); the pairs of two
            # absent sites, still 0/0, meet m_l = 0 in the equations.
            near = np.where(x == 0.0, 1e-150, x)
            calcs = dict(calcs, Delta=np.nan_to_num(eos.get_assoc_calcs(t, density, near)["Delta"], nan=0.0))
        expected = full_site_fractions(calcs, multiplicities, density)
        np.testing.assert_allclose(calcs["X"], expected, rtol=1e-13, atol=0.0,
                                   err_msg=f"T={t}, rho={density}, x={x}, owners={owners}")


@pytest.mark.parametrize("system", list(SYSTEMS))
def test_a_density_search_ends_where_a_fresh_evaluation_agrees(system):
    """The search warm-starts every association solve from the last density; the state's pressure comes
    from a fresh one. Both must describe the same root, and the fractions at the root must not depend
    on the path that reached it."""
    pures, binaries = SYSTEMS[system]
    _, eos = make(pures, binaries)
    for t, _, x in random_states(7 + len(pures), 6, len(pures)):
        for phase, p in (("liquid", 1e6), ("vapor", 2e4)):
            try:
                state = State.tpx(eos, t, p, x, phase)
            except RuntimeError:
                continue
            assert state.pressure == eos.pressure(t, state.density, x)
            assert state.pressure == pytest.approx(p, rel=1e-9)
            fresh = eos.get_assoc_calcs(t, state.density, x)["X"]
            # the same point reached from another density first (a warm start from far away)
            eos.pressure(t, 0.5 * state.density, x)
            np.testing.assert_allclose(eos.get_assoc_calcs(t, state.density, x)["X"], fresh, rtol=1e-13)


@pytest.mark.parametrize("system", list(SYSTEMS))
def test_density_derivatives_through_the_classes_match_finite_differences(system):
    pures, binaries = SYSTEMS[system]
    _, eos = make(pures, binaries)
    for t, fraction, x in random_states(11 + len(pures), 6, len(pures)):
        density = fraction * State.tdx(eos, t, 1.0, x).max_density()
        state = State.tdx(eos, t, density, x)
        h = 1e-5 * density
        slope = (eos.pressure(t, density + h, x) - eos.pressure(t, density - h, x)) / (2 * h)
        scale = abs(slope) + 8.314 * t
        assert state.dp_drho() == pytest.approx(slope, rel=1e-6, abs=1e-7 * scale)


@pytest.mark.parametrize("system", ["water + methanol, cr1", "A, B and C sites + water, ecr"])
@pytest.mark.parametrize("density", [1.0, 100.0, 20000.0])
def test_the_association_helmholtz_energy_is_accurate_where_the_sites_are_nearly_free(system, density):
    """Near X = 1, ln X - X/2 + 1/2 loses as many digits as 1 - X has zeros; F must not."""
    mp = pytest.importorskip("mpmath")
    mp.mp.dps = 40
    pures, binaries = SYSTEMS[system]
    params, eos = make(pures, binaries)
    n = [s["mul"] for s in params.get_sites()]
    t, x = 700.0, np.array([0.4, 0.6])
    calcs = eos.get_assoc_calcs(t, density, x)
    d = [[mp.mpf(density) * mp.mpf(calcs["Delta"][j][l]) * mp.mpf(calcs["m"][l]) * n[l] for l in range(len(n))]
         for j in range(len(n))]
    fractions = [mp.mpf(1)] * len(n)
    for _ in range(300):
        fractions = [1 / (1 + sum(dj[l] * fractions[l] for l in range(len(n)))) for dj in d]
    exact = sum(mp.mpf(calcs["m"][j]) * n[j] * (mp.log(xj) - xj / 2 + mp.mpf(1) / 2) for j, xj in enumerate(fractions))
    cubic = eos.contributions(t, density, x)["cubic"]["helmholtz"]
    value = (eos.helmholtz(t, density, x) - cubic) / (8.31446261815324 * t)
    assert value == pytest.approx(float(exact), rel=1e-13)
