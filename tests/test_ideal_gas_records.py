"""The `ideal_gas` entry of the pure records (cubic and CPA): read from keywords and files, carried by
`to_dict`, `to_json`, pickling and the parameter writers, and checked on reading.
"""

import json
import pickle

import pytest

from conftest import WATER
from cpa_systems import WATER as CPA_WATER
from ozra.cpa import CPAParameters, CPAPureRecord
from ozra.cubic import CubicParameters, CubicPureRecord

GASES = {
    "polynomial": {"model": "polynomial", "coefficients": [33.46, -6.8e-3, 2.9e-5, -1.2e-8, 1.1e-12]},
    "short polynomial": {"model": "polynomial", "coefficients": [29.1, 2e-3]},
    "dippr107": {"model": "dippr107", "coefficients": [33363.0e-3, 26790.0e-3, 2610.5, 8896.0e-3, 1169.0],
                 "t_min": 100.0, "t_max": 2273.15},
    "constant": {"model": "constant", "coefficients": [35.0], "t_max": 1000.0},
}
RECORDS = {"cubic": (CubicPureRecord, WATER), "cpa": (CPAPureRecord, CPA_WATER)}


def written(gas):
    """The entry as the writers give it back: a polynomial's five coefficients."""
    if gas["model"] == "polynomial":
        return {**gas, "coefficients": gas["coefficients"] + [0.0] * (5 - len(gas["coefficients"]))}
    return gas


@pytest.mark.parametrize("model", RECORDS)
@pytest.mark.parametrize("gas", GASES.values(), ids=GASES)
def test_records_carry_the_entry_through_dict_json_and_pickle(model, gas):
    cls, base = RECORDS[model]
    record = cls.new(**base, ideal_gas=gas)
    assert record.to_dict()["ideal_gas"] == written(gas)
    assert json.loads(record.to_json())["ideal_gas"] == written(gas)
    assert pickle.loads(pickle.dumps(record)).to_dict() == record.to_dict()
    assert cls.new(**json.loads(record.to_json())).to_dict() == record.to_dict()
    assert "ideal_gas=" in repr(record)


@pytest.mark.parametrize("model", RECORDS)
def test_records_without_the_entry_are_as_before(model):
    cls, base = RECORDS[model]
    assert "ideal_gas" not in cls.new(**base).to_dict()
    assert cls.new(**base, ideal_gas=None).to_dict() == cls.new(**base).to_dict()
    assert "ideal_gas" not in repr(cls.new(**base))


def test_parameter_files_and_pickles_carry_the_entry(tmp_path):
    water = CubicPureRecord.new(**WATER, ideal_gas=GASES["dippr107"])
    methane = CubicPureRecord.new(name="methane", molar_weight=16.04, tc=190.56, pc=4599000.0, w=0.011)
    parameters = CubicParameters.from_records([water, methane], cubic_model="srk")
    records = parameters.to_dict()["pure_records"]
    assert records[0]["ideal_gas"] == GASES["dippr107"] and "ideal_gas" not in records[1]
    parameters.to_json(tmp_path / "pure.json")
    loaded = CubicParameters.from_json(["water", "methane"], str(tmp_path / "pure.json"), cubic_model="srk")
    assert loaded.to_dict() == parameters.to_dict()
    assert pickle.loads(pickle.dumps(parameters)).to_dict() == parameters.to_dict()
    cpa = CPAParameters.from_records([CPAPureRecord.new(**CPA_WATER, ideal_gas=GASES["polynomial"])],
                                     rdf_model="kg", cubic_model="srk")
    cpa.to_json(tmp_path / "cpa.json")
    assert CPAParameters.from_json(["water"], str(tmp_path / "cpa.json"), rdf_model="kg",
                                   cubic_model="srk").to_dict() == cpa.to_dict()


@pytest.mark.parametrize("gas, message", [
    ({"model": "shomate", "coefficients": [1.0]}, "unknown variant `shomate`"),
    ({"coefficients": [1.0]}, "missing field `model`"),
    ({"model": "constant"}, "missing field `coefficients`"),
    ({"model": "constant", "coefficients": [1.0, 2.0]}, "invalid length 2, expected 1 coefficients"),
    ({"model": "dippr107", "coefficients": [1.0, 2.0]}, "invalid length 2, expected 5 coefficients"),
    ({"model": "polynomial", "coefficients": [1.0] * 6}, "invalid length 6, expected 1 to 5 coefficients"),
    ({"model": "polynomial", "coefficients": ["a"]}, "invalid type"),
    ({"model": "constant", "coefficients": [float("nan")]}, "expected a finite number"),
    ({"model": "constant", "coefficients": [30.0], "tmin": 3.0}, "unknown field `tmin`"),
    ({"model": "constant", "coefficients": [30.0], "t_min": -3.0}, "expected `t_min` > 0"),
    ({"model": "constant", "coefficients": [30.0], "t_min": 500.0, "t_max": 400.0}, "invalid temperature range"),
    ([30.0], "invalid type"),
])
def test_malformed_entries_are_reported(gas, message):
    with pytest.raises(Exception, match=message):
        CubicPureRecord.new(**WATER, ideal_gas=gas)


def test_a_malformed_entry_in_a_file_names_the_field(tmp_path):
    path = tmp_path / "pure.json"
    path.write_text(json.dumps([{**WATER, "ideal_gas": {"model": "constant", "coefficients": []}}]))
    with pytest.raises(Exception, match="invalid length 0"):
        CubicParameters.from_json(["water"], str(path), cubic_model="srk")
