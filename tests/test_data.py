"""The parameter files installed with ozra (the package ozra_data): the files of parameters/ in the source
tree, found from any folder, and an error that lists what exists for a name that does not."""

import json
from pathlib import Path

import pytest

import ozra_data
from ozra.cpa import CPAParameters
from ozra.cubic import CubicParameters

SOURCE = Path(__file__).resolve().parent.parent / "parameters"
FILES = [(model, kind) for model in ("cubic", "cpa") for kind in ("pure", "binary")]


@pytest.mark.parametrize("model, kind", FILES)
def test_installed_file_is_the_source_file(model, kind):
    found = ozra_data.path(model, kind)
    assert found.is_absolute() and found.parent.parent == ozra_data.DIRECTORY
    assert found.read_bytes() == (SOURCE / model / f"{kind}.json").read_bytes()


def test_installed_viscosity_parameters_are_the_source_file():
    found = ozra_data.dehlouz()
    assert found.is_absolute() and found.parent.parent == ozra_data.DIRECTORY
    assert found.read_bytes() == (SOURCE / "scaling" / "dehlouz.json").read_bytes()


def test_the_sources_are_installed_beside_the_files():
    assert (ozra_data.DIRECTORY / "README.md").read_bytes() == (SOURCE / "README.md").read_bytes()


@pytest.mark.parametrize("model, assemble", [
    ("cubic", lambda names, pure, binary: CubicParameters.from_json(names, pure, binary, cubic_model="pr78")),
    ("cpa", lambda names, pure, binary: CPAParameters.from_json(names, pure, binary, cubic_model="srk",
                                                                rdf_model="kg")),
])
def test_every_bundled_record_loads_from_an_empty_folder(model, assemble, monkeypatch, tmp_path):
    monkeypatch.chdir(tmp_path)
    pure, binary = ozra_data.path(model, "pure"), ozra_data.path(model, "binary")
    names = [record["name"] for record in json.loads(pure.read_text())]
    parameters = assemble(names, pure, binary)
    assert [r["name"] for r in parameters.to_dict()["pure_records"]] == names
    assert len(parameters.to_dict()["binary_records"]) == len(json.loads(binary.read_text()))


@pytest.mark.parametrize("model, kind, message", [
    ("cubc", "pure", "no bundled parameter files of model 'cubc': model is one of 'cubic', 'cpa'"),
    ("CPA", "pure", "no bundled parameter files of model 'CPA': model is one of 'cubic', 'cpa'"),
    ("cpa", "pure.json", "no bundled parameter files of kind 'pure.json': kind is one of 'pure', 'binary'"),
])
def test_unknown_names_are_refused_with_the_names_that_exist(model, kind, message):
    with pytest.raises(ValueError) as error:
        ozra_data.path(model, kind)
    assert str(error.value) == message
