"""Records and parameters written back: as dicts (`to_dict`), as JSON text (`to_json`) and as
parameter files (`CubicParameters.to_json`), each of which reads back to identical records and
parameters through the ordinary readers (`new(**data)`, `from_records`, `from_json`)."""

import json
import math
import struct
from pathlib import Path

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from ozra.cpa import CPABinaryRecord, CPAParameters, CPAPureRecord
from ozra.cubic import CubicBinaryRecord, CubicParameters, CubicPureRecord

ROOT = Path(__file__).resolve().parent.parent
PURE = ROOT / "parameters" / "cubic" / "pure.json"
BINARY = ROOT / "parameters" / "cubic" / "binary.json"
BUNDLED_NAMES = [record["name"] for record in json.loads(PURE.read_text())]
CPA_PURE = ROOT / "parameters" / "cpa" / "pure.json"
CPA_BINARY = ROOT / "parameters" / "cpa" / "binary.json"
CPA_NAMES = [record["name"] for record in json.loads(CPA_PURE.read_text())]


def same_bits(a, b):
    """Equal data, floats compared by their IEEE bytes."""
    if isinstance(a, float) or isinstance(b, float):
        return type(a) is type(b) and struct.pack("<d", a) == struct.pack("<d", b)
    if isinstance(a, dict):
        return isinstance(b, dict) and a.keys() == b.keys() and all(same_bits(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return isinstance(b, list) and len(a) == len(b) and all(same_bits(x, y) for x, y in zip(a, b))
    return a == b


def round_trip_files(parameters, tmp_path, **options):
    names = [record["name"] for record in parameters.to_dict()["pure_records"]]
    ppath, bpath = tmp_path / "pure.json", tmp_path / "binary.json"
    parameters.to_json(ppath, bpath)
    return type(parameters).from_json(names, str(ppath), str(bpath), **options)


# ---------------------------------------------------------------------------------------------
# The bundled parameter set
# ---------------------------------------------------------------------------------------------


@pytest.mark.parametrize("options", [dict(cubic_model="srk"), dict(cubic_model="pr76"), dict(cubic_model="pr78")],
                         ids=["srk", "pr76", "pr78"])
def test_the_bundled_set_written_as_files_loads_back_identical(tmp_path, options):
    bundled = CubicParameters.from_json(BUNDLED_NAMES, str(PURE), str(BINARY), **options)
    loaded = round_trip_files(bundled, tmp_path, **options)
    assert repr(loaded) == repr(bundled)
    assert same_bits(loaded.to_dict(), bundled.to_dict())
    assert loaded.to_dict()["options"] == {**options, "alpha_model": "soave"}


def test_written_files_have_the_records_and_layout_of_the_bundled_files(tmp_path):
    bundled = CubicParameters.from_json(BUNDLED_NAMES, str(PURE), str(BINARY), cubic_model="pr78")
    bundled.to_json(tmp_path / "pure.json", tmp_path / "binary.json")
    written = (tmp_path / "pure.json").read_text()
    assert json.loads(written) == json.loads(PURE.read_text())
    assert written.splitlines()[1] == (
        '  {"name": "water", "molar_weight": 18.01528, "tc": 647.14, "pc": 22064000.0, "w": 0.344, "ideal_gas": '
        '{"model": "polynomial", "coefficients": [33.44462, -0.005799206, 2.51681e-05, -1.43103e-08, 2.76249e-12], '
        '"t_min": 50.0, "t_max": 1000.0}},')
    # Every pair of the binary file, named in component order (the reader finds either order).
    pairs = {frozenset((r["id1"], r["id2"])): r["kij"] for r in json.loads(BINARY.read_text())}
    written_pairs = json.loads((tmp_path / "binary.json").read_text())
    assert {frozenset((r["id1"], r["id2"])): r["kij"] for r in written_pairs} == pairs
    assert all(BUNDLED_NAMES.index(r["id1"]) < BUNDLED_NAMES.index(r["id2"]) for r in written_pairs)


@pytest.mark.parametrize("options", [dict(rdf_model="kg", cubic_model="srk"),
                                     dict(rdf_model="cs", cubic_model="pr78")], ids=["kg srk", "cs pr78"])
def test_the_bundled_cpa_set_written_as_files_loads_back_identical(tmp_path, options):
    bundled = CPAParameters.from_json(CPA_NAMES, str(CPA_PURE), str(CPA_BINARY), **options)
    loaded = round_trip_files(bundled, tmp_path, **options)
    assert repr(loaded) == repr(bundled)
    assert loaded.get_sites() == bundled.get_sites()
    assert same_bits(loaded.to_dict(), bundled.to_dict())
    # the same records as the bundled file; "a0" is written under its own name "a"
    expected = [{("a" if k == "a0" else k): v for k, v in r.items()} for r in json.loads(CPA_PURE.read_text())]
    assert json.loads((tmp_path / "pure.json").read_text()) == expected


def test_cpa_binary_parts_that_were_ignored_are_not_written():
    with pytest.warns(UserWarning, match="`kij` ignored"):
        record = CPABinaryRecord.new(id1="water", id2="methanol", kij=0.2, assoc_rule="ecr")
    assert record.to_dict() == {"id1": "water", "id2": "methanol", "assoc_rule": "ecr"}
    water = CPAPureRecord.new(name="water", tc=647.3, a0=0.12277, b=1.4515e-05, c1=0.67359, epsilon=16655.0,
                              kappa=0.0692, na=2, nb=2)
    methanol = CPAPureRecord.new(name="methanol", tc=512.6, a0=0.40531, b=3.0978e-05, c1=0.43102, nb=1)
    parameters = CPAParameters.from_records([water, methanol], [record], rdf_model="kg", cubic_model="srk")
    data = parameters.to_dict()
    assert data["binary_records"] == [{"id1": "water", "id2": "methanol", "assoc_rule": "ecr"}]
    # inert parts of a record are left out: they read as zero
    assert data["pure_records"][1] == {"name": "methanol", "molar_weight": 0.0, "tc": 512.6, "a": 0.40531,
                                       "b": 3.0978e-05, "c1": 0.43102, "nb": 1}
    assert data["options"] == {"rdf_model": "kg", "cubic_model": "srk", "alpha_model": "soave"}


# ---------------------------------------------------------------------------------------------
# Records and parameters of every shape, any floats
# ---------------------------------------------------------------------------------------------

finite = st.floats(allow_nan=False, allow_infinity=False)
# a regressed component's attraction a >= 0 and co-volume b > 0
attraction, covolume = st.floats(min_value=0.0, allow_infinity=False), st.floats(min_value=5e-324, allow_infinity=False)
names = st.text(min_size=1, max_size=12)


@st.composite
def pure_records(draw, name):
    record = {"name": name, "molar_weight": draw(finite), "tc": draw(finite)}
    if draw(st.booleans()):
        record["c"] = draw(finite)
    record |= draw(st.one_of(st.fixed_dictionaries({"pc": finite}),
                             st.fixed_dictionaries({"a": attraction, "b": covolume})))
    record |= draw(st.one_of(st.fixed_dictionaries({"w": finite}), st.fixed_dictionaries({"c1": finite}),
                             st.fixed_dictionaries({"l": finite, "m": finite, "n": finite})))
    return record


@given(st.data())
@settings(max_examples=60, deadline=None)
def test_any_record_reads_back_from_its_dict_and_its_json(data):
    record = data.draw(pure_records(data.draw(names)))
    pure = CubicPureRecord.new(**record)
    assert same_bits(pure.to_dict(), record)
    assert same_bits(CubicPureRecord.new(**json.loads(pure.to_json())).to_dict(), record)
    binary = CubicBinaryRecord.new(id1=data.draw(names), id2=data.draw(names),
                                   kij={"a": data.draw(finite), "b": data.draw(finite)})
    assert repr(CubicBinaryRecord.new(**json.loads(binary.to_json()))) == repr(binary)
    assert same_bits(CubicBinaryRecord.new(**binary.to_dict()).to_dict(), binary.to_dict())


@given(st.data())
@settings(max_examples=30, deadline=None)
def test_any_parameter_set_reads_back_from_its_files(tmp_path_factory, data):
    component_names = data.draw(st.lists(names, min_size=1, max_size=4, unique=True))
    pure = [CubicPureRecord.new(**data.draw(pure_records(n))) for n in component_names]
    pairs = [(a, b) for i, a in enumerate(component_names) for b in component_names[i + 1:]]
    chosen = data.draw(st.lists(st.sampled_from(pairs), unique=True)) if pairs else []
    binary = [CubicBinaryRecord.new(id1=a, id2=b, kij=[data.draw(finite), data.draw(finite)]) for a, b in chosen]
    # Alpha records of mixed kinds fit no alpha model: assembled records must match the option.
    kinds = {("l" in r.to_dict()) for r in pure}
    if len(kinds) > 1:
        return
    options = dict(cubic_model=data.draw(st.sampled_from(["srk", "pr76", "pr78"])),
                   alpha_model="twu91" if kinds == {True} else "soave")
    parameters = CubicParameters.from_records(pure, binary, **options)
    loaded = round_trip_files(parameters, tmp_path_factory.mktemp("files"), **options)
    assert same_bits(loaded.to_dict(), parameters.to_dict())
    assert repr(loaded) == repr(parameters)


def test_to_dict_gives_the_records_and_options_from_records_takes():
    water = CubicPureRecord.new(name="water", molar_weight=18.01528, a0=0.12277, b=0.0145e-3, c1=0.6736, tc=647.14)
    ethane = CubicPureRecord.new(name="ethane", molar_weight=30.07, tc=305.32, pc=4872000, w=0.099, c=1e-6, omega=3)
    kij = CubicBinaryRecord.new(id1="ethane", id2="water", kij={"b": 0.001})
    parameters = CubicParameters.from_records([water, ethane], [kij], cubic_model="pr76", foo=1)
    data = parameters.to_dict()
    assert data == {
        # "a0" is written under its own name "a", integral numbers as floats, ignored keys not at all
        "pure_records": [
            {"name": "water", "molar_weight": 18.01528, "tc": 647.14, "a": 0.12277, "b": 0.0145e-3, "c1": 0.6736},
            {"name": "ethane", "molar_weight": 30.07, "tc": 305.32, "c": 1e-6, "pc": 4872000.0, "w": 0.099},
        ],
        # named in component order
        "binary_records": [{"id1": "water", "id2": "ethane", "kij": {"a": 0.0, "b": 0.001}}],
        "options": {"cubic_model": "pr76", "alpha_model": "soave"},
    }
    rebuilt = CubicParameters.from_records([CubicPureRecord.new(**r) for r in data["pure_records"]],
                                           [CubicBinaryRecord.new(**r) for r in data["binary_records"]],
                                           **data["options"])
    assert repr(rebuilt) == repr(parameters)
    assert isinstance(data["pure_records"][1]["pc"], float)


def test_a_later_binary_record_for_a_pair_is_the_one_written():
    a, b = (CubicPureRecord.new(name=n, tc=300.0, pc=4e6, w=0.1) for n in "ab")
    first = CubicBinaryRecord.new(id1="a", id2="b", kij={"a": 0.1})
    later = CubicBinaryRecord.new(id1="b", id2="a", kij={"a": 0.2})
    parameters = CubicParameters.from_records([a, b], [first, later], cubic_model="srk")
    assert parameters.to_dict()["binary_records"] == [{"id1": "a", "id2": "b", "kij": {"a": 0.2, "b": 0.0}}]


def test_strings_are_escaped_in_json():
    name = 'quote " backslash \\ tab \t newline \n bell \x07 ünïcode'
    record = CubicPureRecord.new(name=name, tc=1, pc=2, w=3)
    assert json.loads(record.to_json())["name"] == name
    assert "\\u0007" in record.to_json()


# ---------------------------------------------------------------------------------------------
# What cannot be written
# ---------------------------------------------------------------------------------------------


@pytest.fixture
def pair():
    a, b = (CubicPureRecord.new(name=n, tc=300.0, pc=4e6, w=0.1) for n in "ab")
    return CubicParameters.from_records([a, b], [CubicBinaryRecord.new(id1="a", id2="b", kij=[0.1])], cubic_model="srk")


def test_binary_records_need_a_binary_path(tmp_path, pair):
    with pytest.raises(ValueError, match="the parameters hold 1 binary record: give bpath to write them"):
        pair.to_json(tmp_path / "pure.json")
    assert not (tmp_path / "pure.json").exists()
    # without binary records, bpath may be left out
    CubicParameters.from_records([CubicPureRecord.new(name="a", tc=1, pc=2, w=3)], cubic_model="srk").to_json(
        tmp_path / "pure.json")
    assert json.loads((tmp_path / "pure.json").read_text())[0]["name"] == "a"


def test_a_repeated_component_name_is_refused_for_files(tmp_path):
    twice = [CubicPureRecord.new(name="water", tc=t, pc=2e7, w=0.3) for t in (600.0, 650.0)]
    parameters = CubicParameters.from_records(twice, cubic_model="srk")
    with pytest.raises(ValueError, match="component name `water` occurs twice"):
        parameters.to_json(tmp_path / "pure.json")
    # the dict form holds both
    assert [r["tc"] for r in parameters.to_dict()["pure_records"]] == [600.0, 650.0]


@pytest.mark.parametrize("value, shown", [(math.inf, "inf"), (-math.inf, "-inf"), (math.nan, "nan")])
def test_numbers_without_json_form_are_refused(tmp_path, value, shown):
    record = CubicPureRecord.new(name="x", tc=300.0, pc=4e6, w=value)
    with pytest.raises(ValueError, match=f"cannot write `w` = {shown} as JSON: JSON numbers are finite"):
        record.to_json()
    parameters = CubicParameters.from_records([record], cubic_model="srk")
    with pytest.raises(ValueError, match="cannot write `w`"):
        parameters.to_json(tmp_path / "pure.json")
    kij = CubicBinaryRecord.new(id1="a", id2="b", kij={"a": 0.0, "b": value})
    with pytest.raises(ValueError, match=f"cannot write `b` = {shown}"):
        kij.to_json()


def test_a_file_that_cannot_be_written_raises_oserror(tmp_path, pair):
    with pytest.raises(FileNotFoundError) as raised:
        pair.to_json(tmp_path / "missing" / "pure.json", tmp_path / "binary.json")
    assert raised.value.filename == str(tmp_path / "missing" / "pure.json")
    with pytest.raises(IsADirectoryError):
        pair.to_json(tmp_path / "pure.json", tmp_path)


@pytest.mark.parametrize("call, message", [
    (lambda p: p.to_json(), "missing 1 required positional argument: 'ppath'"),
    (lambda p: p.to_json(3), "argument 'ppath'"),
    (lambda p: p.to_json("p.json", bpath=4), "argument 'bpath'"),
    (lambda p: p.to_dict(1), "takes 0 positional arguments but 1 was given"),
])
def test_argument_errors(pair, call, message):
    with pytest.raises(TypeError, match=message):
        call(pair)
