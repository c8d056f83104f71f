"""The bundled CPA parameter set: it loads, and reproduces one published number per associating
fluid, which proves its units (see parameters/README.md).

Reference values: normal boiling points at 101325 Pa (water 373.124 K, methanol 337.85 K, ethanol
351.44 K) and liquid densities at 298.15 K and 101325 Pa (997.05, 786.6 and 785.1 kg/m3), standard
handbook values. The CPA sets were fitted to vapour pressures and liquid densities with average
deviations of about one per cent; the tolerances are 2 % and 1.5 %.
"""

import warnings
from pathlib import Path

import numpy as np
import pytest

from ozra.cpa import CPAParameters
from ozra.eos import EquationOfState
from ozra.state import State

FILES = Path(__file__).resolve().parent.parent / "parameters" / "cpa"
PURE, BINARY = str(FILES / "pure.json"), str(FILES / "binary.json")
NAMES = [
    "water", "methanol", "ethanol", "carbon dioxide", "methane", "ethane", "propane", "n-butane", "n-pentane",
    "n-hexane", "n-heptane", "n-octane", "n-nonane", "n-decane",
]


def pure_eos(name):
    return EquationOfState.cpa(CPAParameters.from_json([name], PURE, rdf_model="kg", cubic_model="srk"))


def vapour_pressure(eos, t, p):
    x = np.array([1.0])
    for _ in range(50):
        step = State.tpx(eos, t, p, x, "liquid").lnphi()[0] - State.tpx(eos, t, p, x, "vapor").lnphi()[0]
        p *= np.exp(step)
        if abs(step) < 1e-12:
            return p
    raise AssertionError("no saturation pressure")


@pytest.mark.parametrize(
    "name, boiling_point, density",
    [("water", 373.124, 997.05), ("methanol", 337.85, 786.6), ("ethanol", 351.44, 785.1)],
)
def test_published_boiling_point_and_liquid_density(name, boiling_point, density):
    eos = pure_eos(name)
    assert vapour_pressure(eos, boiling_point, 101325.0) == pytest.approx(101325.0, rel=0.02)
    liquid = State.tpx(eos, 298.15, 101325.0, np.array([1.0]), "liquid")
    assert liquid.mass_density / 1000.0 == pytest.approx(density, rel=0.015)


def test_whole_set_loads_without_warnings():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        p = CPAParameters.from_json(NAMES, PURE, BINARY, rdf_model="kg", cubic_model="srk")
    sites = p.get_sites()
    assert [(s["type"], s["owner"], s["mul"]) for s in sites] == [
        ("A", 0, 2.0), ("B", 0, 2.0), ("A", 1, 1.0), ("B", 1, 1.0), ("A", 2, 1.0), ("B", 2, 1.0), ("B", 3, 1.0),
    ]
    eos = EquationOfState.cpa(p)
    x = np.full(len(NAMES), 1.0 / len(NAMES))
    state = State.tpx(eos, 350.0, 1e5, x)
    assert np.all(np.isfinite(state.lnphi()))
