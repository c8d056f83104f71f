"""ozra's cubic equation of state next to teqp's, when teqp happens to be installed.

teqp is not a dependency of the test suite: without it this file is skipped. (To run it:
``pip install "teqp>=0.23.2,<0.24"``, the version of the benchmark extra.)

teqp computes a_i and b_i from tc and pc with its own, slightly different, Omega constants, so the
ozra side is built from regressed records carrying teqp's own a_i and b_i (read back with get_a at
T = tc, where every alpha is 1, and get_b); the Soave alpha is teqp's Mathias-Copeman alpha with
c = [kappa, 0, 0], the Twu91 alpha its Twu alpha with c = [L, M, N]. teqp has no volume shift and a
constant kij, so shifts are left out and kij = a + b*T is handed to teqp at the temperature used.
"""

import math

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

teqp = pytest.importorskip("teqp")

from ozra.cubic import CubicBinaryRecord, CubicParameters, CubicPureRecord  # noqa: E402
from ozra.eos import EquationOfState  # noqa: E402

R = 8.31446261815324
SETTINGS = settings(max_examples=40, deadline=None, suppress_health_check=[HealthCheck.too_slow])


def kappa_of(model, w):
    if model == "srk":
        return 0.48 + 1.574 * w - 0.176 * w * w
    if model == "pr76" or w < 0.491:
        return 0.37464 + 1.54226 * w - 0.26992 * w * w
    return 0.379642 + 1.48503 * w - 0.164423 * w * w + 0.016666 * w**3


def teqp_model(model, comps, alpha, kmat):
    definition = {
        "type": "SRK" if model == "srk" else "PR",
        "Tcrit / K": [c["tc"] for c in comps],
        "pcrit / Pa": [c["pc"] for c in comps],
        "acentric": [c.get("w", 0.0) for c in comps],
        "kmat": kmat,
        "alpha": [
            {"type": "Twu", "c": [c["l"], c["m"], c["n"]]}
            if alpha == "twu91"
            else {"type": "Mathias-Copeman", "c": [c["kappa"], 0.0, 0.0]}
            for c in comps
        ],
    }
    return teqp.make_model({"kind": "cubic", "model": definition})


def build_pair(model, alpha, comps, kij, t):
    n = len(comps)
    kmat = [[0.0] * n for _ in range(n)]
    for (i, j), (ka, kb) in kij.items():
        kmat[i][j] = kmat[j][i] = ka + kb * t
    peer = teqp_model(model, comps, alpha, kmat)
    records = []
    for i, c in enumerate(comps):
        z = np.zeros(n)
        z[i] = 1.0
        a_i = float(peer.get_a(c["tc"], z))
        b_i = float(peer.get_b(c["tc"], z))
        record = dict(name=f"c{i}", molar_weight=10.0, tc=c["tc"], a=a_i, b=b_i)
        if alpha == "twu91":
            record.update(l=c["l"], m=c["m"], n=c["n"])
        else:
            record["c1"] = c["kappa"]
        records.append(CubicPureRecord.new(**record))
    binary = [
        CubicBinaryRecord.new(id1=f"c{i}", id2=f"c{j}", kij={"a": ka, "b": kb}) for (i, j), (ka, kb) in kij.items()
    ]
    eos = EquationOfState.cubic(CubicParameters.from_records(records, binary, cubic_model=model, alpha_model=alpha))
    return eos, peer


def floats(lo, hi):
    return st.floats(lo, hi, allow_nan=False, allow_infinity=False)


@st.composite
def cases(draw):
    model = draw(st.sampled_from(["srk", "pr76", "pr78"]))
    alpha = draw(st.sampled_from(["soave", "twu91"]))
    n = draw(st.integers(1, 4))
    t = draw(floats(200.0, 600.0))
    comps = []
    for _ in range(n):
        tc = draw(floats(150.0, 700.0))
        c = {"tc": tc, "pc": draw(floats(1.0e6, 1.0e7))}
        if alpha == "twu91":
            c.update(l=draw(floats(0.0, 1.5)), m=draw(floats(0.6, 1.3)), n=draw(floats(0.8, 3.0)))
        else:
            c["w"] = draw(floats(0.0, 1.0))
            c["kappa"] = kappa_of(model, c["w"])
            # keep 1 + kappa (1 - sqrt(T/tc)) positive (see tests/test_eos.py)
            if 1.0 + c["kappa"] * (1.0 - math.sqrt(t / tc)) < 0.05:
                c["kappa"] = 0.0
        comps.append(c)
    kij = {}
    for i in range(n):
        for j in range(i + 1, n):
            if draw(st.booleans()):
                slope = draw(st.one_of(st.just(0.0), floats(-5.0e-4, 5.0e-4)))
                kij[(i, j)] = (draw(floats(-0.2, 0.3)), slope)
    weights = draw(st.lists(floats(0.05, 1.0), min_size=n, max_size=n))
    x = np.array(weights) / sum(weights)
    fraction = draw(floats(1e-3, 0.85))
    return model, alpha, comps, kij, t, x, fraction


@SETTINGS
@given(cases())
def test_agrees_with_teqp(case):
    model, alpha, comps, kij, t, x, fraction = case
    eos, peer = build_pair(model, alpha, comps, kij, t)
    b = float(peer.get_b(t, x))
    d = fraction / b
    assert peer.get_R(x) == pytest.approx(R, rel=1e-15)

    ar00 = peer.get_Ar00(t, d, x)
    ar01 = peer.get_Ar01(t, d, x)
    ar10 = peer.get_Ar10(t, d, x)
    scale = 1.0 + abs(ar00) + abs(ar01) + abs(ar10)
    assert eos.helmholtz(t, d, x) / (R * t) == pytest.approx(ar00, rel=1e-9, abs=1e-11 * scale)
    assert eos.compressibility(t, d, x) == pytest.approx(1.0 + ar01, rel=1e-9, abs=1e-11 * scale)
    assert eos.pressure(t, d, x) == pytest.approx(d * R * t * (1.0 + ar01), rel=1e-9, abs=1e-11 * scale * d * R * t)
    if all(kb == 0.0 for _, kb in kij.values()):
        # teqp's kij is constant: its entropy has no -dkij/dT term
        assert eos.tv_entropy(t, d, x) / R == pytest.approx(ar10 - ar00, rel=1e-8, abs=1e-10 * scale)
    if 1.0 + ar01 > 0.0:
        expected = np.log(peer.get_fugacity_coefficients(t, d * x))
        np.testing.assert_allclose(eos.lnphi(t, d, x), expected, rtol=1e-8, atol=1e-10 * scale)


def test_water_example_agrees_with_canonical_pr():
    # teqp's canonical PR (1976 kappa) from tc, pc, w against the same ozra record, loose tolerance:
    # only the Omega constants differ in the last digits.
    tc, pc, w = 647.14, 22.064e6, 0.344
    peer = teqp.canonical_PR([tc], [pc], [w])
    record = CubicPureRecord.new(name="water", molar_weight=18.01528, tc=tc, pc=pc, w=w)
    eos = EquationOfState.cubic(CubicParameters.from_records([record], cubic_model="pr76"))
    x = np.array([1.0])
    for t, d in [(300.0, 50000.0), (350.0, 40500.0), (500.0, 100.0)]:
        p_peer = d * R * t * (1.0 + peer.get_Ar01(t, d, x))
        assert eos.pressure(t, d, x) == pytest.approx(p_peer, rel=1e-6, abs=1e-6 * d * R * t)
        np.testing.assert_allclose(
            eos.lnphi(t, d, x), np.log(peer.get_fugacity_coefficients(t, d * x)), rtol=1e-6, atol=1e-8
        )
