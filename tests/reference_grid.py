"""A grid of results kept as a reference for the arithmetic of the models and the density solver.

The cases cover the cubic models (srk, pr76, pr78) with both alpha functions, volume shifts and
kij = a + b T, for 1 to 100 components, and CPA (water with cs and kg, the two-site closed form;
acetic-acid-like one-site form; ethanol + water and a three-site component through the iteration;
an inert component). For each case and point the grid holds the pressure, compressibility,
Helmholtz energy, TV entropy, Gibbs energy and ln phi at (T, rho, x), and the densities of the
vapour, liquid and stable solves at (T, P, x) (or the solver's message), all floats as hex text.

The stored grid (tests/data/reference_grid.json) was written by the version before the models
evaluated their mixture parameters once per (T, x); tests/test_reference_grid.py compares the
current results with it. Write it again only on purpose:

    python tests/reference_grid.py --write
"""

from __future__ import annotations

import json
import math
import sys
from pathlib import Path

import numpy as np

DATA = Path(__file__).resolve().parent / "data" / "reference_grid.json"

MODELS = ("srk", "pr76", "pr78")
ALPHAS = ("soave", "twu91")
SIZES = (1, 2, 5, 20, 100)


def _cubic_records(n: int, alpha: str, seed: int) -> tuple[list[dict], dict]:
    """n synthetic components from light gases to heavy liquids; kij for a spread of pairs."""
    rng = np.random.default_rng(seed)
    records = []
    for i in range(n):
        frac = i / max(n - 1, 1)
        record = {"name": f"c{i}", "molar_weight": 16.0 + 200.0 * frac, "tc": float(150.0 + 500.0 * frac + rng.uniform(-5, 5))}
        if i % 3 == 2:
            record["a"] = float(0.2 + 4.0 * frac)
            record["b"] = float(3.0e-5 + 1.5e-4 * frac)
        else:
            record["pc"] = float(4.6e6 - 2.5e6 * frac + rng.uniform(-1e5, 1e5))
        if alpha == "soave":
            if i % 2:
                record["c1"] = float(0.4 + 0.9 * frac)
            else:
                record["w"] = float(0.01 + 0.7 * frac)
        else:
            record["l"] = float(0.2 + 0.6 * frac)
            record["m"] = float(0.85 + 0.1 * frac)
            record["n"] = float(1.5 + 1.0 * frac)
        if i % 4 == 1:
            record["c"] = float(rng.uniform(-3e-6, 3e-6))
        records.append(record)
    kij = {}
    for i in range(n):
        for j in range(i + 1, n):
            if (i + 2 * j) % 3 == 0:
                kij[(i, j)] = (float(rng.uniform(-0.05, 0.15)), float(rng.uniform(-2e-4, 2e-4)))
    return records, kij


def cubic_cases():
    from ozra.cubic import CubicBinaryRecord, CubicParameters, CubicPureRecord
    from ozra.eos import EquationOfState

    for model in MODELS:
        for alpha in ALPHAS:
            for n in SIZES:
                records, kij = _cubic_records(n, alpha, seed=1000 * n + 10 * MODELS.index(model) + ALPHAS.index(alpha))
                pure = [CubicPureRecord.new(**r) for r in records]
                binary = [CubicBinaryRecord.new(id1=f"c{i}", id2=f"c{j}", kij={"a": a, "b": b})
                          for (i, j), (a, b) in kij.items()]
                parameters = CubicParameters.from_records(pure, binary, cubic_model=model, alpha_model=alpha)
                x = np.linspace(1.0, 2.0, n)
                x /= x.sum()
                yield f"cubic {model} {alpha} n={n}", EquationOfState.cubic(parameters), x


def cpa_cases():
    from ozra.cpa import CPABinaryRecord, CPAParameters, CPAPureRecord
    from ozra.eos import EquationOfState

    from cpa_systems import ABC, ACID, CO2, ETHANOL, HEXANE, WATER

    systems = [
        ("water cs", [WATER], [], "cs", [1.0]),
        ("water kg", [WATER], [], "kg", [1.0]),
        ("acid kg", [ACID], [], "kg", [1.0]),
        ("ethanol water kg", [ETHANOL, WATER], [dict(id1="ethanol", id2="water", assoc_rule="cr1", kij={"a": -0.05, "b": 0.0})],
         "kg", [0.3, 0.7]),
        ("abc water hexane cs", [ABC, WATER, HEXANE], [dict(id1="abc", id2="water", assoc_rule="ecr")], "cs",
         [0.2, 0.5, 0.3]),
        ("water co2 hexane kg", [WATER, CO2, HEXANE],
         [dict(id1="water", id2="carbon dioxide", set={"epsilon": 8327.5, "kappa": 0.0692}, kij={"a": 0.1, "b": 1e-4})],
         "kg", [0.6, 0.3, 0.1]),
    ]
    for label, records, binaries, rdf, x in systems:
        pure = [CPAPureRecord.new(**r) for r in records]
        binary = [CPABinaryRecord.new(**b) for b in binaries]
        parameters = CPAParameters.from_records(pure, binary, rdf_model=rdf, cubic_model="srk")
        yield f"cpa {label}", EquationOfState.cpa(parameters), np.array(x)


def _hex(v: float) -> str:
    return float(v).hex()


def _points(eos, x):
    """(T, rho) points from dilute gas to dense liquid (relative to the maximum density) and (T, P) points."""
    from ozra.state import State

    rho_max = State.tdx(eos, 300.0, 1.0, x).max_density()
    tr = [150.0, 300.0, 450.0, 700.0]
    shares = [1e-4, 0.05, 0.3, 0.6, 0.85]
    tds = [(t, s * rho_max) for t in tr for s in shares]
    tps = [(t, p) for t in (200.0, 300.0, 500.0) for p in (1e4, 1e6, 2e7)]
    return tds, tps


def evaluate(eos, x) -> dict:
    from ozra.state import State

    tds, tps = _points(eos, x)
    out = {"td": [], "tp": []}
    for t, d in tds:
        out["td"].append({
            "t": _hex(t), "d": _hex(d),
            "pressure": _hex(eos.pressure(t, d, x)),
            "compressibility": _hex(eos.compressibility(t, d, x)),
            "helmholtz": _hex(eos.helmholtz(t, d, x)),
            "tv_entropy": _hex(eos.tv_entropy(t, d, x)),
            "gibbs": _hex(eos.gibbs(t, d, x)),
            "lnphi": [_hex(v) for v in eos.lnphi(t, d, x)],
        })
    for t, p in tps:
        row = {"t": _hex(t), "p": _hex(p)}
        for phase in ("vapor", "liquid", "stable"):
            try:
                row[phase] = _hex(State.tpx(eos, t, p, x, phase).density)
            except RuntimeError as error:
                row[phase] = f"error: {error}"
        out["tp"].append(row)
    return out


def cases():
    yield from cubic_cases()
    yield from cpa_cases()


def main(argv: list[str]) -> int:
    if argv != ["--write"]:
        print(__doc__)
        return 2
    sys.path.insert(0, str(Path(__file__).resolve().parent))
    grid = {label: {"x": [_hex(v) for v in x], **evaluate(eos, x)} for label, eos, x in cases()}
    DATA.parent.mkdir(exist_ok=True)
    DATA.write_text(json.dumps(grid, separators=(",", ":"), sort_keys=True) + "\n")
    print(f"wrote {len(grid)} cases to {DATA}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
