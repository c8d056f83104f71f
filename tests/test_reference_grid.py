"""Results on the stored reference grid (tests/reference_grid.py says how it was made).

Every property at (T, rho, x) and every solved density must equal the stored value bit for bit.
"""

import json
import math

import pytest

from reference_grid import DATA, cases, evaluate

GRID = json.loads(DATA.read_text())
CASES = {label: (eos, x) for label, eos, x in cases()}


def _value(text):
    return text if text.startswith("error") else float.fromhex(text)


def _differences(stored, now):
    """(where, stored, now) for every entry that differs."""
    out = []
    for kind in ("td", "tp"):
        for k, (a, b) in enumerate(zip(stored[kind], now[kind], strict=True)):
            for key, va in a.items():
                vb = b[key]
                for i, (ea, eb) in enumerate(zip(va, vb, strict=True) if isinstance(va, list) else [(va, vb)]):
                    xa, xb = _value(ea), _value(eb)
                    same = xa == xb or (isinstance(xa, float) and math.isnan(xa) and math.isnan(xb))
                    if not same:
                        out.append((f"{kind}[{k}].{key}[{i}]", xa, xb))
    return out


def test_grid_covers_every_case():
    assert sorted(GRID) == sorted(CASES)


@pytest.mark.parametrize("label", sorted(CASES))
def test_results_equal_the_stored_grid(label):
    eos, x = CASES[label]
    assert [float.fromhex(v) for v in GRID[label]["x"]] == list(x)
    assert _differences(GRID[label], evaluate(eos, x)) == []
