"""Derivatives of the residual Helmholtz energy: `EquationOfState.helmholtz_derivative` (the reduced
derivatives A^r_{nt,nd} in tau = 1/T and delta = rho) and `State.lnphi_derivatives`, both exact to
rounding. Checked against teqp's `get_Arxy` on identical parameters, against independent mpmath
evaluations of the same models (tests/mp_reference.py) where teqp's association iteration stops short,
and against the properties the fast hand-written paths give."""

import math

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import mp_reference
from cpa_systems import ETHANOL, METHANOL, WATER
from ozra.cpa import CPAPureRecord, CPAParameters
from ozra.cubic import CubicBinaryRecord, CubicParameters, CubicPureRecord
from ozra.eos import EquationOfState
from ozra.state import State
from test_cpa_peers import models as cpa_models
from test_peers import build_pair, cases, kappa_of

teqp = pytest.importorskip("teqp")

R = 8.31446261815324
ORDERS = [(nt, nd) for nt in range(3) for nd in range(4)]


def teqp_orders(peer, t, d, x):
    """The (nt, nd) teqp's get_Arxy offers, with its values."""
    out = {}
    for nt, nd in ORDERS:
        try:
            out[(nt, nd)] = peer.get_Arxy(nt, nd, t, d, x)
        except (RuntimeError, ValueError):
            continue
    return out


MIXTURE = [dict(tc=190.56, pc=4.599e6, w=0.011), dict(tc=369.83, pc=4.248e6, w=0.1523),
           dict(tc=617.7, pc=2.11e6, w=0.4923)]
TWU = [dict(tc=190.56, pc=4.599e6, l=0.1471, m=0.9074, n=1.8243), dict(tc=369.83, pc=4.248e6, l=0.3756, m=0.8585,
       n=1.9917), dict(tc=617.7, pc=2.11e6, l=0.5617, m=0.8212, n=2.2178)]


@pytest.mark.parametrize("model", ["srk", "pr78"])
@pytest.mark.parametrize("alpha", ["soave", "twu91"])
def test_agrees_with_teqp_from_dilute_gas_to_the_packing_limit(model, alpha):
    comps = [dict(c) for c in (TWU if alpha == "twu91" else MIXTURE)]
    for c in comps:
        if alpha == "soave":
            c["kappa"] = kappa_of(model, c["w"])
    x = np.array([0.5, 0.3, 0.2])
    for t in (150.0, 300.0, 600.0):
        eos, peer = build_pair(model, alpha, comps, {(0, 1): (0.02, 0.0), (1, 2): (-0.01, 0.0)}, t)
        b = float(peer.get_b(t, x))
        for fraction in (1e-5, 1e-2, 0.3, 0.7, 0.95, 0.99):
            d = fraction / b
            for (nt, nd), expected in teqp_orders(peer, t, d, x).items():
                got = eos.helmholtz_derivative(t, d, x, nt, nd)
                assert got == pytest.approx(expected, rel=1e-12, abs=1e-14), (t, fraction, nt, nd)


SETTINGS = settings(max_examples=30, deadline=None, suppress_health_check=[HealthCheck.too_slow])


@SETTINGS
@given(cases())
def test_fast_paths_equal_the_engine(case):
    # The hand-written F, Z and entropy (tuned mixing rule) against the engine's plain mixing rule.
    model, alpha, comps, kij, t, x, fraction = case
    eos, peer = build_pair(model, alpha, comps, kij, t)
    d = fraction / float(peer.get_b(t, x))
    a00 = eos.helmholtz_derivative(t, d, x)
    a01 = eos.helmholtz_derivative(t, d, x, 0, 1)
    a10 = eos.helmholtz_derivative(t, d, x, 1, 0)
    scale = 1.0 + abs(a00) + abs(a01) + abs(a10)
    assert eos.helmholtz(t, d, x) / (R * t) == pytest.approx(a00, rel=1e-13, abs=1e-14 * scale)
    assert eos.compressibility(t, d, x) - 1.0 == pytest.approx(a01, rel=1e-13, abs=1e-14 * scale)
    assert eos.tv_entropy(t, d, x) / R == pytest.approx(a10 - a00, rel=1e-13, abs=1e-14 * scale)


CPA_CASES = [
    ("water", [WATER], [1.0], [(300.0, 54000.0), (500.0, 100.0), (620.0, 20000.0)]),
    ("ethanol+water", [ETHANOL, WATER], [0.3, 0.7], [(300.0, 30000.0), (400.0, 500.0)]),
    ("methanol+ethanol+water", [METHANOL, ETHANOL, WATER], [0.2, 0.3, 0.5], [(330.0, 35000.0)]),
]


@pytest.mark.slow  # mpmath at 40 to 60 digits
@pytest.mark.parametrize("rdf", ["cs", "kg"])
@pytest.mark.parametrize("label, records, x, points", CPA_CASES, ids=[c[0] for c in CPA_CASES])
def test_cpa_agrees_with_an_mpmath_evaluation(rdf, label, records, x, points):
    eos = EquationOfState.cpa(CPAParameters.from_records([CPAPureRecord.new(**r) for r in records], rdf_model=rdf,
                                                         cubic_model="srk"))
    kij = [[0.0] * len(records) for _ in records]

    def alphar(t, rho, xs):
        return mp_reference.cpa_alphar(records, kij, rdf, t, rho, xs)

    for t, d in points:
        for nt, nd in ORDERS:
            expected = mp_reference.reduced_derivative(alphar, t, d, x, nt, nd)
            got = eos.helmholtz_derivative(t, d, np.array(x), nt, nd)
            assert got == pytest.approx(expected, rel=1e-12, abs=1e-13), (t, d, nt, nd)


@pytest.mark.parametrize("rdf", ["cs", "kg"])
def test_cpa_agrees_with_teqp(rdf):
    # teqp differentiates through its own association iteration, which stops near 1e-10.
    eos, peer = cpa_models([ETHANOL, WATER], [["e", "H"], ["e", "e", "H", "H"]], rdf)
    x = np.array([0.4, 0.6])
    for t, d in [(300.0, 30000.0), (360.0, 20000.0), (400.0, 500.0)]:
        for (nt, nd), expected in teqp_orders(peer, t, d, x).items():
            assert eos.helmholtz_derivative(t, d, x, nt, nd) == pytest.approx(expected, rel=1e-9, abs=1e-11)


def test_identities_of_the_reduced_derivatives():
    eos = EquationOfState.cpa(CPAParameters.from_records([CPAPureRecord.new(**WATER)], rdf_model="cs",
                                                         cubic_model="srk"))
    x = np.array([1.0])
    t, d = 350.0, 50000.0
    # Z = 1 + A01, and (dp/drho)_T = RT (1 + 2 A01 + A02) against a central difference of p.
    assert eos.compressibility(t, d, x) == pytest.approx(1.0 + eos.helmholtz_derivative(t, d, x, 0, 1), rel=1e-13)
    h = 1e-5 * d
    slope = (eos.pressure(t, d + h, x) - eos.pressure(t, d - h, x)) / (2 * h)
    exact = R * t * (1 + 2 * eos.helmholtz_derivative(t, d, x, 0, 1) + eos.helmholtz_derivative(t, d, x, 0, 2))
    assert slope == pytest.approx(exact, rel=1e-7)


@pytest.mark.parametrize("kwargs, error, text", [
    (dict(nt=3), ValueError, "argument 'nt': 3 is not in the range 0 to 2"),
    (dict(nd=4), ValueError, "argument 'nd': 4 is not in the range 0 to 3"),
    (dict(nt=-1), ValueError, "argument 'nt': -1 is not in the range 0 to 2"),
    (dict(nd=1.0), TypeError, "argument 'nd'"),
])
def test_orders_outside_the_range_are_refused(kwargs, error, text):
    record = CubicPureRecord.new(name="methane", molar_weight=16.04, tc=190.56, pc=4.599e6, w=0.011)
    eos = EquationOfState.cubic(CubicParameters.from_records([record], cubic_model="pr78"))
    with pytest.raises(error) as raised:
        eos.helmholtz_derivative(200.0, 100.0, np.array([1.0]), **kwargs)
    assert text in str(raised.value)


def cubic_mixture():
    """Methane + n-hexane (SRK) from regressed a, b and Soave c1, so that the mpmath model has the same ones."""
    ref = [dict(a0=0.2303, b=2.985e-5, c1=0.4962, tc=190.56), dict(a0=2.494, b=1.2086e-4, c1=0.9410, tc=507.6)]
    records = [CubicPureRecord.new(name=name, molar_weight=m, a=c["a0"], b=c["b"], c1=c["c1"], tc=c["tc"])
               for name, m, c in zip(["methane", "n-hexane"], [16.04, 86.18], ref)]
    kij = [CubicBinaryRecord.new(id1="methane", id2="n-hexane", kij={"a": 0.03, "b": 0.0})]
    eos = EquationOfState.cubic(CubicParameters.from_records(records, kij, cubic_model="srk"))
    return eos, ref, [[0.0, 0.03], [0.03, 0.0]]


@pytest.mark.slow  # mpmath
def test_lnphi_derivatives_agree_with_mpmath_differences():
    eos, ref, kij = cubic_mixture()
    cpa, _ = cpa_models([ETHANOL, WATER], [["e", "H"], ["e", "e", "H", "H"]], "kg")
    cases = [
        (eos, lambda t, rho, x: mp_reference.cubic_alphar(ref, kij, "srk", t, rho, x), 250.0, 3e6, [0.6, 0.4]),
        (cpa, lambda t, rho, x: mp_reference.cpa_alphar([ETHANOL, WATER], [[0, 0], [0, 0]], "kg", t, rho, x),
         320.0, 1e5, [0.3, 0.7]),
    ]
    for ours, alphar, t, p, x in cases:
        state = State.tpx(ours, t, p, np.array(x))
        d = state.lnphi_derivatives()
        dt, dp, dn = mp_reference.lnphi_derivatives(alphar, t, state.pressure, x, state.density)
        np.testing.assert_allclose(d["t"], dt, rtol=1e-9)
        np.testing.assert_allclose(d["p"], dp, rtol=1e-9)
        np.testing.assert_allclose(d["n"], dn, rtol=1e-9, atol=1e-12)


@settings(max_examples=25, deadline=None)
@given(t=st.floats(200.0, 400.0), p=st.floats(1e5, 2e7), x0=st.floats(0.05, 0.95))
def test_lnphi_derivatives_obey_the_gibbs_duhem_and_residual_identities(t, p, x0):
    eos, _, _ = cubic_mixture()
    x = np.array([x0, 1.0 - x0])
    state = State.tpx(eos, t, p, x)
    d = state.lnphi_derivatives()
    # sum_i x_i d ln phi_i/dn_j = 0;  sum_i x_i d ln phi_i/dP = (Z - 1)/P;  sum_i x_i d ln phi_i/dT = -h^r/(RT^2)
    np.testing.assert_allclose(x @ d["n"], 0.0, atol=1e-10 * np.abs(d["n"]).max())
    np.testing.assert_allclose(d["n"], d["n"].T, rtol=0, atol=1e-12 * np.abs(d["n"]).max())
    z = state.compressibility()
    assert x @ d["p"] == pytest.approx((z - 1.0) / state.pressure, rel=1e-9, abs=1e-14 / state.pressure)
    hr = R * t * (eos.helmholtz_derivative(t, state.density, x, 1, 0) + eos.helmholtz_derivative(t, state.density, x,
                                                                                                  0, 1))
    assert x @ d["t"] == pytest.approx(-hr / (R * t * t), rel=1e-9, abs=1e-12)


@pytest.mark.parametrize("rdf", ["cs", "kg"])
def test_contributions_add_up_to_the_residual_properties(rdf):
    eos = EquationOfState.cpa(CPAParameters.from_records([CPAPureRecord.new(**r) for r in (ETHANOL, WATER)],
                                                         rdf_model=rdf, cubic_model="srk"))
    cubic_only = EquationOfState.cubic(CubicParameters.from_records(
        [CubicPureRecord.new(name=r["name"], molar_weight=r["molar_weight"], a=r["a0"], b=r["b"], c1=r["c1"],
                             tc=r["tc"]) for r in (ETHANOL, WATER)], cubic_model="srk"))
    x = np.array([0.4, 0.6])
    for t, d in [(300.0, 30000.0), (400.0, 500.0)]:
        shares = eos.contributions(t, d, x)
        assert list(shares) == ["cubic", "association"]
        assert sum(s["helmholtz"] for s in shares.values()) == pytest.approx(eos.helmholtz(t, d, x), rel=1e-13)
        residual_pressure = eos.pressure(t, d, x) - d * R * t
        assert sum(s["pressure"] for s in shares.values()) == pytest.approx(residual_pressure, rel=1e-12,
                                                                              abs=1e-12 * d * R * t)
        # the cubic term of CPA is the cubic model of the same parameters
        assert shares["cubic"]["helmholtz"] == pytest.approx(cubic_only.helmholtz(t, d, x), rel=1e-13)
        assert shares["cubic"]["pressure"] == pytest.approx(cubic_only.pressure(t, d, x) - d * R * t, rel=1e-12)
        assert list(cubic_only.contributions(t, d, x)) == ["cubic"]


def test_array_form_equals_the_scalar_method_bit_for_bit():
    eos, _, _ = cubic_mixture()
    cpa, _ = cpa_models([ETHANOL, WATER], [["e", "H"], ["e", "e", "H", "H"]], "cs")
    t = np.linspace(250.0, 400.0, 4)[:, None]
    rho = np.array([10.0, 5000.0, 15000.0])
    xs = np.array([[0.3, 0.7], [0.6, 0.4], [0.9, 0.1]])
    for model in (eos, cpa):
        for nt, nd in [(0, 0), (1, 2), (2, 3)]:
            got = model.helmholtz_derivative_array(t, rho, xs, nt=nt, nd=nd)
            assert got.shape == (4, 3)
            expected = [[model.helmholtz_derivative(float(ti[0]), float(r), x, nt, nd) for r, x in zip(rho, xs)]
                        for ti in t]
            assert got.tolist() == expected
    with pytest.raises(ValueError, match="argument 'nd'"):
        eos.helmholtz_derivative_array(t, rho, xs, nd=4)
