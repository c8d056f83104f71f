"""Results on the stored reference grid (tests/reference_grid.py says how it was made).

The grid was written when the quadratic mixing rule took one square root per pair of components,
sqrt(a_i a_j alpha_i alpha_j); it now takes one per component, sqrt(a_i) sqrt(alpha_i), and sums its
rows in eight partial sums, which changes the last bits. Every property at (T, rho, x) and every
solved density must stay within 1e-12 relative of the stored value (ln phi within 1e-12 absolute, a
relative change of phi of 1e-12), on grids of up to 100 components. Measured: pressure and
compressibility at most 2.3e-13 relative, Gibbs energy 2.9e-13, Helmholtz energy 7.6e-14, TV entropy
6.7e-15, solved densities 6.9e-13, ln phi 9.3e-14 absolute. Solver messages must be the same.
"""

import json
import math

import pytest

from reference_grid import DATA, cases, evaluate

GRID = json.loads(DATA.read_text())
CASES = {label: (eos, x) for label, eos, x in cases()}


def _value(text):
    return text if text.startswith("error") else float.fromhex(text)


TOLERANCE = 1e-12


def _close(key, stored, now):
    if isinstance(stored, str) or isinstance(now, str):
        return stored == now
    if stored == now or (math.isnan(stored) and math.isnan(now)):
        return True
    scale = 1.0 if key == "lnphi" else max(abs(stored), abs(now))
    return abs(stored - now) <= TOLERANCE * scale


def _differences(stored, now):
    """(where, stored, now) for every entry beyond the tolerance."""
    out = []
    for kind in ("td", "tp"):
        for k, (a, b) in enumerate(zip(stored[kind], now[kind], strict=True)):
            for key, va in a.items():
                vb = b[key]
                for i, (ea, eb) in enumerate(zip(va, vb, strict=True) if isinstance(va, list) else [(va, vb)]):
                    xa, xb = _value(ea), _value(eb)
                    if not _close(key, xa, xb):
                        out.append((f"{kind}[{k}].{key}[{i}]", xa, xb))
    return out


def test_grid_covers_every_case():
    assert sorted(GRID) == sorted(CASES)


@pytest.mark.parametrize("label", sorted(CASES))
def test_results_equal_the_stored_grid(label):
    eos, x = CASES[label]
    assert [float.fromhex(v) for v in GRID[label]["x"]] == list(x)
    assert _differences(GRID[label], evaluate(eos, x)) == []
