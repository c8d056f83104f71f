"""The bundled ideal-gas heat capacities (ChemSep's RPP polynomials, see parameters/README.md) against
CoolProp's ideal-gas Cp of its reference equations of state, from 200 to 1000 K (or the data's range).

The polynomials of some fluids leave that band at the ends of the range; their cases are strict
expected failures carrying the deviation measured, so that a change of data that brings them inside
is noticed.
"""

import json
from pathlib import Path

import numpy as np
import pytest

from ozra.cpa import CPAParameters
from ozra.cubic import CubicParameters
from ozra.eos import EquationOfState
from ozra.state import State

CoolProp = pytest.importorskip("CoolProp.CoolProp")

PARAMETERS = Path(__file__).resolve().parent.parent / "parameters"
COOLPROP = {"water": "Water", "nitrogen": "Nitrogen", "oxygen": "Oxygen", "argon": "Argon", "hydrogen": "Hydrogen",
            "helium": "Helium", "carbon monoxide": "CarbonMonoxide", "carbon dioxide": "CarbonDioxide",
            "hydrogen sulfide": "HydrogenSulfide", "methane": "Methane", "ethane": "Ethane", "propane": "n-Propane",
            "n-butane": "n-Butane", "isobutane": "IsoButane", "n-pentane": "n-Pentane", "n-hexane": "n-Hexane",
            "n-heptane": "n-Heptane", "n-octane": "n-Octane", "n-nonane": "n-Nonane", "n-decane": "n-Decane",
            "methanol": "Methanol", "ethanol": "Ethanol"}
# largest |Cp/Cp(CoolProp) - 1| of the published polynomial, and where
OUTSIDE = {"hydrogen": "+1.29 % at 200 K", "methane": "-1.50 % at 200 K", "n-butane": "-1.05 % at 200 K",
           "isobutane": "-1.36 % at 200 K", "n-pentane": "+1.54 % at 1000 K", "n-hexane": "-1.29 % at 426 K",
           "n-heptane": "-1.11 % at 200 K", "n-octane": "-1.57 % at 200 K", "n-nonane": "-1.10 % at 200 K",
           "n-decane": "-1.12 % at 200 K", "methanol": "-2.14 % at 200 K"}


def bundled(model):
    return [r["name"] for r in json.loads((PARAMETERS / model / "pure.json").read_text())]


CASES = [pytest.param(model, name, id=f"{model}-{name}",
                      marks=[pytest.mark.xfail(strict=True, reason=OUTSIDE[name])] if name in OUTSIDE else [])
         for model in ("cubic", "cpa") for name in bundled(model)]


@pytest.mark.parametrize("model, name", CASES)
def test_bundled_cp_is_within_one_percent_of_coolprop(model, name):
    pure, binary = str(PARAMETERS / model / "pure.json"), str(PARAMETERS / model / "binary.json")
    if model == "cubic":
        eos = EquationOfState.cubic(CubicParameters.from_json([name], pure, binary, cubic_model="pr78"))
    else:
        eos = EquationOfState.cpa(CPAParameters.from_json([name], pure, binary, rdf_model="kg", cubic_model="srk"))
    gas = next(r for r in json.loads((PARAMETERS / model / "pure.json").read_text()) if r["name"] == name)["ideal_gas"]
    temperatures = np.linspace(max(200.0, gas.get("t_min", 0.0)), min(1000.0, gas.get("t_max", np.inf)), 33)
    for t in temperatures:
        # a dilute state: its total minus residual cp is the ideal-gas Cp of the records
        state = State.tdx(eos, t, 1e-3, np.array([1.0]))
        cp = state.isobaric_heat_capacity() - state.isobaric_heat_capacity(residual=True)
        reference = CoolProp.PropsSI("Cp0molar", "T", t, "Dmolar", 1e-3, COOLPROP[name])
        assert cp == pytest.approx(reference, rel=0.01), f"{name} at {t} K"
