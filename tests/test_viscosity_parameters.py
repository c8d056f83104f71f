"""The bundled entropy-scaling viscosity parameters (parameters/scaling/dehlouz.json): each record
belongs to a bundled cubic fluid and model, its sc is the model's residual entropy at its critical
point, and the viscosities agree with CoolProp's reference correlations as parameters/README.md states
(liquid n-decane at 300-500 K and 10 MPa within 5 %)."""

import json
from pathlib import Path

import numpy as np
import pytest

from ozra.consts import Consts
from ozra.cubic import CubicParameters
from ozra.eos import EquationOfState
from ozra.scaling import Dehlouz
from ozra.state import State

CoolProp = pytest.importorskip("CoolProp.CoolProp")

PARAMETERS = Path(__file__).resolve().parent.parent / "parameters"
CUBIC_PURE = str(PARAMETERS / "cubic" / "pure.json")
RECORDS = json.loads((PARAMETERS / "scaling" / "dehlouz.json").read_text())
R = Consts.ideal_gas_const()
X = np.array([1.0])
COOLPROP = {
    "water": "Water", "nitrogen": "Nitrogen", "oxygen": "Oxygen", "argon": "Argon", "carbon dioxide": "CarbonDioxide",
    "hydrogen sulfide": "HydrogenSulfide", "methane": "Methane", "ethane": "Ethane", "propane": "Propane",
    "n-butane": "n-Butane", "isobutane": "IsoButane", "n-pentane": "n-Pentane", "n-hexane": "n-Hexane",
    "n-heptane": "n-Heptane", "n-octane": "n-Octane", "n-nonane": "n-Nonane", "n-decane": "n-Decane",
    "methanol": "Methanol", "ethanol": "Ethanol",
}


def record_id(record):
    return f"{record['name']}-{record['cubic_model']}"


def cubic_eos(record):
    return EquationOfState.cubic(CubicParameters.from_json([record["name"]], CUBIC_PURE,
                                                           cubic_model=record["cubic_model"]))


def viscosity(eos, record, t, p):
    return Dehlouz(State.tpx(eos, t, p, X), record["parameters"]).viscosity(record["sc"])


def test_one_record_per_fluid_and_model_with_six_parameters():
    keys = [(r["name"], r["cubic_model"]) for r in RECORDS]
    assert len(keys) == len(set(keys))
    assert {r["name"] for r in RECORDS} == set(COOLPROP)
    assert {r["cubic_model"] for r in RECORDS} == {"pr78", "srk"}
    assert all(len(r["parameters"]) == 6 and r["sc"] < 0.0 for r in RECORDS)


@pytest.mark.parametrize("record", RECORDS, ids=record_id)
def test_sc_is_the_residual_entropy_at_the_models_critical_point(record):
    eos = cubic_eos(record)
    critical = State.critical_point(eos, X)
    assert critical.tv_entropy() / R == pytest.approx(record["sc"], rel=1e-4)  # the solver's tolerance
    # the same value as at the record's (tc, pc), the critical point of a cubic with the Soave alpha
    pure = {r["name"]: r for r in json.loads(Path(CUBIC_PURE).read_text())}[record["name"]]
    assert critical.temperature == pytest.approx(pure["tc"], rel=1e-5)
    assert critical.pressure == pytest.approx(pure["pc"], rel=1e-4)


@pytest.mark.parametrize("model", ["pr78", "srk"])
def test_liquid_n_decane_at_10_MPa_within_5_percent_of_coolprop(model):
    record = next(r for r in RECORDS if r["name"] == "n-decane" and r["cubic_model"] == model)
    eos = cubic_eos(record)
    for t in np.linspace(300.0, 500.0, 9):
        reference = CoolProp.PropsSI("V", "T", t, "P", 1e7, "n-Decane")
        assert viscosity(eos, record, t, 1e7) == pytest.approx(reference, rel=0.05), t


@pytest.mark.parametrize("record", RECORDS, ids=record_id)
def test_the_stated_average_deviation_holds_between_the_grid_points(record):
    """A coarse grid offset from the fitting grid, inside the stated ranges, in the phase that both
    the model and CoolProp give: the mean deviation stays near the stated one."""
    eos = cubic_eos(record)
    fluid = COOLPROP[record["name"]]
    t_c, rho_c = CoolProp.PropsSI("Tcrit", fluid), CoolProp.PropsSI("rhomolar_critical", fluid)
    critical = State.critical_point(eos, X)
    deviations = []
    for t in np.geomspace(record["t_min"], record["t_max"], 8)[1:-1] * 1.013:
        for p in np.geomspace(record["p_min"], record["p_max"], 7) * 0.97:
            state = State.tpx(eos, t, p, X)
            rho = CoolProp.PropsSI("Dmolar", "T", t, "P", p, fluid)
            if t < min(t_c, critical.temperature) and (rho > rho_c) != (state.density > critical.density):
                continue
            eta = Dehlouz(state, record["parameters"]).viscosity(record["sc"])
            deviations.append(abs(eta / CoolProp.PropsSI("V", "T", t, "P", p, fluid) - 1.0))
    assert len(deviations) > 20
    assert 100.0 * np.mean(deviations) < 2.0 * record["aad"] + 1.0
    assert 100.0 * max(deviations) < record["max"] + 5.0


def test_the_documented_example_runs_and_its_sc_is_the_stored_one(monkeypatch):
    text = (PARAMETERS / "README.md").read_text()
    block = text.split("## Use, and sc", 1)[1].split("```python\n", 1)[1].split("```", 1)[0]
    monkeypatch.chdir(PARAMETERS.parent)
    namespace = {}
    exec(compile(block, "parameters/README.md", "exec"), namespace)
    assert namespace["sc"] == pytest.approx(namespace["decane"]["sc"], rel=1e-4)
    eta = Dehlouz(State.tpx(namespace["eos"], 400.0, 1e7, X), namespace["decane"]["parameters"]).viscosity(
        namespace["sc"])
    assert eta == pytest.approx(CoolProp.PropsSI("V", "T", 400.0, "P", 1e7, "n-Decane"), rel=0.05)
