"""Fit the entropy-scaling viscosity parameters of parameters/scaling/dehlouz.json.

For every fluid of parameters/cubic/pure.json that has a fluid-specific viscosity correlation in
CoolProp, and for each cubic model in MODELS (Soave alpha, no volume shift, the records as bundled),
this script

1. builds a grid of (T, P) points, both evenly spaced in their logarithm: T from max(T_triple, 0.4 Tc)
   to max(1.5 Tc, 600 K) but not above the upper temperature of CoolProp's equation of state,
   pressures from 1 kPa to 100 MPa but not above the upper pressure of CoolProp's equation of state
   (T_triple, Tc and the limits those of CoolProp's reference equation);
2. takes the reference viscosity of CoolProp at each point and the state of the cubic model at the
   same (T, P) (the stable root, as `State.tpx` gives it), and drops the points below the critical
   temperature where the two are on different sides of the saturation curve (one liquid, one gas),
   and the points where the model's residual entropy is not negative (no scaling variable there);
3. fits p0 ... p5 of the correlation of Dehlouz et al. (2021) to ln(eta / eta_ref) by least
   squares. With p4 fixed the correlation is linear in p0, p1, p2, p3 and p5 / sc, so p4 is found by a
   one-dimensional search around linear least-squares solves;
4. leaves out a fluid whose model has no negative residual entropy at its critical point (X needs
   s / sc > 0) or whose fit deviates by more than MAX_AAD on average, and
5. writes one record per fluid and model with sc (S_res / R of the model at its critical point,
   the fluid's tc and pc), the fitted parameters, the range and the deviations.

CoolProp (and SciPy) are needed here only, never at run time: pip install 'CoolProp>=6.6,<9' scipy.
Run from anywhere, with ozra installed:  python scripts/fit_dehlouz.py [output.json]
(the default output is parameters/scaling/dehlouz.json beside this script's folder).
"""

import json
import math
import sys
from pathlib import Path

import CoolProp
import CoolProp.CoolProp as CP
import numpy as np
from scipy.optimize import minimize_scalar

from ozra.consts import Consts
from ozra.cubic import CubicParameters
from ozra.eos import EquationOfState
from ozra.scaling import Dehlouz
from ozra.state import State

ROOT = Path(__file__).resolve().parent.parent
PURE = ROOT / "parameters" / "cubic" / "pure.json"
OUTPUT = ROOT / "parameters" / "scaling" / "dehlouz.json"
MODELS = ("pr78", "srk")
R = Consts.ideal_gas_const()
ZERO = [0.0] * 6

# Bundled name -> CoolProp name. carbon monoxide is absent: CoolProp has no viscosity model for it.
COOLPROP_NAMES = {
    "water": "Water", "nitrogen": "Nitrogen", "oxygen": "Oxygen", "argon": "Argon", "hydrogen": "Hydrogen",
    "helium": "Helium", "carbon dioxide": "CarbonDioxide", "hydrogen sulfide": "HydrogenSulfide",
    "methane": "Methane", "ethane": "Ethane", "propane": "Propane", "n-butane": "n-Butane",
    "isobutane": "IsoButane", "n-pentane": "n-Pentane", "n-hexane": "n-Hexane", "n-heptane": "n-Heptane",
    "n-octane": "n-Octane", "n-nonane": "n-Nonane", "n-decane": "n-Decane", "methanol": "Methanol",
    "ethanol": "Ethanol",
}
N_TEMPERATURES = 30
N_PRESSURES = 30
T_HIGH = 600.0  # K: light gases are fitted up to here although 1.5 Tc is far lower
P_LOW = 1e3  # Pa
P_HIGH = 1e8  # Pa
MAX_AAD = 10.0  # per cent; a fluid fitted worse than this is left out


def grid_range(fluid):
    tc = CP.PropsSI("Tcrit", fluid)
    t_min = max(CP.PropsSI("Ttriple", fluid), 0.4 * tc)
    t_max = min(max(1.5 * tc, T_HIGH), CP.PropsSI("Tmax", fluid))
    p_max = min(P_HIGH, CP.PropsSI("pmax", fluid))
    return float(np.ceil(t_min * 100.0) / 100.0), float(np.floor(t_max * 100.0) / 100.0), P_LOW, p_max


def reference_points(fluid, t_min, t_max, p_min, p_max):
    """(T, P, eta, rho) of CoolProp on the grid; points CoolProp cannot evaluate are left out."""
    points = []
    for t in np.geomspace(t_min, t_max, N_TEMPERATURES):
        for p in np.geomspace(p_min, p_max, N_PRESSURES):
            try:
                eta = CP.PropsSI("V", "T", t, "P", p, fluid)
                rho = CP.PropsSI("Dmolar", "T", t, "P", p, fluid)
            except ValueError:
                continue
            if math.isfinite(eta) and eta > 0.0:
                points.append((float(t), float(p), eta, rho))
    return points


def critical_entropy(eos, record):
    """sc: S_res/R of the model at its own critical point. (For a cubic with the Soave alpha that point
    is the record's tc and pc; State.tpx there would solve for a triple root of the cubic, which the
    density solver finds only to a few per cent.)"""
    return State.critical_point(eos, np.array([1.0]), record["tc"]).tv_entropy() / R


def model_columns(eos, record, fluid, points):
    """s, eta_ref and the target Y = ln(eta_CoolProp / eta_ref) at the points where the model and
    CoolProp are in the same phase."""
    rho_c_ref = CP.PropsSI("rhomolar_critical", fluid)
    t_c_ref = CP.PropsSI("Tcrit", fluid)
    critical = State.critical_point(eos, np.array([1.0]), record["tc"])
    x = np.array([1.0])
    kept = []
    for t, p, eta, rho in points:
        try:
            state = State.tpx(eos, t, p, x)
        except RuntimeError:
            continue
        if t < min(t_c_ref, record["tc"]) and (rho > rho_c_ref) != (state.density > critical.density):
            continue  # between the two saturation curves: one is liquid, the other gas
        s = state.tv_entropy() / R
        if not s < 0.0:
            continue  # no scaling variable: X needs s / sc > 0 (sc < 0)
        eta_ref = Dehlouz(state, ZERO).viscosity(-1.0)
        kept.append((t, p, s, eta_ref, math.log(eta / eta_ref), eta, state))
    return kept


def design(s, x, p4):
    low = 1.0 / (np.exp(p4 * x) + 1.0)
    high = 1.0 / (np.exp(-p4 * x) + 1.0)
    return np.column_stack([x * low, s * x * low, x * high, s * x * high, np.ones_like(x)])


def linear_fit(s, x, y, p4):
    coefficients, *_ = np.linalg.lstsq(design(s, x, p4), y, rcond=None)
    residual = design(s, x, p4) @ coefficients - y
    return coefficients, float(residual @ residual)


def fit(s, sc, y):
    x = -s / sc - np.log(s / sc)
    trial = np.geomspace(1e-3, 30.0, 61)
    best = min(trial, key=lambda p4: linear_fit(s, x, y, p4)[1])
    i = int(np.argmin(np.abs(trial - best)))
    bounds = (trial[max(i - 1, 0)], trial[min(i + 1, len(trial) - 1)])
    p4 = minimize_scalar(lambda q: linear_fit(s, x, y, q)[1], bounds=bounds, method="bounded").x
    (p0, p1, p2, p3, c), _ = linear_fit(s, x, y, p4)
    return [float(p0), float(p1), float(p2), float(p3), float(p4), float(c * sc)]


def fit_fluid(name, record, model):
    fluid = COOLPROP_NAMES[name]
    eos = EquationOfState.cubic(CubicParameters.from_json([name], str(PURE), cubic_model=model))
    sc = critical_entropy(eos, record)
    if not sc < 0.0:
        return None  # the model's critical point has a positive residual entropy: no scaling
    t_min, t_max, p_min, p_max = grid_range(fluid)
    rows = model_columns(eos, record, fluid, reference_points(fluid, t_min, t_max, p_min, p_max))
    s = np.array([r[2] for r in rows])
    y = np.array([r[4] for r in rows])
    parameters = fit(s, sc, y)
    deviations = np.array([Dehlouz(r[6], parameters).viscosity(sc) / r[5] - 1.0 for r in rows])
    return {
        "name": name,
        "cubic_model": model,
        "parameters": parameters,
        "sc": sc,
        "t_min": t_min,
        "t_max": t_max,
        "p_min": p_min,
        "p_max": p_max,
        "points": len(rows),
        "aad": round(100.0 * float(np.mean(np.abs(deviations))), 2),
        "max": round(100.0 * float(np.max(np.abs(deviations))), 2),
        "source": CP.get_fluid_param_string(fluid, "BibTeX-VISCOSITY"),
    }


def main(output):
    records = {r["name"]: r for r in json.loads(PURE.read_text())}
    results = []
    for model in MODELS:
        for name in COOLPROP_NAMES:
            result = fit_fluid(name, records[name], model)
            if result is None:
                print(f"{model:5s} {name:17s} left out: S_res/R at the critical point is not negative")
                continue
            if result["aad"] > MAX_AAD:
                print(f"{model:5s} {name:17s} left out: AAD {result['aad']} % above {MAX_AAD} %")
                continue
            results.append(result)
            print(f"{model:5s} {name:17s} {result['points']:4d} points  AAD {result['aad']:6.2f} %  "
                  f"max {result['max']:7.2f} %  sc {result['sc']:.5f}  p {np.round(result['parameters'], 4)}")
    lines = ",\n  ".join(json.dumps(r, ensure_ascii=False) for r in results)
    Path(output).parent.mkdir(parents=True, exist_ok=True)
    Path(output).write_text(f"[\n  {lines}\n]\n")
    print(f"CoolProp {CoolProp.__version__}; written to {output}")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else OUTPUT)
