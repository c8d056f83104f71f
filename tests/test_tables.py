"""`to_dict()` of the results: plain columns of equal length that `pandas.DataFrame` reads as a table,
one row per phase, point or result, every value equal bit for bit to the result's own properties, the
same after a pickle round trip; mole-fraction columns named after the components."""

import json
import pickle
import re

import numpy as np
import pytest

from flash_peers import ozra_cubic
from ozra.cubic import CubicParameters, CubicPureRecord
from ozra.eos import EquationOfState
from ozra.state import State
from test_pickling import bits

pandas = pytest.importorskip("pandas")

METHANE_HEXANE = ("methane", "n-hexane")
GAS = ("methane", "ethane", "carbon dioxide")


@pytest.fixture(scope="module")
def binary():
    return ozra_cubic(METHANE_HEXANE)


@pytest.fixture(scope="module")
def gas():
    return ozra_cubic(GAS)


def columns(names, prefix=""):
    return [f"x_{prefix}{name}" for name in names]


def state_columns(states, names):
    """The columns of State.to_dict, from the states' properties."""
    return {"temperature": [s.temperature for s in states], "pressure": [s.pressure for s in states],
            "density": [s.density for s in states]} | dict(zip(columns(names), np.array([s.composition for s in states]).T.tolist()))


def expected_state(state, names):
    return state_columns([state], names)


def expected_equilibrium(result, names):
    phases = result.phases
    rows = len(phases)
    return {"temperature": [result.temperature] * rows, "pressure": [result.pressure] * rows,
            "fraction": result.fractions.tolist(), "density": [s.density for s in phases]} | \
        dict(zip(columns(names), np.array([s.composition for s in phases]).T.tolist()))


def expected_min_tpd(result, names):
    return {"dg": [result.dg], "phase": [result.phase]} | expected_state(result.state, names)


def expected_envelope(envelope, names):
    return {"kind": list(envelope.kind), "temperature": envelope.temperature.tolist(),
            "pressure": envelope.pressure.tolist(), "density_bulk": envelope.density_bulk.tolist(),
            "density_incipient": envelope.density_incipient.tolist()} | \
        dict(zip(columns(names, "incipient_"), envelope.incipient.T.tolist()))


def expected_diagram(diagram, names):
    return {"temperature": diagram.temperature.tolist(), "pressure": diagram.pressure.tolist(),
            f"x_liquid_{names[0]}": diagram.liquid.tolist(), f"x_vapor_{names[0]}": diagram.vapor.tolist(),
            "density_liquid": diagram.density_liquid.tolist(), "density_vapor": diagram.density_vapor.tolist()}


@pytest.fixture(scope="module")
def water_hexane_methane():
    from cpa_systems import HEXANE, WATER
    from ozra.cpa import CPAParameters, CPAPureRecord

    methane = dict(name="methane", molar_weight=16.04246, tc=190.56, pc=4599000.0, w=0.011)
    records = [CPAPureRecord.new(**r) for r in (WATER, HEXANE, methane)]
    return EquationOfState.cpa(CPAParameters.from_records(records, rdf_model="kg", cubic_model="srk"))


@pytest.fixture(scope="module")
def cases(binary, gas, water_hexane_methane):
    """name -> (result, its table from its properties, rows): every result type, and phase equilibria of
    one, two and three phases."""
    z = np.array([0.8, 0.15, 0.05])
    mother = State.tpx(binary, 300.0, 5e6, np.array([0.5, 0.5]), "liquid")
    three = State.tp_flash(water_hexane_methane, 300.0, 1e5, np.array([0.4, 0.3, 0.3]))
    envelope = State.phase_envelope(gas, z)
    pxy = State.binary_diagram(binary, temperature=300.0)
    return {
        "state": (state := State.tpx(gas, 250.0, 4e6, z), expected_state(state, GAS), 1),
        "two-phase flash": (flash := State.tp_flash(binary, 300.0, 5e6, np.array([0.5, 0.5])),
                            expected_equilibrium(flash, METHANE_HEXANE), 2),
        "one-phase flash": (single := State.tp_flash(gas, 300.0, 5e6, z), expected_equilibrium(single, GAS), 1),
        "three-phase flash": (three, expected_equilibrium(three, ("water", "n-hexane", "methane")), 3),
        "bubble point": (bubble := State.bubble_point(binary, np.array([0.2, 0.8]), temperature=300.0),
                         expected_equilibrium(bubble, METHANE_HEXANE), 2),
        "min tpd": (tpd := mother.min_tpd("vapor", np.array([0.99, 0.01])), expected_min_tpd(tpd, METHANE_HEXANE), 1),
        "phase envelope": (envelope, expected_envelope(envelope, GAS), len(envelope.temperature)),
        "binary diagram": (pxy, expected_diagram(pxy, METHANE_HEXANE), len(pxy.liquid)),
    }


CASES = ["state", "two-phase flash", "one-phase flash", "three-phase flash", "bubble point", "min tpd",
         "phase envelope", "binary diagram"]


@pytest.mark.parametrize("name", CASES)
def test_columns_equal_the_properties_bit_for_bit(cases, name):
    result, expected, rows = cases[name]
    table = result.to_dict()
    assert list(table) == list(expected)  # the same columns in the same order
    assert bits(table) == bits(expected)
    assert all(type(column) is list and len(column) == rows for column in table.values())
    assert all(type(v) in (float, str) for column in table.values() for v in column)


@pytest.mark.parametrize("name", CASES)
def test_a_data_frame_has_a_row_per_phase_or_point_and_a_column_per_quantity(cases, name):
    result, expected, rows = cases[name]
    frame = pandas.DataFrame(result.to_dict())
    assert frame.shape == (rows, len(expected)) and list(frame.columns) == list(expected)
    for key, column in expected.items():
        assert bits(frame[key].tolist()) == bits(column), key
    # plain data: it goes to JSON (and back) as it is
    assert json.loads(json.dumps(result.to_dict())) == result.to_dict()


@pytest.mark.parametrize("name", CASES)
def test_a_pickled_result_gives_the_same_table(cases, name):
    result, _, _ = cases[name]
    loaded = pickle.loads(pickle.dumps(result))
    assert bits(loaded.to_dict()) == bits(result.to_dict())
    assert list(loaded.to_dict()) == list(result.to_dict())


@pytest.mark.parametrize("name", CASES)
@pytest.mark.parametrize("method", ["to_dict", "__reduce__"])
def test_methods_without_arguments_refuse_them(cases, name, method):
    result = cases[name][0]
    qualified = f"{type(result).__name__}.{method}()"
    with pytest.raises(TypeError, match=rf"^{re.escape(qualified)} takes 0 positional arguments but 1 was given$"):
        getattr(result, method)(1)
    with pytest.raises(TypeError, match=rf"^{re.escape(qualified)} got an unexpected keyword argument 'x'$"):
        getattr(result, method)(x=1)


def test_the_tables_of_many_results_join(cases):
    flash, _, _ = cases["two-phase flash"]
    bubble, _, _ = cases["bubble point"]
    frame = pandas.concat([pandas.DataFrame(r.to_dict()) for r in (flash, bubble)], ignore_index=True)
    assert frame.shape == (4, 6) and not frame.isna().any().any()
    assert frame.groupby("temperature")["fraction"].sum().tolist() == pytest.approx([2.0])


def test_the_equilibrium_has_its_temperature_and_pressure(cases):
    flash, _, _ = cases["two-phase flash"]
    assert (flash.temperature, flash.pressure) == (300.0, 5e6)
    bubble, _, _ = cases["bubble point"]
    assert bubble.temperature == 300.0
    for phase in bubble.phases:
        assert phase.temperature == bubble.temperature
        assert phase.pressure == pytest.approx(bubble.pressure, rel=1e-9)
    assert "p = " + f"{bubble.pressure:.6f}" in repr(bubble)


# Records whose names cannot key the columns: empty or repeated.
UNNAMED = dict(molar_weight=16.04246, tc=190.56, pc=4599000.0, w=0.011)
HEAVY = dict(molar_weight=86.17536, tc=507.6, pc=3025000.0, w=0.297)


@pytest.mark.parametrize("names, keys", [
    (("methane", "n-hexane"), ["x_methane", "x_n-hexane"]),
    (("", "n-hexane"), ["x_0", "x_1"]),
    ((None, None), ["x_0", "x_1"]),
    (("a", "a"), ["x_0", "x_1"]),
    (("carbon dioxide", "0"), ["x_carbon dioxide", "x_0"]),
])
def test_mole_fractions_are_keyed_by_name_or_else_by_index(names, keys):
    records = [CubicPureRecord.new(**(data | ({} if name is None else {"name": name})))
               for name, data in zip(names, (UNNAMED, HEAVY))]
    eos = EquationOfState.cubic(CubicParameters.from_records(records, cubic_model="pr78"))
    state = State.tpx(eos, 300.0, 1e5, np.array([0.9, 0.1]))
    table = state.to_dict()
    assert list(table) == ["temperature", "pressure", "density"] + keys
    assert table[keys[0]] == [0.9] and table[keys[1]] == [0.1]
    flash = State.tp_flash(eos, 300.0, 1e5, np.array([0.9, 0.1]))
    assert list(flash.to_dict())[4:] == keys


def test_a_diagram_pickled_without_component_names_still_loads(cases):
    # the earlier form of the data ends with the critical points; where the diagram ends at one, its
    # state names the components
    ending, _, _ = cases["binary diagram"]
    loader, (version, data) = ending.__reduce__()
    assert ending.critical_points and data[-1] == list(METHANE_HEXANE)
    assert bits(loader(version, data[:-1]).to_dict()) == bits(ending.to_dict())
    # else the columns are keyed by index
    pxy = State.binary_diagram(ozra_cubic(("carbon dioxide", "propane")), temperature=280.0)
    loader, (version, data) = pxy.__reduce__()
    assert not pxy.critical_points
    expected = {key.replace("carbon dioxide", "0"): column for key, column in pxy.to_dict().items()}
    assert bits(loader(version, data[:-1]).to_dict()) == bits(expected)
    with pytest.raises(ValueError, match="cannot load PhaseDiagram: damaged data"):
        loader(version, data[:-1] + (["carbon dioxide"],))
    with pytest.raises(TypeError, match="components"):
        loader(version, data[:-1] + ([1.0, 2.0],))
