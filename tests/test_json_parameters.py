"""Cubic parameters assembled from JSON parameter files.

`CubicParameters.from_json` and `CubicParameters.from_multiple_jsons` read a
pure-record file and (optionally) binary-record files, look components up by
name and assemble the same parameters as `CubicParameters.from_records` with
the same records.  The reference for every successful load is therefore the
record path: equal `repr` (component order, alpha, matrices, kij) and equal
pressures from `EquationOfState.cubic`.
"""

import json
import math
import os
import re
from pathlib import Path

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from ozra.cubic import CubicBinaryRecord, CubicParameters, CubicPureRecord
from ozra.eos import EquationOfState
from ozra.state import State

BUNDLED = Path(__file__).resolve().parents[1] / "parameters" / "cubic"

WATER = {"name": "water", "molar_weight": 18.01528, "tc": 647.14, "pc": 22064000.0, "w": 0.344}
METHANE = {"name": "methane", "molar_weight": 16.04, "tc": 190.56, "pc": 4599000.0, "w": 0.011}
ETHANE = {"name": "ethane", "molar_weight": 30.07, "tc": 305.32, "pc": 4872000.0, "w": 0.099}
# a regressed component with a volume shift and a directly given kappa
CO2 = {"name": "co2", "molar_weight": 44.01, "tc": 304.21, "a0": 0.3963, "b": 2.67e-05,
       "c1": 0.7, "c": 1.2e-06}
WATER_OLD = dict(WATER, tc=640.0, pc=2.0e7, molar_weight=18.0)

ENOENT_TEXT = os.strerror(2)  # "No such file or directory"


def kij(id1, id2, a, b=0.0):
    return {"id1": id1, "id2": id2, "kij": {"a": a, "b": b}}


def write(path, content):
    """Write a JSON document (any Python value) or raw text/bytes to path."""
    path = Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    if isinstance(content, bytes):
        path.write_bytes(content)
    elif isinstance(content, str):
        path.write_text(content, encoding="utf-8")
    else:
        path.write_text(json.dumps(content, indent=1), encoding="utf-8")
    return str(path)


def from_records(pure, binary=(), **opt):
    return CubicParameters.from_records(
        [CubicPureRecord.new(**r) for r in pure],
        [CubicBinaryRecord.new(**r) for r in binary],
        **opt,
    )


def pressure(params, n, t=350.0, d=50.0):
    x = np.full(n, 1.0 / n)
    return EquationOfState.cubic(params).pressure(t, d, x)


def properties(params, n):
    props = State.tdx(EquationOfState.cubic(params), 300.0, 10.0, np.full(n, 1.0 / n)).get_properties()
    return list(props.components), list(props.molar_weight)


def assert_same(actual, expected, n):
    """Same parameters: equal text form, names, molar weights and pressure."""
    assert repr(actual) == repr(expected)
    if n == 0:
        return
    assert properties(actual, n) == properties(expected, n)
    pa, pe = pressure(actual, n), pressure(expected, n)
    assert pa == pe or (math.isnan(pa) and math.isnan(pe))


def kij_matrix(params):
    """The kij(T) = a + b T pairs of a multi-component text form, as an n x n list."""
    text = repr(params)
    section = text[text.index("kij=[") :]
    pairs = [(float(a), float(b)) for a, b in re.findall(r"\(([^,()]+),([^,()]+)\)", section)]
    n = math.isqrt(len(pairs))
    assert n * n == len(pairs)
    return [pairs[i * n : (i + 1) * n] for i in range(n)]


def raised(call):
    with pytest.raises(Exception) as info:
        call()
    return str(info.value)


@pytest.fixture
def cwd(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    return tmp_path


# --------------------------------------------------------------------------
# from_json: pure records
# --------------------------------------------------------------------------

@pytest.mark.parametrize(
    "file_records, names, expected",
    [
        pytest.param([WATER, METHANE, ETHANE], ["ethane", "water"], [ETHANE, WATER], id="request-order"),
        pytest.param([WATER, METHANE], ["water"], [WATER], id="single"),
        pytest.param([WATER, METHANE], ["water", "methane", "water"], [WATER, METHANE, WATER],
                     id="name-requested-twice"),
        pytest.param([WATER_OLD, METHANE, WATER], ["water", "methane"], [WATER, METHANE],
                     id="last-occurrence-wins"),
        pytest.param([WATER, CO2, METHANE], ["co2", "methane"], [CO2, METHANE], id="regressed-with-shift"),
        pytest.param([{"name": "β-pinène", "tc": 644.0, "pc": 2.76e6, "w": 0.34}, WATER], ["β-pinène"],
                     [{"name": "β-pinène", "tc": 644.0, "pc": 2.76e6, "w": 0.34}], id="non-ascii-name"),
        pytest.param([{"tc": 500.0, "pc": 3.0e6, "w": 0.2, "extra": [1, {"x": None}]}], [""],
                     [{"tc": 500.0, "pc": 3.0e6, "w": 0.2}], id="no-name-no-weight-unknown-key"),
    ],
)
@pytest.mark.parametrize("model", ["srk", "pr78"])
def test_from_json_matches_records(tmp_path, file_records, names, expected, model):
    ppath = write(tmp_path / "pure.json", file_records)
    got = CubicParameters.from_json(names, ppath, cubic_model=model)
    assert_same(got, from_records(expected, cubic_model=model), len(names))
    assert properties(got, len(names))[0] == names


def test_from_json_accepts_any_sequence_and_keyword_arguments(tmp_path):
    ppath = write(tmp_path / "pure.json", [WATER, METHANE])
    bpath = write(tmp_path / "binary.json", [kij("water", "methane", 0.1)])
    expected = from_records([METHANE, WATER], [kij("water", "methane", 0.1)], cubic_model="pr76")
    got = CubicParameters.from_json(names=("methane", "water"), ppath=ppath, bpath=bpath, cubic_model="pr76")
    assert_same(got, expected, 2)
    # bpath None means no binary records
    none = CubicParameters.from_json(["methane", "water"], ppath, None, cubic_model="pr76")
    assert_same(none, from_records([METHANE, WATER], cubic_model="pr76"), 2)


@pytest.mark.parametrize(
    "names, message",
    [
        (["water", "methane"], "components = ['water, methane'] not found at {path}"),
        (["ethane", "water"], "components = ['water'] not found at {path}"),
        (["Ethane"], "components = ['Ethane'] not found at {path}"),  # case-sensitive
        (["water", "ethane", "methane", "water"], "components = ['water, methane, water'] not found at {path}"),
    ],
)
@pytest.mark.parametrize("path", ["pure.json", "./data/../pure.json"])
def test_from_json_missing_names_report_the_path_as_given(cwd, capfd, names, message, path):
    write(cwd / "pure.json", [ETHANE])
    (cwd / "data").mkdir()
    msg = raised(lambda: CubicParameters.from_json(names, path, cubic_model="srk"))
    assert msg == message.format(path=path)
    assert capfd.readouterr().out == ""


@pytest.mark.parametrize(
    "content, expected",
    [
        pytest.param([WATER], "provide at least 1 component name", id="existing-file"),
        pytest.param(None, ENOENT_TEXT, id="missing-file"),
        pytest.param("[{]", "line 1", id="broken-file"),
    ],
)
def test_from_json_empty_names_checked_after_reading_the_file(tmp_path, content, expected):
    ppath = str(tmp_path / "pure.json")
    if content is not None:
        write(ppath, content)
    msg = raised(lambda: CubicParameters.from_json([], ppath, cubic_model="srk"))
    assert expected in msg
    if expected != "provide at least 1 component name":
        assert "provide at least" not in msg


# --------------------------------------------------------------------------
# from_json: binary records
# --------------------------------------------------------------------------

@pytest.mark.parametrize(
    "binary_file, names, expected_binary, expected_kij",
    [
        pytest.param([kij("water", "methane", 0.1)], ["water", "methane"],
                     [kij("water", "methane", 0.1)], {(0, 1): (0.1, 0.0)}, id="same-order"),
        pytest.param([kij("methane", "water", 0.1)], ["water", "methane"],
                     [kij("methane", "water", 0.1)], {(0, 1): (0.1, 0.0)}, id="reversed-order"),
        pytest.param([kij("water", "methane", 0.1), kij("methane", "water", 0.2)], ["water", "methane"],
                     [kij("water", "methane", 0.1)], {(0, 1): (0.1, 0.0)}, id="both-orders-request-wm"),
        pytest.param([kij("water", "methane", 0.1), kij("methane", "water", 0.2)], ["methane", "water"],
                     [kij("methane", "water", 0.2)], {(0, 1): (0.2, 0.0)}, id="both-orders-request-mw"),
        pytest.param([kij("water", "methane", 0.1), kij("water", "methane", 0.3)], ["methane", "water"],
                     [kij("water", "methane", 0.3)], {(0, 1): (0.3, 0.0)}, id="repeated-pair-last-wins"),
        pytest.param([kij("water", "ethane", 0.05, 0.0001), kij("x", "y", 0.9)], ["water", "methane", "ethane"],
                     [kij("water", "ethane", 0.05, 0.0001)], {(0, 2): (0.05, 0.0001)}, id="only-pair-0-2"),
        pytest.param([{"id1": "ethane", "id2": "methane", "kij": [0.03, 0.0002]}, {"id1": "a", "id2": "b", "kij": []}],
                     ["methane", "ethane"], [{"id1": "ethane", "id2": "methane", "kij": [0.03, 0.0002]}],
                     {(0, 1): (0.03, 0.0002)}, id="kij-as-list"),
        pytest.param([kij("ethane", "methane", 0.4)], ["water", "methane"], [], {}, id="pair-without-record"),
        pytest.param([], ["water", "methane", "ethane"], [], {}, id="empty-binary-file"),
        pytest.param([kij("water", "methane", 0.1)], ["water", "water", "methane"],
                     [kij("water", "methane", 0.1)] * 2, {(1, 2): (0.1, 0.0)}, id="repeated-name-second-copy"),
    ],
)
def test_from_json_binary_lookup(tmp_path, binary_file, names, expected_binary, expected_kij):
    ppath = write(tmp_path / "pure.json", [WATER, METHANE, ETHANE])
    bpath = write(tmp_path / "binary.json", binary_file)
    by_name = {r["name"]: r for r in [WATER, METHANE, ETHANE]}
    got = CubicParameters.from_json(names, ppath, bpath, cubic_model="pr78")
    expected = from_records([by_name[n] for n in names], expected_binary, cubic_model="pr78")
    assert_same(got, expected, len(names))
    n = len(names)
    matrix = kij_matrix(got)
    for i in range(n):
        for j in range(n):
            want = expected_kij.get((min(i, j), max(i, j)), (0.0, 0.0))
            assert matrix[i][j] == want, (i, j)


def test_from_json_single_name_still_reads_the_whole_binary_file(tmp_path):
    ppath = write(tmp_path / "pure.json", [WATER])
    good = write(tmp_path / "good.json", [kij("water", "methane", 0.1)])
    bad = write(tmp_path / "bad.json", "[\n" + json.dumps(kij("a", "b", 0.1)) + ",\n{\"id1\": \"a\"}\n]")
    assert_same(CubicParameters.from_json(["water"], ppath, good, cubic_model="srk"),
                from_records([WATER], cubic_model="srk"), 1)
    msg = raised(lambda: CubicParameters.from_json(["water"], ppath, bad, cubic_model="srk"))
    assert "missing field `id2`" in msg and "line 3" in msg


def test_from_json_binary_record_for_a_repeated_name_with_itself_fails(tmp_path):
    # names [water, water] make the pair (water, water); a record for it names one component twice
    ppath = write(tmp_path / "pure.json", [WATER])
    bpath = write(tmp_path / "binary.json", [kij("water", "water", 0.1)])
    with pytest.raises(BaseException, match=re.escape("comp_i = comp_j ?!")):
        CubicParameters.from_json(["water", "water"], ppath, bpath, cubic_model="srk")
    # a single water has no pairs: the record is never looked up
    CubicParameters.from_json(["water"], ppath, bpath, cubic_model="srk")


def test_from_json_assembly_error_text(tmp_path):
    ppath = write(tmp_path / "pure.json", [WATER, METHANE])
    msg = raised(lambda: CubicParameters.from_json(["water", "methane"], ppath, cubic_model="srk",
                                                   alpha_model="twu91"))
    assert msg == "Components [water,methane] alpha parameters didnt match the choosen Alpha Model"


# --------------------------------------------------------------------------
# options are read before any file; the "dir: " line
# --------------------------------------------------------------------------

@pytest.mark.parametrize(
    "call, expected",
    [
        pytest.param(lambda: CubicParameters.from_json(["water"], "missing.json"),
                     "missing field `cubic_model`", id="json-no-options"),
        pytest.param(lambda: CubicParameters.from_json(["water"], "missing.json", "missing_b.json", alpha_model="soave"),
                     "missing field `cubic_model`", id="json-without-cubic-model"),
        pytest.param(lambda: CubicParameters.from_json(["water"], "missing.json", cubic_model="SRK"),
                     "unknown variant `SRK`, expected one of `srk`, `pr76`, `pr78`", id="json-unknown-model"),
        pytest.param(lambda: CubicParameters.from_json(["water"], "missing.json", cubic_model="srk", alpha_model="twu"),
                     "unknown variant `twu`, expected `soave` or `twu91`", id="json-unknown-alpha"),
        pytest.param(lambda: CubicParameters.from_multiple_jsons([["water"]], ["missing.json"]),
                     "missing field `cubic_model`", id="multi-opt-omitted"),
        pytest.param(lambda: CubicParameters.from_multiple_jsons([["water"]], ["missing.json"], None, None),
                     "missing field `cubic_model`", id="multi-opt-none"),
        pytest.param(lambda: CubicParameters.from_multiple_jsons([["water"]], ["missing.json"], ["m.json"], {}),
                     "missing field `cubic_model`", id="multi-opt-empty"),
        pytest.param(lambda: CubicParameters.from_multiple_jsons([["water"]], ["missing.json"], opt={"cubic_model": "x"}),
                     "unknown variant `x`", id="multi-unknown-model"),
    ],
)
def test_options_are_read_before_any_file(cwd, capfd, call, expected):
    assert expected in raised(call)
    assert capfd.readouterr().out == ""


def test_unknown_option_keys_are_ignored(tmp_path):
    ppath = write(tmp_path / "pure.json", [WATER])
    expected = from_records([WATER], cubic_model="srk")
    assert_same(CubicParameters.from_json(["water"], ppath, cubic_model="srk", foo=1), expected, 1)
    assert_same(CubicParameters.from_multiple_jsons([["water"]], [ppath], None, {"cubic_model": "srk", "foo": 1}),
                expected, 1)


@pytest.mark.parametrize("opt", [3, "srk", [("cubic_model", "srk")]])
def test_from_multiple_jsons_opt_must_be_a_dict(tmp_path, opt):
    ppath = write(tmp_path / "pure.json", [WATER])
    with pytest.raises(TypeError, match="argument 'opt'"):
        CubicParameters.from_multiple_jsons([["water"]], [ppath], None, opt)


@pytest.mark.parametrize(
    "relative, shown",
    [
        ("missing.json", "missing.json"),
        ("no/such/dir/pure.json", "no/such/dir/pure.json"),
        ('we"ird\\name.json', 'we\\"ird\\\\name.json'),  # quote and backslash escaped
    ],
)
def test_dir_line_for_a_missing_relative_path(cwd, capfd, relative, shown):
    msg = raised(lambda: CubicParameters.from_json(["water"], relative, cubic_model="srk"))
    assert ENOENT_TEXT in msg
    cwd_text = os.getcwd().replace("\\", "\\\\").replace('"', '\\"')
    assert capfd.readouterr().out == f'dir: "{cwd_text}/{shown}"\n'


def test_dir_line_for_a_missing_absolute_path(tmp_path, capfd):
    path = str(tmp_path / "nowhere" / "pure.json")
    msg = raised(lambda: CubicParameters.from_json(["water"], path, cubic_model="srk"))
    assert ENOENT_TEXT in msg
    assert capfd.readouterr().out == f'dir: "{path}"\n'


def test_dir_line_names_the_file_that_failed_to_open(tmp_path, capfd):
    ppath = write(tmp_path / "pure.json", [WATER, METHANE])
    missing_b = str(tmp_path / "binary.json")
    msg = raised(lambda: CubicParameters.from_json(["water", "methane"], ppath, missing_b, cubic_model="srk"))
    assert ENOENT_TEXT in msg
    assert capfd.readouterr().out == f'dir: "{missing_b}"\n'
    # a failing pure file stops before the binary file is opened
    missing_p = str(tmp_path / "pure2.json")
    raised(lambda: CubicParameters.from_json(["water"], missing_p, missing_b, cubic_model="srk"))
    assert capfd.readouterr().out == f'dir: "{missing_p}"\n'


def test_files_are_read_again_on_every_call(tmp_path):
    ppath = write(tmp_path / "pure.json", [WATER])
    first = CubicParameters.from_json(["water"], ppath, cubic_model="srk")
    write(ppath, [WATER_OLD])
    second = CubicParameters.from_json(["water"], ppath, cubic_model="srk")
    assert_same(first, from_records([WATER], cubic_model="srk"), 1)
    assert_same(second, from_records([WATER_OLD], cubic_model="srk"), 1)


# --------------------------------------------------------------------------
# from_multiple_jsons
# --------------------------------------------------------------------------

@pytest.fixture
def two_files(tmp_path):
    """Two pure files and binary files: one shared, one per set."""
    p1 = write(tmp_path / "set1.json", [WATER, METHANE])
    p2 = write(tmp_path / "set2.json", [ETHANE, CO2, dict(WATER_OLD, name="methane")])
    shared = write(tmp_path / "all.json", [kij("water", "methane", 0.1), kij("ethane", "water", 0.2),
                                           kij("co2", "ethane", 0.3)])
    b1 = write(tmp_path / "b1.json", [kij("water", "methane", 0.1), kij("ethane", "water", 0.2)])
    b2 = write(tmp_path / "b2.json", [kij("co2", "ethane", 0.3), kij("ethane", "water", 0.2)])
    return p1, p2, shared, b1, b2


@pytest.mark.parametrize(
    "which, expected_binary",
    [
        pytest.param(None, [], id="none"),
        pytest.param([], [], id="empty-list"),
        pytest.param(["shared"], [kij("water", "methane", 0.1), kij("ethane", "water", 0.2), kij("co2", "ethane", 0.3)],
                     id="one-path-finds-pairs-across-sets"),
        pytest.param(["b1", "b2"], [kij("water", "methane", 0.1), kij("co2", "ethane", 0.3)],
                     id="path-per-set-only-within-sets"),
    ],
)
def test_from_multiple_jsons_binary_paths(two_files, which, expected_binary):
    p1, p2, shared, b1, b2 = two_files
    paths = {"shared": shared, "b1": b1, "b2": b2}
    bpaths = None if which is None else [paths[w] for w in which]
    sets = [["water", "methane"], ["ethane", "co2"]]
    got = CubicParameters.from_multiple_jsons(sets, [p1, p2], bpaths, {"cubic_model": "pr76"})
    expected = from_records([WATER, METHANE, ETHANE, CO2], expected_binary, cubic_model="pr76")
    assert_same(got, expected, 4)
    if which and len(which) == 2:
        # water (set 1) - ethane (set 2) is in both binary files but is a pair across sets
        assert kij_matrix(got)[0][2] == (0.0, 0.0)


def test_from_multiple_jsons_component_order_is_set_after_set(two_files):
    p1, p2, *_ = two_files
    sets = [["methane"], ["co2", "methane"], ["water", "methane"]]
    got = CubicParameters.from_multiple_jsons(sets, [p1, p2, p1], opt={"cubic_model": "srk"})
    # the same name in two sets: listed twice, each from its own file
    expected_records = [METHANE, CO2, dict(WATER_OLD, name="methane"), WATER, METHANE]
    assert_same(got, from_records(expected_records, cubic_model="srk"), 5)
    assert properties(got, 5)[0] == ["methane", "co2", "methane", "water", "methane"]


@pytest.mark.parametrize(
    "sets, files, bfiles, expected",
    [
        pytest.param([[], []], ["p1", "p2"], None, "[NoComponents, NoComponents]", id="two-empty-sets"),
        pytest.param([["water", "x"], ["y", "ethane", "z"]], ["p1", "p2"], None,
                     '[NotFound("x", "{p1}"), NotFound("y, z", "{p2}")]', id="missing-names-in-every-set"),
        pytest.param([[], ["nope"], ["water"]], ["p1", "p2", "p1"], None,
                     '[NoComponents, NotFound("nope", "{p2}")]', id="mixed-errors-in-set-order"),
        pytest.param([['a"b\\c']], ["p1"], None, '[NotFound("a\\"b\\\\c", "{p1}")]', id="escaped-name"),
        pytest.param([["water"], ["ethane"], ["water"]], ["missing1", "missing2"], ["missing3"],
                     "[PureJsonsUnmatchedSets(2, 3)]", id="pure-paths-mismatch-no-file-opened"),
        pytest.param([], ["p1"], None, "[PureJsonsUnmatchedSets(1, 0)]", id="no-sets-one-pure-path"),
        pytest.param([["water"], ["ethane"], ["water"]], ["p1", "p2", "p1"], ["missing1", "missing2"],
                     "[BinaryJsonsUnmatchedSets(2, 3)]", id="binary-paths-mismatch-no-binary-opened"),
        pytest.param([["water"], ["methane"]], ["p1", "p1"], ["missing1", "missing2", "missing3"],
                     "[BinaryJsonsUnmatchedSets(3, 2)]", id="too-many-binary-paths"),
    ],
)
def test_from_multiple_jsons_error_list(cwd, capfd, sets, files, bfiles, expected):
    write(cwd / "p1.json", [WATER, METHANE])
    write(cwd / "p2.json", [ETHANE])

    def path(name):
        return f"{name}.json"

    bpaths = None if bfiles is None else [path(b) for b in bfiles]
    msg = raised(lambda: CubicParameters.from_multiple_jsons(sets, [path(f) for f in files], bpaths,
                                                             {"cubic_model": "srk"}))
    assert msg == expected.format(p1=path("p1"), p2=path("p2"))
    assert capfd.readouterr().out == ""


def test_from_multiple_jsons_pure_errors_come_before_the_binary_count(cwd, capfd):
    write(cwd / "p1.json", [WATER])
    msg = raised(lambda: CubicParameters.from_multiple_jsons(
        [["water"], ["water"], ["water"]], ["p1.json", "gone.json", "p1.json"], ["b1.json", "b2.json"],
        {"cubic_model": "srk"}))
    assert msg.startswith("[") and msg.endswith("]")
    assert "BinaryJsonsUnmatchedSets" not in msg and "NotFound" not in msg
    assert "No such file or directory" in msg
    assert capfd.readouterr().out == f'dir: "{os.getcwd()}/gone.json"\n'


def test_from_multiple_jsons_reports_errors_of_every_binary_file(cwd, capfd):
    write(cwd / "p.json", [WATER, METHANE])
    write(cwd / "bad.json", '[\n{"id1": "water", "id2": "methane"}\n]')
    msg = raised(lambda: CubicParameters.from_multiple_jsons(
        [["water"], ["methane"]], ["p.json", "p.json"], ["gone.json", "bad.json"], {"cubic_model": "srk"}))
    assert msg.startswith("[") and msg.endswith("]")
    assert msg.index("No such file or directory") < msg.index("missing field `kij`")
    assert capfd.readouterr().out == f'dir: "{os.getcwd()}/gone.json"\n'


def test_from_multiple_jsons_without_sets(tmp_path, capfd):
    bpath = write(tmp_path / "binary.json", [kij("water", "methane", 0.1)])
    got = CubicParameters.from_multiple_jsons([], [], [bpath], {"cubic_model": "srk"})
    # no components: the multi-component text form with empty lists
    assert repr(got) == repr(from_records([], cubic_model="srk"))
    assert 'mixing_rule="Quadratic"' in repr(got) and "tc=[]" in repr(got) and "kij=[]" in repr(got)
    # the one binary file is still opened and read
    missing = str(tmp_path / "gone.json")
    msg = raised(lambda: CubicParameters.from_multiple_jsons([], [], [missing], {"cubic_model": "srk"}))
    assert msg.startswith("[") and ENOENT_TEXT in msg
    assert capfd.readouterr().out == f'dir: "{missing}"\n'


def test_from_multiple_jsons_assembly_error_is_a_one_element_list(two_files):
    p1, _, shared, _, _ = two_files
    msg = raised(lambda: CubicParameters.from_multiple_jsons(
        [["water"], ["methane"]], [p1, p1], [shared], {"cubic_model": "srk", "alpha_model": "twu91"}))
    assert msg == '[AssociatedRecord("water,methane")]'


# --------------------------------------------------------------------------
# invalid records inside files: message with line and column
# --------------------------------------------------------------------------

GOOD_PURE = json.dumps(WATER)
GOOD_BINARY = json.dumps(kij("water", "methane", 0.1))


@pytest.mark.parametrize(
    "kind, bad_element, fragment",
    [
        ("pure", '{"name": "methane", "pc": 4599000.0, "w": 0.011}', "missing field `tc`"),
        ("pure", '{"name": "a", "name": "b", "tc": 190.0, "pc": 4.6e6, "w": 0.01}', "duplicate field `name`"),
        ("pure", '{"name": "a", "tc": 190.0, "tc": 191.0, "pc": 4.6e6, "w": 0.01}', "duplicate field `tc`"),
        ("pure", '{"name": "a", "molar_weight": 1, "molar_weight": 2, "tc": 190.0, "pc": 4.6e6, "w": 0.01}',
         "duplicate field `molar_weight`"),
        ("pure", '{"name": "not requested", "tc": 190.0, "pc": 4.6e6}',
         "data did not match any variant of untagged enum AlphaRecord"),
        ("pure", '{"name": "not requested", "tc": 190.0, "w": 0.01}',
         "data did not match any variant of untagged enum PureParameters"),
        ("pure", '{"name": 5, "tc": 190.0, "pc": 4.6e6, "w": 0.01}', "invalid type"),
        ("pure", '{"name": "a", "tc": "190", "pc": 4.6e6, "w": 0.01}', "invalid type"),
        ("pure", "3", "invalid type"),
        ("binary", '{"id1": "water", "kij": {"a": 0.1}}', "missing field `id2`"),
        ("binary", '{"id1": "x", "id2": "y"}', "missing field `kij`"),
        ("binary", '{"id1": "x", "id1": "z", "id2": "y", "kij": {"a": 0.1}}', "duplicate field `id1`"),
        ("binary", '{"id1": "x", "id2": "y", "kij": {"a": 0.1, "c": 0.2}}', "unknown field `c`, expected `a` or `b`"),
        ("binary", '{"id1": "x", "id2": "y", "kij": {"a": 0.1, "a": 0.2}}', "duplicate field `a`"),
        ("binary", '{"id1": "x", "id2": "y", "kij": 0.5}',
         "invalid type: floating point `0.5`, expected struct Kij"),
        ("binary", '{"id1": "x", "id2": "y", "kij": [0.1, 0.2, 0.3]}', "invalid length"),
    ],
)
def test_invalid_element_fails_the_whole_file_with_its_position(tmp_path, kind, bad_element, fragment):
    # the bad element is on line 3 and never requested
    good = GOOD_PURE if kind == "pure" else GOOD_BINARY
    content = f"[\n{good},\n{bad_element}\n]\n"
    ppath = write(tmp_path / "pure.json", content if kind == "pure" else [WATER, METHANE])
    bpath = write(tmp_path / "binary.json", content) if kind == "binary" else None
    msg = raised(lambda: CubicParameters.from_json(["water", "methane"][: 1 if kind == "pure" else 2],
                                                   ppath, bpath, cubic_model="srk"))
    assert fragment in msg
    assert re.search(r"\bline 3\b", msg), msg
    assert "column" in msg
    # the same error reaches the debug list of from_multiple_jsons
    multi = raised(lambda: CubicParameters.from_multiple_jsons(
        [["water"]], [ppath], None if bpath is None else [bpath], {"cubic_model": "srk"}))
    assert multi.startswith("[") and fragment in multi


# --------------------------------------------------------------------------
# files that are not parameter files
# --------------------------------------------------------------------------

RECORD = '{"name": "water", "tc": 647.14, "pc": 22064000.0, "w": 0.344}'
DEPTH = 100_000


@pytest.mark.parametrize(
    "content, pattern, json_error",
    [
        pytest.param(b"", r"(?i)empty|eof|end of (input|file)", True, id="empty-file"),
        pytest.param(b" \n\t\n", r"(?i)empty|eof|end of (input|file)", True, id="whitespace-only"),
        pytest.param("dir", r"(?i)directory", False, id="directory"),
        pytest.param(b'[{"name": "w\xff\xfe", "tc": 1, "pc": 1, "w": 0.1}]', r"(?i)utf-?8", False,
                     id="invalid-utf8"),
        pytest.param(RECORD.encode(), r"(?i)sequence|array", True, id="top-level-object"),
        pytest.param(b"null", r"(?i)sequence|array", True, id="top-level-null"),
        pytest.param(f"[{RECORD}] x".encode(), r"(?i)trailing|end of input", True, id="trailing-characters"),
        pytest.param(f"[{RECORD}][]".encode(), r"(?i)trailing|end of input", True, id="second-document"),
        pytest.param(f"[{RECORD},]".encode(), r"(?i)\]|trailing comma|expected", True, id="trailing-comma"),
        pytest.param(f"[{RECORD}".encode(), r"(?i)eof|end of input|unexpected end", True, id="unterminated"),
        pytest.param(b'[{"name": "water", "tc": 1e400, "pc": 22064000.0, "w": 0.344}]',
                     r"(?i)range|overflow|too large", True, id="number-out-of-range"),
        pytest.param(b"[" * DEPTH + b"]" * DEPTH, r"(?i)recursion|depth|nest", True, id="deeply-nested-document"),
    ],
)
def test_bad_pure_file_gives_a_clear_error(tmp_path, content, pattern, json_error):
    path = tmp_path / "pure.json"
    if content == "dir":
        path.mkdir()
    else:
        write(path, content)
    msg = raised(lambda: CubicParameters.from_json(["water"], str(path), cubic_model="srk"))
    assert re.search(pattern, msg), msg
    if json_error:
        assert re.search(r"\bline \d+", msg) and "column" in msg, msg


def test_deeply_nested_kij_value_gives_a_clear_error(tmp_path):
    ppath = write(tmp_path / "pure.json", [WATER, METHANE])
    nested = "[" * DEPTH + "]" * DEPTH
    bpath = write(tmp_path / "binary.json", f'[{{"id1": "water", "id2": "methane", "kij": {nested}}}]')
    msg = raised(lambda: CubicParameters.from_json(["water", "methane"], ppath, bpath, cubic_model="srk"))
    assert re.search(r"(?i)recursion|depth|nest", msg), msg
    assert re.search(r"\bline \d+", msg), msg


def test_ten_megabyte_file_loads(tmp_path):
    records = [
        {"name": f"component-{i:06d}", "molar_weight": 10.0 + i * 1e-3, "tc": 150.0 + (i % 500),
         "pc": 1.0e6 + 37.0 * i, "w": (i % 97) / 100.0, "note": "padding " * 4}
        for i in range(75_000)
    ]
    records.append(dict(records[40_000], tc=999.5))  # a later duplicate wins
    path = tmp_path / "big.json"
    path.write_text("[\n" + ",\n".join(json.dumps(r) for r in records) + "\n]\n", encoding="utf-8")
    assert path.stat().st_size >= 10_000_000
    names = ["component-074999", "component-000000", "component-040000"]
    got = CubicParameters.from_json(names, str(path), cubic_model="pr78")
    expected = [records[74_999], records[0], records[-1]]
    expected = [{k: v for k, v in r.items() if k != "note"} for r in expected]
    assert_same(got, from_records(expected, cubic_model="pr78"), 3)


@pytest.mark.parametrize(
    "literal",
    ["16", "16.0", "0.1e1", "1E+2", "-0", "0.30000000000000004", "18446744073709551616",
     "123456789012345678901234567890", "9007199254740993", "1.7976931348623157e308", "4.9e-324",
     "2.4703282292062328e-324", "2.2250738585072011e-308",
     "1.00000000000000011102230246251565404236316680908203125"],
)
def test_numbers_read_as_the_nearest_double(tmp_path, literal):
    ppath = write(tmp_path / "pure.json",
                  f'[{{"name": "water", "molar_weight": {literal}, "tc": 647.14, "pc": 22064000.0, "w": 0.344}}]')
    got = CubicParameters.from_json(["water"], ppath, cubic_model="srk")
    assert properties(got, 1)[1] == [float(literal)]


# --------------------------------------------------------------------------
# the bundled parameter set
# --------------------------------------------------------------------------

@pytest.mark.parametrize("model", ["srk", "pr76", "pr78"])
def test_bundled_parameters_load_completely(model):
    pure = json.loads((BUNDLED / "pure.json").read_text(encoding="utf-8"))
    binary = json.loads((BUNDLED / "binary.json").read_text(encoding="utf-8"))
    names = [r["name"] for r in pure]
    got = CubicParameters.from_json(names, str(BUNDLED / "pure.json"), str(BUNDLED / "binary.json"),
                                    cubic_model=model)
    assert_same(got, from_records(pure, binary, cubic_model=model), len(names))
    matrix = kij_matrix(got)
    i, j = names.index("methane"), names.index("carbon dioxide")
    assert matrix[i][j] == matrix[j][i] == (0.0978, 0.0)
    assert matrix[names.index("water")][names.index("methane")] == (0.0, 0.0)
    # the same set split in two, with the one binary file for both sets
    half = len(names) // 2
    split = CubicParameters.from_multiple_jsons([names[:half], names[half:]], [str(BUNDLED / "pure.json")] * 2,
                                                [str(BUNDLED / "binary.json")], {"cubic_model": model})
    assert_same(split, got, len(names))


# --------------------------------------------------------------------------
# property: any file and any request give the parameters of the record path
# --------------------------------------------------------------------------

NAMES = ["a", "b", "c", "Ä c", "B"]
pure_record = st.builds(
    lambda name, mw, tc, shape: {"name": name, "molar_weight": mw, "tc": tc, **shape},
    st.sampled_from(NAMES),
    st.floats(1.0, 500.0),
    st.floats(100.0, 1000.0),
    st.one_of(
        st.fixed_dictionaries({"pc": st.floats(1e5, 1e8), "w": st.floats(-0.5, 1.5)}),
        st.fixed_dictionaries({"a": st.floats(1e-3, 10.0), "b": st.floats(1e-6, 1e-4),
                               "c1": st.floats(0.0, 2.0), "c": st.floats(-1e-6, 1e-6)}),
    ),
)
binary_record = st.builds(
    lambda ids, a, b: kij(ids[0], ids[1], a, b),
    st.lists(st.sampled_from(NAMES), min_size=2, max_size=2, unique=True),
    st.floats(-0.5, 0.5),
    st.floats(-1e-3, 1e-3),
)


@settings(max_examples=40, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(
    file_records=st.lists(pure_record, min_size=1, max_size=8),
    binary_file=st.lists(binary_record, max_size=8),
    data=st.data(),
)
def test_from_json_agrees_with_records(tmp_path, file_records, binary_file, data):
    present = sorted({r["name"] for r in file_records})
    names = data.draw(st.lists(st.sampled_from(present), min_size=1, max_size=5), label="names")
    ppath = write(tmp_path / "pure.json", file_records)
    bpath = write(tmp_path / "binary.json", binary_file)

    last = {r["name"]: r for r in file_records}
    pairs = {(r["id1"], r["id2"]): r for r in binary_file}
    found = []
    for i, first in enumerate(names):
        for second in names[i + 1 :]:
            record = pairs.get((first, second)) or pairs.get((second, first))
            if record is not None:
                found.append(record)

    got = CubicParameters.from_json(names, ppath, bpath, cubic_model="pr76")
    assert_same(got, from_records([last[n] for n in names], found, cubic_model="pr76"), len(names))
