"""ozra's CPA next to teqp's and thermopack's on identical parameters.

teqp (CR1 between 2B/4C sites, cs and kg) takes the same a0, b, c1, Tc, epsilon, beta and R, and its
F and derivatives agree to 1e-12 relative. thermopack (CR1, kg by default and cs through
``use_simplified_cpa(False)``) is given the same pure parameters with ``set_pure_params``; its
critical temperatures (used in the alpha function) are those of its own database, which the
records below copy (water 647.3 K, ethanol 514.71 K), and its gas constant is ours. Its X solver
stops at its own tolerance, so it is compared at 1e-10.

teqp solves the unbonded fractions by an iteration with its own stopping test and differentiates
through it; where association is weak (low density) that leaves differences of a few 1e-12 in F and
up to 1e-11 in the derivatives, so there the comparison is at 1e-10, and a Richardson-extrapolated
difference of ozra's F confirms ozra's Z to 1e-12 at such a point. At liquid densities everything
agrees to 1e-12.
"""

from ctypes import POINTER, byref, c_bool

import numpy as np
import pytest

from cpa_systems import ETHANOL, WATER
from ozra.cpa import CPABinaryRecord, CPAParameters, CPAPureRecord
from ozra.eos import EquationOfState

teqp = pytest.importorskip("teqp")

R = 8.31446261815324
POINTS = [(300.0, 54000.0), (350.0, 50000.0), (450.0, 40000.0), (500.0, 100.0), (373.0, 1.0)]
MIXED_POINTS = [(300.0, 16000.0), (340.0, 14000.0), (400.0, 500.0)]


def teqp_pure(rec, cls):
    return {"a0i / Pa m^6/mol^2": rec["a0"], "bi / m^3/mol": rec["b"], "c1": rec["c1"], "Tc / K": rec["tc"],
            "epsABi / J/mol": rec["epsilon"], "betaABi": rec["kappa"], "sites": cls}


def models(records, sites, rdf):
    peer = teqp.make_model({"kind": "CPA", "validate": False, "model": {
        "cubic": "SRK", "radial_dist": rdf.upper(), "R_gas / J/mol/K": R,
        "pures": [teqp_pure(r, s) for r, s in zip(records, sites)]}})
    ours = EquationOfState.cpa(CPAParameters.from_records([CPAPureRecord.new(**r) for r in records],
                                                          rdf_model=rdf, cubic_model="srk"))
    return ours, peer


def compare(ours, peer, t, d, x):
    # teqp's unbonded fractions come from an iteration with its own stopping test; where the
    # association is weak (low density) that leaves a difference of up to a few 1e-12 in F and
    # 1e-11 in the derivatives it differentiates through the iteration.
    rel = 1e-12 if d > 1000.0 else 1e-10
    f = ours.helmholtz(t, d, x) / (R * t)
    assert f == pytest.approx(peer.get_Ar00(t, d, x), rel=rel, abs=1e-12)
    tol = dict(rel=rel, abs=1e-12 if d > 1000.0 else 1e-10)
    assert ours.compressibility(t, d, x) - 1.0 == pytest.approx(peer.get_Ar01(t, d, x), **tol)
    assert ours.tv_entropy(t, d, x) / R == pytest.approx(peer.get_Ar10(t, d, x) - peer.get_Ar00(t, d, x), **tol)
    lnphi = np.log(peer.get_fugacity_coefficients(t, d * x))
    np.testing.assert_allclose(ours.lnphi(t, d, x), lnphi, rtol=tol["rel"], atol=tol["abs"])


@pytest.mark.parametrize("rdf", ["cs", "kg"])
@pytest.mark.parametrize("t, d", POINTS)
def test_water_agrees_with_teqp(rdf, t, d):
    ours, peer = models([WATER], [["e", "e", "H", "H"]], rdf)
    compare(ours, peer, t, d, np.array([1.0]))


@pytest.mark.parametrize("rdf", ["cs", "kg"])
@pytest.mark.parametrize("t, d", MIXED_POINTS)
@pytest.mark.parametrize("x_water", [0.1, 0.5, 0.9])
def test_ethanol_water_agrees_with_teqp(rdf, t, d, x_water):
    ours, peer = models([ETHANOL, WATER], [["e", "H"], ["e", "e", "H", "H"]], rdf)
    compare(ours, peer, t, d, np.array([1.0 - x_water, x_water]))


def test_compressibility_matches_an_extrapolated_difference_where_teqp_differs():
    ours, peer = models([ETHANOL, WATER], [["e", "H"], ["e", "e", "H", "H"]], "cs")
    t, d, x = 400.0, 500.0, np.array([0.5, 0.5])

    def slope(h):
        return (ours.helmholtz(t, d + h, x) - ours.helmholtz(t, d - h, x)) / (2 * h * R * t)

    extrapolated = d * (4 * slope(1.25) - slope(2.5)) / 3
    assert ours.compressibility(t, d, x) - 1.0 == pytest.approx(extrapolated, rel=1e-12)


@pytest.fixture(scope="module")
def thermopack_cpa():
    cpa = pytest.importorskip("thermopack.cpa").cpa

    def build(names, records, rdf):
        peer = cpa(names, "SRK")
        # use_simplified_cpa hands ctypes an int where it declared a bool pointer; call it directly
        peer.s_set_cpa_formulation.argtypes = [POINTER(c_bool), POINTER(c_bool)]
        peer.s_set_cpa_formulation(byref(c_bool(rdf == "kg")), byref(c_bool(False)))
        for i, r in enumerate(records, start=1):
            peer.set_pure_params(i, [r["a0"] * 1e6, r["b"] * 1e3, r["epsilon"], r["kappa"], r["c1"]])
        return peer

    return build


@pytest.mark.parametrize("rdf", ["cs", "kg"])
def test_agrees_with_thermopack(thermopack_cpa, rdf):
    cases = [("H2O", [WATER], [], np.array([1.0]), POINTS[:4]),
             ("ETOH,H2O", [ETHANOL, WATER], [dict(id1="ethanol", id2="water", kij={"a": -0.11}, assoc_rule="cr1")],
              np.array([0.4, 0.6]), MIXED_POINTS)]
    for names, records, binaries, x, points in cases:
        peer = thermopack_cpa(names, records, rdf)
        if binaries:
            peer.set_kij(1, 2, -0.11, 0.0)
        ours = EquationOfState.cpa(CPAParameters.from_records(
            [CPAPureRecord.new(**r) for r in records], [CPABinaryRecord.new(**b) for b in binaries],
            rdf_model=rdf, cubic_model="srk"))
        for t, d in points:
            (p,) = peer.pressure_tv(t, 1.0 / d, x)
            assert ours.pressure(t, d, x) == pytest.approx(p, rel=1e-10, abs=1e-6)
            (lnphi,) = peer.thermo_tvp(t, 1.0 / d, x)
            np.testing.assert_allclose(ours.lnphi(t, d, x), lnphi, rtol=1e-10, atol=1e-10)
