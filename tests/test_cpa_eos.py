"""The CPA equation of state through the public API: thermodynamic identities and derivatives
against finite differences, the unbonded fractions against the mass-action equations, the limit
of an absent component, and agreement with no-site cubic values."""

import math

import numpy as np
import pytest

from cpa_systems import ABC, ACID, CO2, ETHANOL, HEXANE, WATER
from ozra.cpa import CPABinaryRecord, CPAParameters, CPAPureRecord
from ozra.cubic import CubicParameters, CubicPureRecord
from ozra.eos import EquationOfState
from ozra.state import State

R = 8.31446261815324

# One A site on one component and one B site on another: the two-site closed form across components,
# and under Elliott's rule its strength is the geometric mean of the sites' own factors.
A_SITE = dict(name="a-site", molar_weight=46.0, tc=500.0, a0=0.5, b=3.5e-5, c1=0.65, epsilon=16000.0, kappa=0.02,
              na=1)
B_SITE = dict(name="b-site", molar_weight=58.0, tc=510.0, a0=0.7, b=4.5e-5, c1=0.7, epsilon=12000.0, kappa=0.03,
              nb=1)
# An A site and two B sites (3B, as for glycols' ends): the two-site closed form with unequal amounts.
THREE_B = dict(name="three-b", molar_weight=62.07, tc=720.0, a0=1.0, b=5.1e-5, c1=0.67, epsilon=19000.0,
               kappa=0.014, na=1, nb=2)

# name: (pure records, binary records as keyword dicts, composition, T [K], P [Pa])
SYSTEMS = {
    "water (two-site closed form)": ([WATER], [], [1.0], 350.0, 1e5),
    "acid (one-site closed form)": ([ACID], [], [1.0], 400.0, 1e5),
    "3B (two-site closed form, unequal amounts)": ([THREE_B], [], [1.0], 450.0, 1e5),
    "A site + B site, ecr (two-site closed form across components)": (
        [A_SITE, B_SITE], [dict(id1="a-site", id2="b-site", assoc_rule="ecr")], [0.4, 0.6], 360.0, 1e5),
    "ethanol + water (iteration)": ([ETHANOL, WATER], [dict(id1="ethanol", id2="water", kij={"a": -0.11},
                                                             assoc_rule="cr1")], [0.3, 0.7], 340.0, 1e5),
    "A, B and C sites + water": ([ABC, WATER], [dict(id1="abc", id2="water", assoc_rule="ecr")], [0.4, 0.6],
                                 360.0, 2e5),
    "water + CO2 (solvating) + n-hexane (inert)": (
        [WATER, CO2, HEXANE],
        [dict(id1="water", id2="carbon dioxide", kij={"a": -0.15}, assoc_rule={"mcr1": {"kappa": 0.0162}}),
         dict(id1="water", id2="n-hexane", kij={"a": 0.0355})],
        [0.5, 0.2, 0.3], 330.0, 5e6),
}
MODELS = [("srk", "cs"), ("srk", "kg"), ("pr76", "cs"), ("pr78", "kg")]


def make_eos(pures, binaries, cubic_model, rdf_model):
    records = [CPAPureRecord.new(**p) for p in pures]
    bs = [CPABinaryRecord.new(**b) for b in binaries]
    return EquationOfState.cpa(CPAParameters.from_records(records, bs, cubic_model=cubic_model, rdf_model=rdf_model))


@pytest.fixture(scope="module", params=[(s, m) for s in SYSTEMS for m in MODELS], ids=lambda p: f"{p[0]}-{p[1][0]}-{p[1][1]}")
def case(request):
    name, (cubic_model, rdf_model) = request.param
    pures, binaries, x, t, p = SYSTEMS[name]
    eos = make_eos(pures, binaries, cubic_model, rdf_model)
    x = np.array(x)
    liquid = State.tpx(eos, t, p, x, "liquid")
    return eos, t, liquid.density, x


def reduced_helmholtz(eos, t, d, x):
    return eos.helmholtz(t, d, x) / (R * t)


def test_pressure_is_the_volume_derivative_of_the_helmholtz_energy(case):
    eos, t, d, x = case
    v = 1.0 / d
    h = 1e-5 * v
    dadv = (eos.helmholtz(t, 1.0 / (v + h), x) - eos.helmholtz(t, 1.0 / (v - h), x)) / (2 * h)
    residual_pressure = eos.pressure(t, d, x) - eos.ideal_gas_pressure(t, d)
    assert residual_pressure == pytest.approx(-dadv, rel=1e-7, abs=1e-7 * d * R * t)


def test_lnphi_is_the_amount_derivative_of_n_f(case):
    eos, t, d, x = case
    volume = 1.0 / d  # one mole in total

    def n_f(n):
        total = n.sum()
        return total * reduced_helmholtz(eos, t, total / volume, n / total)

    z = eos.compressibility(t, d, x)
    for i in range(len(x)):
        h = 1e-6
        up, down = x.copy(), x.copy()
        up[i] += h
        down[i] -= h
        derivative = (n_f(up) - n_f(down)) / (2 * h)
        assert eos.lnphi(t, d, x)[i] + math.log(z) == pytest.approx(derivative, rel=1e-7, abs=1e-7)


def test_entropy_is_minus_the_temperature_derivative_of_the_helmholtz_energy(case):
    eos, t, d, x = case
    h = 1e-4 * t
    dadt = (eos.helmholtz(t + h, d, x) - eos.helmholtz(t - h, d, x)) / (2 * h)
    assert eos.tv_entropy(t, d, x) == pytest.approx(-dadt, rel=1e-7, abs=1e-8)


def test_gibbs_energy_is_the_mole_fraction_sum_of_lnphi(case):
    eos, t, d, x = case
    assert eos.gibbs(t, d, x) / (R * t) == pytest.approx(float(x @ eos.lnphi(t, d, x)), rel=1e-10, abs=1e-12)


def mass_action_residuals(eos, t, d, x, sites):
    calcs = eos.get_assoc_calcs(t, d, x)
    n = np.array([s["mul"] for s in sites])
    X, K, m = calcs["X"], calcs["K"], calcs["m"]
    return 1.0 / X - 1.0 - (K @ (n * X)) / m, calcs


@pytest.mark.parametrize("system", list(SYSTEMS))
@pytest.mark.parametrize("density_fraction", [1e-4, 0.1, 0.5, 0.85])
def test_unbonded_fractions_satisfy_the_mass_action_equations(system, density_fraction):
    pures, binaries, x, t, _ = SYSTEMS[system]
    records = [CPAPureRecord.new(**p) for p in pures]
    params = CPAParameters.from_records(records, [CPABinaryRecord.new(**b) for b in binaries], cubic_model="srk",
                                        rdf_model="cs")
    eos = EquationOfState.cpa(params)
    x = np.array(x)
    d = density_fraction * State.tdx(eos, t, 1.0, x).max_density()
    for temperature in (t, 250.0):
        residuals, calcs = mass_action_residuals(eos, temperature, d, x, params.get_sites())
        assert np.all((calcs["X"] > 0) & (calcs["X"] <= 1))
        np.testing.assert_allclose(residuals, 0.0, atol=1e-10)
        np.testing.assert_allclose(calcs["K"], calcs["K"].T)
        np.testing.assert_allclose(calcs["Delta"] * d * np.outer(calcs["m"], calcs["m"]), calcs["K"], rtol=1e-14)


def test_pure_water_association_quantities():
    eos = make_eos([WATER], [], "srk", "kg")
    x = np.array([1.0])
    calcs = eos.get_assoc_calcs(300.0, 55000.0, x)
    assert list(calcs) == ["Delta", "X", "K", "m"]
    assert calcs["X"][0] == pytest.approx(calcs["X"][1], rel=1e-15)
    np.testing.assert_array_equal(calcs["m"], [1.0, 1.0])
    for key in ("K", "Delta"):
        assert calcs[key][0, 0] == calcs[key][1, 1] == 0.0
        assert calcs[key][0, 1] == calcs[key][1, 0] > 0.0
    # 4C water: F_assoc = 2 (ln XA - XA/2 + 1/2) + 2 (ln XB - XB/2 + 1/2)
    xa = calcs["X"][0]
    cubic = EquationOfState.cubic(CubicParameters.from_records(
        [CubicPureRecord.new(**{k: v for k, v in WATER.items() if k not in ("epsilon", "kappa", "na", "nb")})],
        cubic_model="srk"))
    f_assoc = reduced_helmholtz(eos, 300.0, 55000.0, x) - reduced_helmholtz(cubic, 300.0, 55000.0, x)
    assert f_assoc == pytest.approx(4 * (math.log(xa) - xa / 2 + 0.5), rel=1e-13)


def test_radial_distribution_function_is_one_at_zero_density():
    for rdf in ("cs", "kg"):
        eos = make_eos([WATER], [], "srk", rdf)
        calcs = eos.get_assoc_calcs(300.0, 1e-300, np.array([1.0]))
        strength = math.expm1(16655.0 / (R * 300.0)) * 0.0692 * 1.4515e-5
        assert calcs["Delta"][0, 1] == pytest.approx(strength, rel=1e-14)


@pytest.mark.parametrize("cubic_model", ["srk", "pr76", "pr78"])
@pytest.mark.parametrize("rdf_model", ["cs", "kg"])
def test_components_without_sites_give_exactly_the_cubic_values(cubic_model, rdf_model):
    rows = [dict(name="a", molar_weight=20.0, tc=300.0, pc=4e6, w=0.1), dict(name="b", molar_weight=50.0, tc=500.0,
                                                                                a0=1.5, b=6e-5, c1=0.8, c=2e-6)]
    kij = dict(id1="a", id2="b", kij={"a": 0.05, "b": 1e-4})
    cpa = EquationOfState.cpa(CPAParameters.from_records(
        [CPAPureRecord.new(**r) for r in rows], [CPABinaryRecord.new(**kij)], cubic_model=cubic_model,
        rdf_model=rdf_model))
    cubic = EquationOfState.cubic(CubicParameters.from_records(
        [CubicPureRecord.new(**r) for r in rows], [__import__("ozra.cubic").cubic.CubicBinaryRecord.new(**kij)],
        cubic_model=cubic_model))
    x = np.array([0.3, 0.7])
    for d in (10.0, 5000.0, 15000.0):
        for method in ("pressure", "helmholtz", "tv_entropy", "compressibility", "gibbs", "lnphi", "chem_pot"):
            np.testing.assert_array_equal(getattr(cpa, method)(350.0, d, x), getattr(cubic, method)(350.0, d, x))
    assert State.tpx(cpa, 350.0, 1e6, x).density == State.tpx(cubic, 350.0, 1e6, x).density


ABSENT = [
    ("ethanol + water (iteration)", 0), ("ethanol + water (iteration)", 1),
    ("water + CO2 (solvating) + n-hexane (inert)", 0), ("water + CO2 (solvating) + n-hexane (inert)", 1),
    ("A, B and C sites + water", 0),
]


@pytest.mark.parametrize("system, absent", ABSENT)
@pytest.mark.parametrize("rdf_model", ["cs", "kg"])
def test_an_absent_component_is_the_limit_of_a_vanishing_one(system, absent, rdf_model):
    pures, binaries, x, t, _ = SYSTEMS[system]
    eos = make_eos(pures, binaries, "srk", rdf_model)

    def composition(eps):
        z = np.array(x, dtype=float)
        z[absent] = 0.0
        z = z / z.sum() * (1.0 - eps)
        z[absent] = eps
        return z

    at_zero, near_zero = composition(0.0), composition(1e-12)
    d = State.tpx(eos, t, 1e5, near_zero, "liquid").density
    for method in ("lnphi", "chem_pot"):
        values = getattr(eos, method)(t, d, at_zero)
        assert np.all(np.isfinite(values))
        np.testing.assert_allclose(values, getattr(eos, method)(t, d, near_zero), rtol=1e-6, atol=1e-6)
    for method in ("pressure", "helmholtz", "tv_entropy", "gibbs"):
        assert getattr(eos, method)(t, d, at_zero) == pytest.approx(getattr(eos, method)(t, d, near_zero), rel=1e-6)
    calcs, near = eos.get_assoc_calcs(t, d, at_zero), eos.get_assoc_calcs(t, d, near_zero)
    for key in ("X", "Delta"):
        assert np.all(np.isfinite(calcs[key]))
        np.testing.assert_allclose(calcs[key], near[key], rtol=1e-6)
    state = State.tpx(eos, t, 1e5, at_zero)
    assert np.all(np.isfinite(state.lnphi()))


def test_stability_search_and_viscosity_run_on_a_cpa_state():
    from ozra.scaling import Dehlouz

    eos = make_eos([ETHANOL, WATER], [dict(id1="ethanol", id2="water", kij={"a": -0.11}, assoc_rule="cr1")],
                   "srk", "kg")
    liquid = State.tpx(eos, 340.0, 1e5, np.array([0.3, 0.7]), "liquid")
    result = liquid.min_tpd("vapor", np.array([0.6, 0.4]))
    assert math.isfinite(result.dg)
    assert np.all(np.isfinite(result.state.composition))
    viscosity = Dehlouz(liquid, [0.075, 0.056, 0.34, 0.0, 1.0, 0.0]).viscosity(-1.3)
    assert math.isfinite(viscosity) and viscosity > 0.0
