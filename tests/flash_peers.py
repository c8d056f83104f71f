"""Systems of the phase-equilibrium tests, each built in ozra and in the peer libraries on identical
parameters, and the peers' flashes refined to their own models' fugacity equality.

- Cubic systems (PR78, the bundled parameters/cubic files): methane + n-hexane, and a gas condensate of
  ten components (nitrogen, carbon dioxide, methane to n-octane) with the bundled kij. Every omega is
  below 0.491, where PR78's kappa(omega) is the same polynomial in every library.
  thermopack: ``cubic("PSEUDO,...", "PR", alpha="PR78")`` with ``init_pseudo`` given our tc, pc and
  omega (so its database is not used) and ``set_kij`` our kij.
  thermo: ``PR78MIX`` phases with our tc, pc, omega and kij in a ``FlashVL``.
- CPA water + methane (srk, kg radial distribution, CR-1): thermopack's CPA given our water parameters
  with ``set_pure_params`` (a0, b, epsilon, beta, c1) and our kij with ``set_kij``; methane, which
  has no association sites, keeps thermopack's own a0, b and c1, which our record copies (see
  `cpa_water_methane`). Its alpha function takes tc from its own database (647.3 K for water,
  190.555 K for methane), so our records use those tc.

The peers stop their flashes at their own tolerances (thermopack's two-phase flash leaves fugacity
mismatches up to about 1e-7 on the condensate, thermo's about 1e-8), so `refine` carries a peer's
split on to fugacity equality of 1e-13 by successive substitution with the peer's own fugacity
coefficients: the result is the peer model's exact equilibrium near the split the peer found.
"""

import functools
import json
import math
from ctypes import POINTER, byref, c_bool
from pathlib import Path

import numpy as np

from ozra.cpa import CPABinaryRecord, CPAParameters, CPAPureRecord
from ozra.cubic import CubicParameters
from ozra.eos import EquationOfState
from ozra.state import State

PARAMETERS = Path(__file__).resolve().parent.parent / "parameters"
BINARY = ["methane", "n-hexane"]
CONDENSATE = ["nitrogen", "carbon dioxide", "methane", "ethane", "propane", "n-butane", "n-pentane", "n-hexane",
              "n-heptane", "n-octane"]
CONDENSATE_Z = np.array([0.02, 0.03, 0.70, 0.08, 0.05, 0.03, 0.02, 0.02, 0.03, 0.02])

CPA_WATER = dict(name="water", molar_weight=18.01528, tc=647.3, a0=0.12277, b=1.4515e-5, c1=0.67359,
                 epsilon=16655.0, kappa=0.0692, na=2, nb=2)
CPA_METHANE = dict(name="methane", molar_weight=16.04246, tc=190.555)  # a0, b and c1 from thermopack
CPA_KIJ = 0.05  # water-methane, illustrative


def _records(path):
    return {r["name"]: r for r in json.loads(path.read_text())}


@functools.cache
def cubic_pure():
    return _records(PARAMETERS / "cubic" / "pure.json")


def cubic_kij(names):
    """kij matrix of the bundled binary records among `names`."""
    k = np.zeros((len(names), len(names)))
    for record in json.loads((PARAMETERS / "cubic" / "binary.json").read_text()):
        if record["id1"] in names and record["id2"] in names:
            i, j = names.index(record["id1"]), names.index(record["id2"])
            k[i, j] = k[j, i] = record["kij"]["a"]
    return k


@functools.cache
def ozra_cubic(names):
    names = list(names)
    return EquationOfState.cubic(CubicParameters.from_json(
        names, str(PARAMETERS / "cubic" / "pure.json"), str(PARAMETERS / "cubic" / "binary.json"), cubic_model="pr78"))


@functools.cache
def thermopack_cubic(names):
    from thermopack.cubic import cubic

    names = list(names)
    pure = [cubic_pure()[n] for n in names]
    ids = ",".join(["PSEUDO"] * len(names))
    peer = cubic(ids, "PR", alpha="PR78")
    peer.init_pseudo(ids, [r["tc"] for r in pure], [r["pc"] for r in pure], [r["w"] for r in pure],
                     [r["molar_weight"] * 1e-3 for r in pure], alpha="PR78")
    k = cubic_kij(names)
    for i in range(len(names)):
        for j in range(i + 1, len(names)):
            if k[i, j] != 0.0:
                peer.set_kij(i + 1, j + 1, k[i, j])
    return peer


@functools.cache
def thermo_cubic(names):
    """thermo's FlashVL with PR78 gas and liquid phases; the ideal-gas heat capacity (needed to build the
    phases, not for a TP flash) is a constant."""
    from thermo import (CEOSGas, CEOSLiquid, ChemicalConstantsPackage, FlashVL, HeatCapacityGas, PR78MIX,
                        PropertyCorrelationsPackage)

    names = list(names)
    pure = [cubic_pure()[n] for n in names]
    tcs, pcs, omegas = [r["tc"] for r in pure], [r["pc"] for r in pure], [r["w"] for r in pure]
    constants = ChemicalConstantsPackage(Tcs=tcs, Pcs=pcs, omegas=omegas, MWs=[r["molar_weight"] for r in pure])
    cp = [HeatCapacityGas(poly_fit=(50.0, 1500.0, [0.0] * 8 + [35.0])) for _ in names]
    correlations = PropertyCorrelationsPackage(constants=constants, HeatCapacityGases=cp, skip_missing=True)
    kwargs = dict(Tcs=tcs, Pcs=pcs, omegas=omegas, kijs=cubic_kij(names).tolist())
    return FlashVL(constants, correlations, liquid=CEOSLiquid(PR78MIX, eos_kwargs=kwargs, HeatCapacityGases=cp),
                   gas=CEOSGas(PR78MIX, eos_kwargs=kwargs, HeatCapacityGases=cp))


@functools.cache
def cpa_water_methane():
    """(ozra, thermopack) CPA models of water + methane."""
    from thermopack.cpa import cpa

    peer = cpa("H2O,C1", "SRK")
    # use_simplified_cpa hands ctypes an int where it declared a bool pointer; call it directly (kg, no ...)
    peer.s_set_cpa_formulation.argtypes = [POINTER(c_bool), POINTER(c_bool)]
    peer.s_set_cpa_formulation(byref(c_bool(True)), byref(c_bool(False)))
    w = CPA_WATER
    peer.set_pure_params(1, [w["a0"] * 1e6, w["b"] * 1e3, w["epsilon"], w["kappa"], w["c1"]])
    # Setting the pure parameters of a component without association sites makes thermopack 2.2.3 write
    # past its association arrays (into freed memory, seen by valgrind), so methane keeps thermopack's
    # own values, which our record takes.
    a0, b, _, _, c1 = peer.get_pure_params(2)
    methane = dict(CPA_METHANE, a0=a0 * 1e-6, b=b * 1e-3, c1=c1)
    peer.set_kij(1, 2, CPA_KIJ, 0.0)
    ours = EquationOfState.cpa(CPAParameters.from_records(
        [CPAPureRecord.new(**CPA_WATER), CPAPureRecord.new(**methane)],
        [CPABinaryRecord.new(id1="water", id2="methane", kij={"a": CPA_KIJ, "b": 0.0})],
        rdf_model="kg", cubic_model="srk"))
    return ours, peer


# ---------------------------------------------------------------------------------------------
# Peers' flashes as (vapour fraction, x, y), or None for one phase


def thermopack_split(peer, t, p, z):
    result = peer.two_phase_tpflash(t, p, z)
    if not 0.0 < result.betaV < 1.0:
        return None
    return result.betaV, np.array(result.x), np.array(result.y)


def thermopack_lnphi(peer, t, p):
    return (lambda x: np.array(peer.thermo(t, p, x, peer.LIQPH)[0]),
            lambda y: np.array(peer.thermo(t, p, y, peer.VAPPH)[0]))


def thermo_split(flasher, t, p, z):
    result = flasher.flash(T=t, P=p, zs=list(z))
    if result.phase_count != 2 or result.gas is None:
        return None
    return result.VF, np.array(result.liquid0.zs), np.array(result.gas.zs)


def thermo_lnphi(flasher, t, p):
    return (lambda x: np.array(flasher.liquid.to(T=t, P=p, zs=list(x)).lnphis()),
            lambda y: np.array(flasher.gas.to(T=t, P=p, zs=list(y)).lnphis()))


def rachford_rice(z, k):
    lo = max(1.0 / (1.0 - ki) for ki in k if ki > 1.0)
    hi = min(1.0 / (1.0 - ki) for ki in k if ki < 1.0)
    beta = 0.5 * (lo + hi)
    for _ in range(200):
        f = np.sum(z * (k - 1.0) / (1.0 + beta * (k - 1.0)))
        if f > 0.0:
            lo = beta
        else:
            hi = beta
        slope = -np.sum(z * (k - 1.0) ** 2 / (1.0 + beta * (k - 1.0)) ** 2)
        new = beta - f / slope
        beta = new if lo < new < hi else 0.5 * (lo + hi)
        if hi - lo < 1e-16:
            break
    return beta


def refine(split, z, lnphi_liquid, lnphi_vapour, tolerance=1e-13, iterations=500):
    """A peer's (beta, x, y) carried on by successive substitution, with the Rachford-Rice split of z,
    to ln f equal within `tolerance`."""
    _, x, y = split
    for _ in range(iterations):
        k = np.exp(lnphi_liquid(x) - lnphi_vapour(y))
        if not (np.any(k > 1.0) and np.any(k < 1.0)):
            break
        beta = rachford_rice(z, k)
        x = z / (1.0 + beta * (k - 1.0))
        y = k * x
        x, y = x / x.sum(), y / y.sum()
        if np.max(np.abs(np.log(y) + lnphi_vapour(y) - np.log(x) - lnphi_liquid(x))) < tolerance:
            return beta, x, y
    raise AssertionError("the split did not converge")


# ---------------------------------------------------------------------------------------------
# Gibbs energy and stability in ozra's model


def gibbs(phases, fractions):
    """G/(RT) per mole of feed relative to the pure ideal gases at (T, P): sum_k beta_k sum_i x_i (ln x_i + ln phi_i)."""
    total = 0.0
    for fraction, state in zip(fractions, phases):
        x = state.composition
        present = x > 0.0
        total += fraction * math.fsum(x[present] * (np.log(x[present]) + state.lnphi()[present]))
    return total


def split_gibbs(eos, t, p, beta, x, y):
    """G of a split given by compositions, each phase on its root of lower Gibbs energy."""
    return gibbs([State.tpx(eos, t, p, y), State.tpx(eos, t, p, x)], [beta, 1.0 - beta])


def stability_guesses(n, states):
    """Trial compositions for State.min_tpd: each nearly pure component and each phase found."""
    guesses = [np.full(n, 1e-6) + np.eye(n)[i] for i in range(n)]
    guesses += [s.composition for s in states]
    return [g / g.sum() for g in guesses]


def most_negative_tpd(state, phases, guesses):
    """The lowest dg of the stability search (State.min_tpd) from every guess and both density starts,
    leaving out searches that end on one of the `phases` (their dg is zero up to the rounding of the
    trial density, about 1e-8) or find no density or do not converge."""
    lowest = math.inf
    for guess in guesses:
        for start in ("liquid", "vapor"):
            try:
                result = state.min_tpd(start, guess, 1e-10, 2000)
            except RuntimeError:
                continue
            w = result.state.composition
            if any(np.max(np.abs(w - phase.composition)) < 1e-6 for phase in phases):
                continue
            lowest = min(lowest, result.dg)
    return lowest
