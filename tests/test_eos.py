"""EquationOfState with the cubic model (residual properties, the cubic residual and its Python classes).

Values are checked against the documented reference point, against an independent Python
implementation of the cubic equation of state (closed forms of F and P), and against
thermodynamic identities and finite differences, for srk, pr76 and pr78, pure fluids and
mixtures of 2-4 components (classic and regressed records, Soave and Twu91 alpha functions,
kij = a + b*T, volume shifts).
"""

import gc
import math
import re

import numpy as np
import pytest
from hypothesis import HealthCheck, assume, given, settings
from hypothesis import strategies as st

from ozra.cubic import CubicBinaryRecord, CubicParameters, CubicPureRecord
from ozra.eos import EquationOfState
from ozra.state import State

from conftest import R_GAS as R
from conftest import WATER

SQRT2 = math.sqrt(2.0)
# Omega_a, R*Omega_b, delta1, delta2 of the three cubic models
CONSTANTS = {
    "srk": (0.42748, 0.7203650412367967, 0.0, 1.0),
    "pr76": (0.4572355289213822, 0.6468325483129673, 1.0 - SQRT2, 1.0 + SQRT2),
    "pr78": (0.4572355289213822, 0.6468325483129673, 1.0 - SQRT2, 1.0 + SQRT2),
}
MODELS = ["srk", "pr76", "pr78"]

SETTINGS = settings(max_examples=60, deadline=None, suppress_health_check=[HealthCheck.too_slow])


# ---------------------------------------------------------------------------------------------
# An independent reference implementation of the cubic model (records, alpha, mixing rule, residual)
# ---------------------------------------------------------------------------------------------


def kappa_of(model, w):
    """Soave kappa(omega), evaluated in the documented order."""
    if model == "srk":
        return (w * 1.574 + 0.48) + (w * w) * -0.176
    if model == "pr76" or w < 0.491:
        return (w * 1.54226 + 0.37464) + (w * w) * -0.26992
    return (((w * 1.48503 + 0.379642) + (w * w) * -0.164423)) + (w * (w * w)) * 0.016666


def component_values(model, record):
    omega_a, r_omega_b, _, _ = CONSTANTS[model]
    if "pc" in record:
        rtc = R * record["tc"]
        a = rtc * rtc * omega_a / record["pc"]
        b = r_omega_b * record["tc"] / record["pc"]
    else:
        a = record.get("a", record.get("a0"))
        b = record["b"]
    return a, b, record.get("c") or 0.0


def alpha_of(model, record, t):
    tr = t / record["tc"]
    if "l" in record:
        big_l, big_m, big_n = record["l"], record["m"], record["n"]
        return tr ** (big_n * (big_m - 1.0)) * math.exp(big_l * (1.0 - tr ** (big_m * big_n)))
    kappa = kappa_of(model, record["w"]) if "w" in record else record["c1"]
    return (1.0 + kappa * (1.0 - math.sqrt(tr))) ** 2


def mixture(system, t, x):
    """a, b, c of the quadratic mixing rule with the classic combining rule."""
    model, records, kij = system["model"], system["records"], system["kij"]
    values = [component_values(model, r) for r in records]
    alphas = [alpha_of(model, r, t) for r in records]
    a = b = c = 0.0
    for i, (ai, bi, ci) in enumerate(values):
        for j, (aj, bj, cj) in enumerate(values):
            ka, kb = kij.get((min(i, j), max(i, j)), (0.0, 0.0)) if i != j else (0.0, 0.0)
            a += x[i] * x[j] * math.sqrt(ai * aj * alphas[i] * alphas[j]) * (1.0 - (ka + kb * t))
            b += x[i] * x[j] * 0.5 * (bi + bj)
            c += x[i] * x[j] * 0.5 * (ci + cj)
    return a, b, c


def reference_terms(system, t, d, x):
    """The repulsive and attractive terms of F and of P (so that tolerances can scale with them)."""
    a, b, c = mixture(system, t, x)
    _, _, d1, d2 = CONSTANTS[system["model"]]
    v = 1.0 / d
    f_rep = -math.log((v + c - b) / v)
    f_att = -a / (R * t * b * (d2 - d1)) * math.log((v + c + d2 * b) / (v + c + d1 * b))
    p_rep = R * t / (v + c - b)
    p_att = -a / ((v + c + d1 * b) * (v + c + d2 * b))
    return (f_rep, f_att), (p_rep, p_att)


def build(system):
    pure = [CubicPureRecord.new(**r) for r in system["records"]]
    names = [r["name"] for r in system["records"]]
    binary = [
        CubicBinaryRecord.new(id1=names[i], id2=names[j], kij={"a": ka, "b": kb})
        for (i, j), (ka, kb) in system["kij"].items()
    ]
    parameters = CubicParameters.from_records(
        pure, binary, cubic_model=system["model"], alpha_model=system["alpha"]
    )
    return EquationOfState.cubic(parameters)


def max_density(eos, x):
    return State.tdx(eos, 300.0, 1.0, x).max_density()


# ---------------------------------------------------------------------------------------------
# Strategies
# ---------------------------------------------------------------------------------------------


def floats(lo, hi):
    return st.floats(lo, hi, allow_nan=False, allow_infinity=False)


@st.composite
def systems(draw, min_components=1, max_components=4, models=MODELS, alphas=("soave", "twu91"), shift=True):
    model = draw(st.sampled_from(models))
    alpha = draw(st.sampled_from(alphas))
    n = draw(st.integers(min_components, max_components))
    records = []
    for i in range(n):
        record = {"name": f"comp{i}", "molar_weight": draw(floats(2.0, 200.0)), "tc": draw(floats(150.0, 700.0))}
        if draw(st.booleans()):
            record["pc"] = draw(floats(1.0e6, 1.0e7))
        else:
            record[draw(st.sampled_from(["a", "a0"]))] = draw(floats(0.05, 3.0))
            record["b"] = draw(floats(1.5e-5, 1.5e-4))
        if alpha == "soave":
            if draw(st.booleans()):
                record["w"] = draw(floats(-0.2, 1.3))
            else:
                record["c1"] = draw(floats(0.2, 1.5))
        else:
            record["l"] = draw(floats(0.0, 1.5))
            record["m"] = draw(floats(0.6, 1.3))
            record["n"] = draw(floats(0.8, 3.0))
        if shift and draw(st.booleans()):
            record["c"] = draw(floats(-5.0e-6, 5.0e-6))
        records.append(record)
    kij = {}
    for i in range(n):
        for j in range(i + 1, n):
            if draw(st.booleans()):
                kij[(i, j)] = (draw(floats(-0.2, 0.3)), draw(floats(-5.0e-4, 5.0e-4)))
    return {"model": model, "alpha": alpha, "records": records, "kij": kij}


def soave_base(system, t):
    """The smallest 1 + kappa (1 - sqrt(T/tc)) over the Soave components (inf when there are none)."""
    values = [
        1.0 + (kappa_of(system["model"], r["w"]) if "w" in r else r["c1"]) * (1.0 - math.sqrt(t / r["tc"]))
        for r in system["records"]
        if "l" not in r
    ]
    return min(values, default=math.inf)


@st.composite
def points(draw, min_components=1, max_components=4, max_fraction=0.9, positive_z=True, **kwargs):
    """A system, its equation of state, and (t, d, x) below the pole.

    The temperature keeps every Soave base 1 + kappa (1 - sqrt(T/tc)) clearly positive: where it
    changes sign, alpha = base^2 stays smooth but sqrt(alpha_i alpha_j) of the mixing rule does not.
    With positive_z, points where Z <= 0 (no logarithm of Z) are left out.
    """
    system = draw(systems(min_components, max_components, **kwargs))
    n = len(system["records"])
    weights = draw(st.lists(floats(0.05, 1.0), min_size=n, max_size=n))
    x = np.array(weights) / sum(weights)
    t = draw(floats(200.0, 650.0))
    assume(soave_base(system, 1.02 * t) > 0.02)
    fraction = draw(floats(1.0e-3, max_fraction))
    eos = build(system)
    d = fraction * max_density(eos, x)
    if positive_z:
        assume(eos.compressibility(t, d, x) > 0.0)
    return system, eos, t, d, x


def close(actual, expected, rel, scale=0.0, abs_=0.0):
    return abs(actual - expected) <= rel * max(abs(expected), scale) + abs_


# ---------------------------------------------------------------------------------------------
# The reference point of the cubic residual
# ---------------------------------------------------------------------------------------------

T0, D0 = 298.15, 1000.0


def test_reference_point(water_eos):
    x = np.array([1.0])
    p = water_eos.pressure(T0, D0, x)
    assert (p - D0 * R * T0) / (R * T0) == pytest.approx(-57.5159551979349, rel=1e-10)
    z = water_eos.compressibility(T0, D0, x)
    lnphi = water_eos.lnphi(T0, D0, x)
    assert lnphi.shape == (1,)
    assert lnphi[0] + math.log(z) == pytest.approx(-0.115660251059, rel=1e-10)
    assert water_eos.helmholtz(T0, D0, x) / (R * T0) == pytest.approx(-0.058144295861, rel=1e-10)
    assert water_eos.tv_entropy(T0, D0, x) / R == pytest.approx(-0.041951593945, rel=1e-10)


def test_reference_point_derived_properties(water_eos):
    x = np.array([1.0])
    z = water_eos.compressibility(T0, D0, x)
    assert z == pytest.approx(1.0 - 57.5159551979349 / D0, rel=1e-12)
    f = -0.058144295861
    assert water_eos.gibbs(T0, D0, x) / (R * T0) == pytest.approx(f + z - 1.0 - math.log(z), rel=1e-9)
    np.testing.assert_allclose(water_eos.chem_pot(T0, D0, x), R * T0 * water_eos.lnphi(T0, D0, x), rtol=1e-14)


def test_reference_point_through_keywords_and_ints(water_eos):
    x = np.array([1.0])
    assert water_eos.pressure(t=T0, d=1000, x=x) == water_eos.pressure(T0, D0, x)


class _Float(float):
    pass


# The call with two floats and a contiguous float64 array is read without the argument parser and the
# conversions; every other form of the same point goes through them and must give the same bits.
@pytest.mark.parametrize("form", ["numpy scalars", "float subclass", "strided x", "x subclass", "keyword x"])
@pytest.mark.parametrize("method", ["pressure", "compressibility", "helmholtz", "tv_entropy", "gibbs", "lnphi"])
def test_every_argument_form_gives_the_bits_of_the_plain_call(water_eos, method, form):
    x = np.array([1.0])
    t, d, kwargs = T0, D0, {}
    if form == "numpy scalars":
        t, d = np.float64(T0), np.float32(D0)
    elif form == "float subclass":
        t, d = _Float(T0), _Float(D0)
    elif form == "strided x":
        x = np.array([1.0, -1.0])[::2]
    elif form == "x subclass":
        x = x.view(type("Sub", (np.ndarray,), {}))
    else:
        kwargs, x = {"x": x}, None
    f = getattr(water_eos, method)
    given = f(t, d, **kwargs) if x is None else f(t, d, x)
    np.testing.assert_array_equal(given, getattr(water_eos, method)(T0, D0, np.array([1.0])))


def test_properties_repr_of_water(water_eos):
    properties = State.tdx(water_eos, T0, D0, np.array([1.0])).get_properties()
    assert repr(properties) == 'Properties(components: ["water"], molar_weight: Some([18.01528]))'
    assert properties.components == ["water"]
    np.testing.assert_array_equal(properties.molar_weight, [18.01528])


# ---------------------------------------------------------------------------------------------
# Closed forms
# ---------------------------------------------------------------------------------------------


@SETTINGS
@given(points())
def test_helmholtz_and_pressure_match_the_closed_form(point):
    system, eos, t, d, x = point
    (f_rep, f_att), (p_rep, p_att) = reference_terms(system, t, d, x)
    f = eos.helmholtz(t, d, x) / (R * t)
    assert close(f, f_rep + f_att, 1e-10, scale=abs(f_rep) + abs(f_att), abs_=1e-14), (f, f_rep + f_att)
    p = eos.pressure(t, d, x)
    assert close(p, p_rep + p_att, 1e-10, scale=abs(p_rep) + abs(p_att)), (p, p_rep + p_att)


@SETTINGS
@given(
    st.sampled_from(MODELS),
    floats(0.05, 3.0),
    floats(1.5e-5, 1.5e-4),
    floats(0.2, 1.5),
    floats(150.0, 700.0),
    floats(200.0, 650.0),
    floats(1e-3, 0.95),
)
def test_pure_helmholtz_without_shift(model, a, b, c1, tc, t, fraction):
    # srk: F = -ln(1 - b rho) - a/(b R T) ln(1 + b rho);
    # pr:  F = -ln(1 - b rho) - a/(2 sqrt2 b R T) ln((1 + (1 + sqrt2) b rho)/(1 + (1 - sqrt2) b rho)).
    record = dict(name="x", molar_weight=1.0, a=a, b=b, c1=c1, tc=tc)
    eos = EquationOfState.cubic(CubicParameters.from_records([CubicPureRecord.new(**record)], cubic_model=model))
    x = np.array([1.0])
    d = fraction * 0.9 / b
    a_t = a * (1.0 + c1 * (1.0 - math.sqrt(t / tc))) ** 2
    rep = -math.log(1.0 - b * d)
    if model == "srk":
        att = -a_t / (b * R * t) * math.log(1.0 + b * d)
    else:
        att = -a_t / (2.0 * SQRT2 * b * R * t) * math.log((1.0 + (1.0 + SQRT2) * b * d) / (1.0 + (1.0 - SQRT2) * b * d))
    f = eos.helmholtz(t, d, x) / (R * t)
    assert close(f, rep + att, 1e-10, scale=abs(rep) + abs(att), abs_=1e-15)


@SETTINGS
@given(st.lists(floats(1.5e-5, 1.5e-4), min_size=1, max_size=4), st.data())
def test_hard_body_gas(bs, data):
    # a = 0, c = 0: F = -ln(1 - b rho), P = RT/(v - b), ln phi_i = b_i rho/(1 - b rho).
    model = data.draw(st.sampled_from(MODELS))
    records = [
        CubicPureRecord.new(name=f"hb{i}", molar_weight=1.0, a=0.0, b=b, c1=0.5, tc=300.0) for i, b in enumerate(bs)
    ]
    eos = EquationOfState.cubic(CubicParameters.from_records(records, cubic_model=model))
    weights = data.draw(st.lists(floats(0.05, 1.0), min_size=len(bs), max_size=len(bs)))
    x = np.array(weights) / sum(weights)
    b = float(np.dot(x, bs))
    t = data.draw(floats(100.0, 1000.0))
    d = data.draw(floats(1e-3, 0.95)) * 0.9 / b
    v = 1.0 / d
    assert eos.helmholtz(t, d, x) / (R * t) == pytest.approx(-math.log(1.0 - b * d), rel=1e-11)
    assert eos.pressure(t, d, x) == pytest.approx(R * t / (v - b), rel=1e-11)
    assert eos.compressibility(t, d, x) == pytest.approx(1.0 / (1.0 - b * d), rel=1e-11)
    np.testing.assert_allclose(eos.lnphi(t, d, x), np.array(bs) * d / (1.0 - b * d), rtol=1e-9, atol=1e-13)


def test_hard_body_gas_examples():
    record = CubicPureRecord.new(name="hb", molar_weight=1.0, a=0.0, b=3e-5, c1=0.5, tc=300.0)
    eos = EquationOfState.cubic(CubicParameters.from_records([record], cubic_model="srk"))
    x = np.array([1.0])
    assert eos.pressure(300.0, 1000.0, x) == pytest.approx(R * 300.0 / (1e-3 - 3e-5), rel=1e-13)
    assert eos.helmholtz(300.0, 1000.0, x) == pytest.approx(-math.log(1 - 0.03) * R * 300.0, rel=1e-12)


# ---------------------------------------------------------------------------------------------
# Identities
# ---------------------------------------------------------------------------------------------


@SETTINGS
@given(points(positive_z=False))
def test_pressure_identities(point):
    _, eos, t, d, x = point
    p = eos.pressure(t, d, x)
    z = eos.compressibility(t, d, x)
    assert p == pytest.approx(z * d * R * t, rel=1e-13)
    assert p == pytest.approx(z * eos.ideal_gas_pressure(t, d), rel=1e-13)
    assert eos.ideal_gas_pressure(t, d) == d * (t * R)


@SETTINGS
@given(points())
def test_chem_pot_is_rt_lnphi(point):
    _, eos, t, d, x = point
    lnphi = eos.lnphi(t, d, x)
    chem_pot = eos.chem_pot(t, d, x)
    assert lnphi.shape == chem_pot.shape == x.shape
    np.testing.assert_allclose(chem_pot, R * t * lnphi, rtol=1e-13, atol=1e-300)


@SETTINGS
@given(points())
def test_euler_sum_of_lnphi(point):
    # sum_i x_i (ln phi_i + ln Z) = F - v dF/dv, with dF/dv = -(P - rho R T)/(R T)
    _, eos, t, d, x = point
    z = eos.compressibility(t, d, x)
    f = eos.helmholtz(t, d, x) / (R * t)
    df_dv = -(eos.pressure(t, d, x) - d * R * t) / (R * t)
    fn = eos.lnphi(t, d, x) + math.log(z)
    lhs = float(np.dot(x, fn))
    rhs = f - df_dv / d
    scale = abs(f) + abs(df_dv / d) + float(np.dot(x, np.abs(fn)))
    assert close(lhs, rhs, 1e-10, scale=scale, abs_=1e-13), (lhs, rhs)


@SETTINGS
@given(points())
def test_gibbs_identity(point):
    _, eos, t, d, x = point
    z = eos.compressibility(t, d, x)
    a = eos.helmholtz(t, d, x)
    expected = a + R * t * (z - 1.0) - R * t * math.log(z)
    scale = abs(a) + R * t * (abs(z - 1.0) + abs(math.log(z)))
    assert close(eos.gibbs(t, d, x), expected, 1e-12, scale=scale, abs_=1e-12)
    # and Gr/RT = sum_i x_i ln phi_i
    lnphi_sum = float(np.dot(x, eos.lnphi(t, d, x)))
    assert close(eos.gibbs(t, d, x) / (R * t), lnphi_sum, 1e-10, scale=scale / (R * t), abs_=1e-13)


def five_point(f, at, h):
    return (-f(at + 2 * h) + 8 * f(at + h) - 8 * f(at - h) + f(at - 2 * h)) / (12 * h)


@SETTINGS
@given(points())
def test_tv_entropy_is_minus_dA_dT(point):
    _, eos, t, d, x = point
    s = eos.tv_entropy(t, d, x)
    h = 1e-3 * t
    numeric = -five_point(lambda tt: eos.helmholtz(tt, d, x), t, h)
    scale = abs(eos.helmholtz(t, d, x)) / t
    assert close(s, numeric, 1e-6, scale=scale, abs_=1e-9), (s, numeric)


def test_tv_entropy_where_the_soave_base_is_negative():
    # above Tc (1 + 1/kappa)^2 the base 1 + kappa (1 - sqrt(Tr)) of the Soave alpha turns negative;
    # the temperature derivative must keep following alpha = base^2 there
    record = CubicPureRecord.new(name="x", molar_weight=2.0, tc=150.0, pc=1.0e6, c1=1.5)
    eos = EquationOfState.cubic(CubicParameters.from_records([record], cubic_model="srk"))
    x = np.array([1.0])
    t, d = 500.0, 4000.0  # base = 1 + 1.5 (1 - sqrt(500/150)) < 0
    numeric = -five_point(lambda tt: eos.helmholtz(tt, d, x), t, 1e-2)
    assert eos.tv_entropy(t, d, x) == pytest.approx(numeric, rel=1e-7)


@SETTINGS
@given(points())
def test_lnphi_is_the_derivative_of_nF_at_constant_volume(point):
    _, eos, t, d, x = point
    volume = 1.0 / d  # one mole in total

    def n_f(n):
        total = n.sum()
        return total * eos.helmholtz(t, total / volume, n / total) / (R * t)

    z = eos.compressibility(t, d, x)
    analytic = eos.lnphi(t, d, x) + math.log(z)
    h = 1e-4
    for i in range(len(x)):
        e = np.zeros(len(x))
        e[i] = 1.0
        numeric = five_point(lambda s: n_f(x + s * e), 0.0, h)
        scale = abs(n_f(x)) + abs(analytic[i])
        assert close(analytic[i], numeric, 1e-7, scale=scale, abs_=1e-9), (i, analytic[i], numeric)


@SETTINGS
@given(points(min_components=2, max_components=4))
def test_lnphi_of_a_mixture_is_not_trivially_equal(point):
    # Guard against a degenerate df_dn: the components of a mixture with distinct records differ.
    system, eos, t, d, x = point
    values = {tuple(sorted((k, v) for k, v in r.items() if k not in ("name", "molar_weight"))) for r in system["records"]}
    assume(len(values) == len(system["records"]))
    lnphi = eos.lnphi(t, d, x)
    assert np.all(np.isfinite(lnphi))
    assert len(set(lnphi.tolist())) > 1


# ---------------------------------------------------------------------------------------------
# Classic constants and kappa correlations
# ---------------------------------------------------------------------------------------------

ONE_COMPONENT = re.compile(
    r'CubicParameters\(\n\tmodel="(?P<model>[A-Z0-9]+)",\n\ta=(?P<a>[^,]+),\n\tb=(?P<b>[^,]+),\n\ttc=(?P<tc>[^,]+),\n\t'
    r"kappa=\[(?P<kappa>[^\]]*)\]\)"
)


def parse_one_component(parameters):
    match = ONE_COMPONENT.fullmatch(repr(parameters))
    assert match, repr(parameters)
    return float(match["a"]), float(match["b"]), float(match["tc"]), [float(k) for k in match["kappa"].split(", ")]


def kappas_of(parameters):
    match = re.search(r"kappa=\[([^\]]*)\]", repr(parameters))
    assert match, repr(parameters)
    return [float(k) for k in match[1].split(", ")] if match[1] else []


@SETTINGS
@given(st.sampled_from(MODELS), floats(100.0, 800.0), floats(5.0e5, 2.0e7), floats(-0.3, 1.5))
def test_classic_a_and_b(model, tc, pc, w):
    record = CubicPureRecord.new(name="x", molar_weight=1.0, tc=tc, pc=pc, w=w)
    parameters = CubicParameters.from_records([record], cubic_model=model)
    a, b, tc_out, kappa = parse_one_component(parameters)
    omega_a, r_omega_b, _, _ = CONSTANTS[model]
    assert a == pytest.approx((R * tc) ** 2 * omega_a / pc, rel=1e-15)
    assert b == pytest.approx(r_omega_b * tc / pc, rel=1e-15)
    assert tc_out == tc
    assert kappa == [kappa_of(model, w)]


@pytest.mark.parametrize(
    "model, omega_a, r_omega_b",
    [("srk", 0.42748, 0.7203650412367967), ("pr76", 0.4572355289213822, 0.6468325483129673),
     ("pr78", 0.4572355289213822, 0.6468325483129673)],
)
def test_classic_constants_through_the_second_virial_coefficient(model, omega_a, r_omega_b):
    # At T = tc (alpha = 1) and low density: (Z - 1)/rho -> B = b - a/(R tc).
    tc, pc = 647.14, 22.064e6
    record = CubicPureRecord.new(name="water", molar_weight=18.0, tc=tc, pc=pc, w=0.344)
    eos = EquationOfState.cubic(CubicParameters.from_records([record], cubic_model=model))
    a = (R * tc) ** 2 * omega_a / pc
    b = r_omega_b * tc / pc
    x = np.array([1.0])
    d = 1e-2
    assert (eos.compressibility(tc, d, x) - 1.0) / d == pytest.approx(b - a / (R * tc), rel=1e-6)
    # and the ratio a/b^2 distinguishes srk from pr
    expected_f = reference_terms({"model": model, "records": [dict(tc=tc, pc=pc, w=0.344)], "kij": {}}, tc, 5000.0, [1.0])[0]
    assert eos.helmholtz(tc, 5000.0, x) / (R * tc) == pytest.approx(sum(expected_f), rel=1e-10)


def test_pr76_and_pr78_share_a_and_b():
    record = CubicPureRecord.new(name="x", molar_weight=1.0, tc=400.0, pc=4.0e6, w=0.2)
    a76, b76, _, _ = parse_one_component(CubicParameters.from_records([record], cubic_model="pr76"))
    a78, b78, _, _ = parse_one_component(CubicParameters.from_records([record], cubic_model="pr78"))
    srk = parse_one_component(CubicParameters.from_records([record], cubic_model="srk"))
    assert (a76, b76) == (a78, b78)
    assert (a76, b76) != srk[:2]


@SETTINGS
@given(st.sampled_from(MODELS), st.lists(floats(-0.3, 2.0), min_size=1, max_size=6))
def test_kappa_correlations(model, omegas):
    records = [
        CubicPureRecord.new(name=f"c{i}", molar_weight=1.0, tc=400.0, pc=4.0e6, w=w) for i, w in enumerate(omegas)
    ]
    parameters = CubicParameters.from_records(records, cubic_model=model)
    assert kappas_of(parameters) == [kappa_of(model, w) for w in omegas]


@pytest.mark.parametrize(
    "model, w, kappa",
    [
        ("srk", 0.0, 0.48),
        ("pr76", 0.0, 0.37464),
        ("pr78", 0.0, 0.37464),
        ("srk", 0.344, 0.48 + 1.574 * 0.344 - 0.176 * 0.344**2),
        ("pr76", 0.344, 0.37464 + 1.54226 * 0.344 - 0.26992 * 0.344**2),
        ("pr78", 0.49, 0.37464 + 1.54226 * 0.49 - 0.26992 * 0.49**2),
        ("pr78", 0.491, 0.379642 + 1.48503 * 0.491 - 0.164423 * 0.491**2 + 0.016666 * 0.491**3),
        ("pr78", 0.6, 0.379642 + 1.48503 * 0.6 - 0.164423 * 0.6**2 + 0.016666 * 0.6**3),
        ("pr76", 0.6, 0.37464 + 1.54226 * 0.6 - 0.26992 * 0.6**2),
    ],
)
def test_kappa_values(model, w, kappa):
    record = CubicPureRecord.new(name="x", molar_weight=1.0, tc=400.0, pc=4.0e6, w=w)
    (value,) = kappas_of(CubicParameters.from_records([record], cubic_model=model))
    assert value == pytest.approx(kappa, rel=1e-14, abs=1e-16)


def test_pr78_switches_polynomials_exactly_at_0_491():
    below = math.nextafter(0.491, 0.0)
    records = [
        CubicPureRecord.new(name=f"c{i}", molar_weight=1.0, tc=400.0, pc=4.0e6, w=w)
        for i, w in enumerate([below, 0.491])
    ]
    pr78 = kappas_of(CubicParameters.from_records(records, cubic_model="pr78"))
    pr76 = kappas_of(CubicParameters.from_records(records, cubic_model="pr76"))
    assert pr78[0] == pr76[0] == (below * 1.54226 + 0.37464) + (below * below) * -0.26992
    assert pr78[1] == kappa_of("pr78", 0.491) != pr76[1]


@pytest.mark.parametrize("w", [0.5, 0.6, 0.8, 1.2, 1.6])
def test_pr78_kappa_of_heavy_components_agrees_with_thermo(w):
    # Robinson & Peng (1978): 0.379642 + 1.48503 w - 0.164423 w^2 + 0.016666 w^3, as thermo has it
    thermo_eos = pytest.importorskip("thermo.eos")
    tc, pc = 617.7, 2.11e6
    peer = thermo_eos.PR78(Tc=tc, Pc=pc, omega=w, T=450.0, P=1e5)
    record = CubicPureRecord.new(name="heavy", molar_weight=142.0, tc=tc, pc=pc, w=w)
    parameters = CubicParameters.from_records([record], cubic_model="pr78")
    assert kappas_of(parameters) == [pytest.approx(peer.kappa, rel=1e-15)]
    # and so the fugacity coefficient of the liquid at the same density
    eos, x = EquationOfState.cubic(parameters), np.array([1.0])
    assert eos.lnphi(450.0, 1.0 / peer.V_l, x)[0] == pytest.approx(peer.lnphi_l, rel=1e-9, abs=1e-9)


@pytest.mark.parametrize("model", MODELS)
def test_regressed_c1_is_kappa_under_every_model(model):
    record = CubicPureRecord.new(**WATER)
    assert kappas_of(CubicParameters.from_records([record], cubic_model=model)) == [0.6736]


@pytest.mark.parametrize("model", MODELS)
def test_soave_alpha_is_one_at_the_critical_temperature(model):
    # At T = tc: a(T) = a, so F follows from a and b alone, whatever the kappa.
    records = [
        CubicPureRecord.new(name="x", molar_weight=1.0, a=0.5, b=3e-5, c1=c1, tc=400.0) for c1 in (0.1, 1.4)
    ]
    x = np.array([1.0])
    values = [
        EquationOfState.cubic(CubicParameters.from_records([r], cubic_model=model)).helmholtz(400.0, 5000.0, x)
        for r in records
    ]
    assert values[0] == pytest.approx(values[1], rel=1e-14)


def test_twu91_with_l0_m1_has_alpha_one():
    # alpha = 1 at every temperature: equal to a Soave record with c1 = 0.
    twu = CubicPureRecord.new(name="x", molar_weight=1.0, a=0.5, b=3e-5, l=0.0, m=1.0, n=2.0, tc=400.0)
    soave = CubicPureRecord.new(name="x", molar_weight=1.0, a=0.5, b=3e-5, c1=0.0, tc=400.0)
    e_twu = EquationOfState.cubic(CubicParameters.from_records([twu], cubic_model="pr78", alpha_model="twu91"))
    e_soave = EquationOfState.cubic(CubicParameters.from_records([soave], cubic_model="pr78"))
    x = np.array([1.0])
    for t in (250.0, 400.0, 700.0):
        assert e_twu.helmholtz(t, 5000.0, x) == pytest.approx(e_soave.helmholtz(t, 5000.0, x), rel=1e-14)
        assert e_twu.tv_entropy(t, 5000.0, x) == pytest.approx(e_soave.tv_entropy(t, 5000.0, x), rel=1e-12, abs=1e-14)


def test_kij_temperature_dependence_acts_as_a_plus_b_t():
    # kij (0, 0.001) at 300 K acts as kij 0.3.
    pure = [
        CubicPureRecord.new(name="A", molar_weight=1.0, tc=300.0, pc=4.0e6, w=0.1),
        CubicPureRecord.new(name="B", molar_weight=1.0, tc=400.0, pc=3.0e6, w=0.2),
    ]
    sloped = CubicBinaryRecord.new(id1="A", id2="B", kij={"a": 0.0, "b": 0.001})
    flat = CubicBinaryRecord.new(id1="B", id2="A", kij={"a": 0.3})
    e_sloped = EquationOfState.cubic(CubicParameters.from_records(pure, [sloped], cubic_model="srk"))
    e_flat = EquationOfState.cubic(CubicParameters.from_records(pure, [flat], cubic_model="srk"))
    e_none = EquationOfState.cubic(CubicParameters.from_records(pure, cubic_model="srk"))
    x = np.array([0.4, 0.6])
    for method in ("pressure", "helmholtz", "compressibility", "gibbs"):
        assert getattr(e_sloped, method)(300.0, 2000.0, x) == pytest.approx(
            getattr(e_flat, method)(300.0, 2000.0, x), rel=1e-12
        )
        assert getattr(e_none, method)(300.0, 2000.0, x) != getattr(e_flat, method)(300.0, 2000.0, x)
    np.testing.assert_allclose(e_sloped.lnphi(300.0, 2000.0, x), e_flat.lnphi(300.0, 2000.0, x), rtol=1e-11)
    # the entropy picks up -dk/dT: it differs from the constant-kij one
    assert e_sloped.tv_entropy(300.0, 2000.0, x) != pytest.approx(e_flat.tv_entropy(300.0, 2000.0, x), rel=1e-6)


# ---------------------------------------------------------------------------------------------
# max_density
# ---------------------------------------------------------------------------------------------


@SETTINGS
@given(
    st.lists(st.tuples(floats(1.5e-5, 1.5e-4), floats(-5e-6, 5e-6), floats(0.05, 1.0)), min_size=1, max_size=5),
    st.sampled_from(MODELS),
)
def test_max_density(components, model):
    records = [
        CubicPureRecord.new(name=f"c{i}", molar_weight=1.0, a=0.3, b=b, c=c, c1=0.5, tc=400.0)
        for i, (b, c, _) in enumerate(components)
    ]
    eos = EquationOfState.cubic(CubicParameters.from_records(records, cubic_model=model))
    weights = np.array([w for _, _, w in components])
    x = weights / weights.sum()
    total = 0.0
    for xi, (b, c, _) in zip(x, components):
        total += xi * (b - c)
    for t, d in [(300.0, 1.0), (500.0, 1000.0)]:
        assert State.tdx(eos, t, d, x).max_density() == pytest.approx(0.9 / total, rel=1e-15)


def test_max_density_examples():
    x = np.array([1.0])
    plain = CubicPureRecord.new(name="x", molar_weight=1.0, a=0.3, b=3e-5, c1=0.5, tc=400.0)
    shifted = CubicPureRecord.new(name="x", molar_weight=1.0, a=0.3, b=3e-5, c=1e-5, c1=0.5, tc=400.0)
    for record, expected in ((plain, 30000.0), (shifted, 45000.0)):
        eos = EquationOfState.cubic(CubicParameters.from_records([record], cubic_model="srk"))
        assert State.tdx(eos, 300.0, 1000.0, x).max_density() == pytest.approx(expected, rel=1e-13)


def test_max_density_of_water(water_eos):
    assert State.tdx(water_eos, T0, D0, np.array([1.0])).max_density() == pytest.approx(0.9 / 0.0145e-3, rel=1e-15)


# ---------------------------------------------------------------------------------------------
# Non-physical points
# ---------------------------------------------------------------------------------------------


@pytest.mark.parametrize("model", MODELS)
def test_nan_for_non_positive_compressibility(model, classic_records):
    (record,) = classic_records(("water", 18.01528, 647.14, 22.064e6, 0.344))
    eos = EquationOfState.cubic(CubicParameters.from_records([record], cubic_model=model))
    x = np.array([1.0])
    t = 300.0
    top = max_density(eos, x)
    candidates = [f * top for f in np.linspace(0.02, 0.99, 98)]
    negative = [d for d in candidates if eos.compressibility(t, d, x) <= 0.0]
    assert negative, "expected a density with Z <= 0 for liquid-like water at 300 K"
    for d in negative[:: max(1, len(negative) // 5)]:
        assert math.isfinite(eos.pressure(t, d, x))
        assert eos.pressure(t, d, x) <= 0.0
        assert math.isfinite(eos.compressibility(t, d, x))
        assert math.isfinite(eos.helmholtz(t, d, x))
        assert math.isfinite(eos.tv_entropy(t, d, x))
        assert np.all(np.isnan(eos.lnphi(t, d, x)))
        assert np.all(np.isnan(eos.chem_pot(t, d, x)))
        assert math.isnan(eos.gibbs(t, d, x))
        assert math.isnan(State.tdx(eos, t, d, x).tp_entropy())


def test_beyond_the_pole_gives_nan_not_an_error(water_eos):
    x = np.array([1.0])
    d = 1.05 / 0.0145e-3  # beyond 1/b
    assert math.isnan(water_eos.helmholtz(T0, d, x))
    assert math.isnan(water_eos.gibbs(T0, d, x))
    assert np.all(np.isnan(water_eos.lnphi(T0, d, x)))
    assert math.isfinite(water_eos.pressure(T0, d, x))


# ---------------------------------------------------------------------------------------------
# Independent equations of state
# ---------------------------------------------------------------------------------------------


def test_cubic_twice_gives_independent_equal_equations_of_state():
    pure = [CubicPureRecord.new(**WATER), CubicPureRecord.new(name="methane", molar_weight=16.04, tc=190.56, pc=4.599e6, w=0.011)]
    binary = [CubicBinaryRecord.new(id1="water", id2="methane", kij={"a": 0.05, "b": 0.0})]
    parameters = CubicParameters.from_records(pure, binary, cubic_model="pr78", alpha_model="soave")
    first = EquationOfState.cubic(parameters)
    second = EquationOfState.cubic(parameters)
    assert first is not second
    x = np.array([0.3, 0.7])
    points = [(300.0, 1000.0), (450.0, 20000.0)]
    results = [[getattr(first, m)(t, d, x) for m in ("pressure", "helmholtz", "tv_entropy", "gibbs", "lnphi")] for t, d in points]
    del first, parameters
    gc.collect()
    for (t, d), expected in zip(points, results):
        actual = [getattr(second, m)(t, d, x) for m in ("pressure", "helmholtz", "tv_entropy", "gibbs", "lnphi")]
        for a, e in zip(actual, expected):
            np.testing.assert_array_equal(a, e)


def test_state_keeps_its_equation_of_state_alive():
    eos = EquationOfState.cubic(CubicParameters.from_records([CubicPureRecord.new(**WATER)], cubic_model="srk"))
    x = np.array([1.0])
    expected = eos.helmholtz(T0, D0, x)
    state = State.tdx(eos, T0, D0, x)
    del eos
    gc.collect()
    assert state.helmholtz() == expected


@SETTINGS
@given(points(max_components=3))
def test_state_tdx_agrees_with_the_equation_of_state(point):
    _, eos, t, d, x = point
    state = State.tdx(eos, t, d, x)
    assert state.pressure == eos.pressure(t, d, x)
    assert state.helmholtz() == eos.helmholtz(t, d, x)
    assert state.tv_entropy() == eos.tv_entropy(t, d, x)
    assert state.compressibility() == eos.compressibility(t, d, x)
    assert state.gibbs() == eos.gibbs(t, d, x)
    np.testing.assert_array_equal(state.lnphi(), eos.lnphi(t, d, x))
    z = eos.compressibility(t, d, x)
    assert state.tp_entropy() == pytest.approx(eos.tv_entropy(t, d, x) + R * math.log(z), rel=1e-12, abs=1e-12)
