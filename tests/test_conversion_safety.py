"""Argument conversion under hostile and careless input: user methods that mutate the containers
being converted, exceptions raised by user methods, odd mappings, NumPy arrays where numbers are
expected, masked arrays, and every kind of path that open() takes.

The mutating reproducers once read freed memory (a segmentation fault); they run in a child
interpreter so that a regression fails one test instead of ending the run.
"""

import os
import re

import numpy as np
import pytest

from isolated import run_isolated
from ozra.cubic import CubicBinaryRecord, CubicParameters, CubicPureRecord
from ozra.eos import EquationOfState
from ozra.state import State

WATER = '{"name": "water", "molar_weight": 18.01528, "tc": 647.14, "pc": 22064000.0, "w": 0.344}'
METHANE = '{"name": "methane", "molar_weight": 16.04, "tc": 190.56, "pc": 4599000.0, "w": 0.011}'

EVIL = """
from ozra.cubic import CubicBinaryRecord, CubicParameters, CubicPureRecord
victim = []

class ClearsOnFloat:
    def __float__(self):
        victim.clear()
        return 0.5

class ClearsOnIndex:
    def __index__(self):
        victim.clear()
        return 2
"""


@pytest.mark.parametrize(
    "code, expected",
    [
        pytest.param(
            "victim[:] = [ClearsOnFloat(), 0.25]\n"
            "print(CubicBinaryRecord.new(id1='a', id2='b', kij=victim))",
            "kij(0.5,0.25)",
            id="record-list-float",
        ),
        pytest.param(
            "victim[:] = [ClearsOnIndex(), 0.25]\n"
            "print(CubicBinaryRecord.new(id1='a', id2='b', kij=victim))",
            "kij(2,0.25)",
            id="record-list-index",
        ),
        pytest.param(
            "victim[:] = [ClearsOnFloat()] + [1.0] * 50\n"
            "water = CubicPureRecord.new(name='w', tc=647.14, pc=2.2e7, w=0.344)\n"
            "print(CubicParameters.from_records([water], cubic_model='srk', extra=victim))",
            "CubicParameters(",
            id="options-keyword-list",
        ),
        pytest.param(
            "kept = []\n"
            "class Kept(dict):\n"
            "    def items(self):\n"
            "        kept[:] = [('a', ClearsOnFloat()), ('b', 0.25)]\n"
            "        return kept\n"
            "victim = kept\n"
            "print(CubicBinaryRecord.new(id1='a', id2='b', kij=Kept(a=1)))",
            "kij(0.5,0.25)",
            id="dict-subclass-items-list",
        ),
    ],
)
def test_containers_emptied_while_converted(code, expected):
    assert expected in run_isolated(EVIL + code)


FILES = f"""
import os
from ozra.cubic import CubicParameters
with open("pure.json", "w") as f:
    f.write('[{WATER}, {METHANE}]')
with open("binary.json", "w") as f:
    f.write('[{{"id1": "water", "id2": "methane", "kij": [0.1, 0.0]}}]')
"""


@pytest.mark.parametrize(
    "code",
    [
        pytest.param(
            "paths = []\n"
            "class Clears:\n"
            "    def __fspath__(self):\n"
            "        paths.clear()\n"
            "        return 'pure.json'\n"
            "paths[:] = [Clears(), 'pure.json']\n"
            "print(CubicParameters.from_multiple_jsons([['water'], ['methane']], paths, None, {'cubic_model': 'srk'}))",
            id="ppaths-fspath",
        ),
        pytest.param(
            "paths = []\n"
            "class Clears:\n"
            "    def __fspath__(self):\n"
            "        paths.clear()\n"
            "        return 'binary.json'\n"
            "paths[:] = [Clears(), 'binary.json']\n"
            "print(CubicParameters.from_multiple_jsons([['water'], ['methane']], ['pure.json'] * 2, paths,\n"
            "                                          {'cubic_model': 'srk'}))",
            id="bpaths-fspath",
        ),
        pytest.param(
            "sets = []\n"
            "class Names:\n"
            "    def __len__(self):\n"
            "        return 1\n"
            "    def __getitem__(self, i):\n"
            "        if i:\n"
            "            raise IndexError(i)\n"
            "        sets.clear()\n"
            "        return 'water'\n"
            "sets[:] = [Names(), ['methane']]\n"
            "print(CubicParameters.from_multiple_jsons(sets, ['pure.json'] * 2, None, {'cubic_model': 'srk'}))",
            id="sets-getitem",
        ),
        pytest.param(
            "class Clears:\n"
            "    def __float__(self):\n"
            "        opt['extra'].clear()\n"
            "        return 1.0\n"
            "opt = {'cubic_model': 'srk', 'extra': [Clears()] + [2.0] * 20}\n"
            "print(CubicParameters.from_multiple_jsons([['water']], ['pure.json'], None, opt))",
            id="opt-dict-list",
        ),
    ],
)
def test_path_and_name_lists_emptied_while_converted(tmp_path, code):
    assert "CubicParameters(" in run_isolated(FILES + code, cwd=tmp_path)


# --------------------------------------------------------------------------------------------
# exceptions of user methods propagate; odd objects give errors naming the argument
# --------------------------------------------------------------------------------------------


class Boom(Exception):
    pass


class RaisingPath:
    def __init__(self, error):
        self.error = error

    def __fspath__(self):
        raise self.error


@pytest.fixture
def files(tmp_path):
    (tmp_path / "pure.json").write_text(f"[{WATER}, {METHANE}]", encoding="utf-8")
    return tmp_path


@pytest.mark.parametrize("error", [Boom("from __fspath__"), KeyboardInterrupt(), TypeError("mine")])
def test_exceptions_raised_by_fspath_propagate(files, error):
    with pytest.raises(type(error)) as excinfo:
        CubicParameters.from_json(["water"], RaisingPath(error), cubic_model="srk")
    assert excinfo.value is error
    with pytest.raises(type(error)) as excinfo:
        CubicParameters.from_multiple_jsons([["water"]], [str(files / "pure.json")], [RaisingPath(error)],
                                            {"cubic_model": "srk"})
    assert excinfo.value is error


@pytest.mark.parametrize("error", [Boom("from __float__"), KeyboardInterrupt()])
def test_exceptions_raised_by_record_values_propagate(error):
    class Raises:
        def __float__(self):
            raise error

    with pytest.raises(type(error)) as excinfo:
        CubicBinaryRecord.new(id1="a", id2="b", kij=[Raises(), 0.0])
    assert excinfo.value is error


@pytest.mark.parametrize(
    "items, shown",
    [([["a", 0.1]], "list"), ([("a", 0.1, 2)], "tuple"), ([5], "int"), (5, "int"), (None, "NoneType")],
)
def test_mapping_with_odd_items_gives_an_error_naming_the_argument(items, shown):
    class Odd(dict):
        def items(self):
            return items

    with pytest.raises(TypeError) as excinfo:
        CubicBinaryRecord.new(id1="a", id2="b", kij=Odd(a=0.1))
    assert str(excinfo.value).startswith(f"argument 'kij': items() of 'Odd' gave '{shown}'"), str(excinfo.value)


@pytest.mark.parametrize(
    "value",
    [np.array(647.14), np.array([647.14]), np.ma.masked_array(647.14), np.array(647, dtype=np.int64)],
)
def test_numpy_arrays_are_no_record_values(value):
    # a 0-d array once failed inside NumPy's __index__ with "only integer scalar arrays can be
    # converted to a scalar index"
    with pytest.raises(TypeError, match=r"^argument 'tc': NumPy arrays are not record values"):
        CubicPureRecord.new(name="w", tc=value, pc=2.2e7, w=0.344)
    with pytest.raises(TypeError, match=r"^argument 'kij': NumPy arrays are not record values"):
        CubicBinaryRecord.new(id1="a", id2="b", kij={"a": value})
    # NumPy scalars are numbers
    record = CubicPureRecord.new(name="w", tc=np.float32(647.0), pc=np.int64(22_000_000), w=np.float64(0.344))
    assert "tc=647 K, 22000000 Pa, w=0.344" in repr(record)


def test_masked_compositions_are_refused(water_eos):
    x = np.ma.masked_array([1.0], mask=[True])
    with pytest.raises(TypeError, match=r"^argument 'x': masked arrays are refused"):
        State.tpx(water_eos, 300.0, 1e5, x)
    with pytest.raises(TypeError, match=r"^argument 'x': masked arrays are refused"):
        water_eos.pressure(300.0, 1000.0, x)
    # other subclasses of ndarray are plain arrays
    assert water_eos.pressure(300.0, 1000.0, np.array([1.0]).view(np.memmap)) == water_eos.pressure(
        300.0, 1000.0, np.array([1.0]))


# --------------------------------------------------------------------------------------------
# paths: everything open() takes
# --------------------------------------------------------------------------------------------


def test_bytes_and_path_like_paths(files):
    path = files / "pure.json"
    expected = repr(CubicParameters.from_json(["water"], str(path), cubic_model="srk"))
    for given in (bytes(path), path, os.fsencode(path)):
        assert repr(CubicParameters.from_json(["water"], given, cubic_model="srk")) == expected
        assert repr(CubicParameters.from_multiple_jsons([["water"]], [given], None, {"cubic_model": "srk"})) == expected

    class BytesPath:
        def __fspath__(self):
            return bytes(path)

    assert repr(CubicParameters.from_json(["water"], BytesPath(), cubic_model="srk")) == expected


def test_file_names_that_are_not_utf8(files):
    name = b"pure-\xff\xfe.json"
    with open(os.path.join(os.fsencode(files), name), "wb") as f:
        f.write(f"[{WATER}]".encode())
    expected = repr(CubicParameters.from_json(["water"], str(files / "pure.json"), cubic_model="srk"))
    by_bytes = os.path.join(os.fsencode(files), name)
    assert repr(CubicParameters.from_json(["water"], by_bytes, cubic_model="srk")) == expected
    assert repr(CubicParameters.from_json(["water"], os.fsdecode(by_bytes), cubic_model="srk")) == expected


@pytest.mark.parametrize("suffix", ["\0", "\0.other", "\0/../pure.json"])
def test_paths_with_a_nul_character_are_refused_as_open_does(files, suffix):
    # the path was once cut at the NUL, and another file read
    path = str(files / "pure.json") + suffix
    with pytest.raises(ValueError, match="^embedded null byte$"):
        open(path)
    for given in (path, os.fsencode(path)):
        with pytest.raises(ValueError, match="^embedded null byte$"):
            CubicParameters.from_json(["water"], given, cubic_model="srk")
        with pytest.raises(ValueError, match="^embedded null byte$"):
            CubicParameters.from_json(["water"], str(files / "pure.json"), given, cubic_model="srk")
        with pytest.raises(ValueError, match="^embedded null byte$"):
            CubicParameters.from_multiple_jsons([["water"]], [given], None, {"cubic_model": "srk"})


@pytest.mark.parametrize("value", [5, None, ["pure.json"], 2.5])
def test_objects_that_are_no_paths(files, value):
    with pytest.raises(TypeError) as excinfo:
        CubicParameters.from_json(["water"], value, cubic_model="srk")
    assert re.fullmatch(r"argument 'ppath': expected str, bytes or os.PathLike object, not '\w+'", str(excinfo.value))


SHARED_LIST = """
import resource, time
from ozra.cpa import CPABinaryRecord, CPAParameters, CPAPureRecord
from ozra.cubic import CubicBinaryRecord, CubicParameters, CubicPureRecord

shared = []
for _ in range(40):
    shared = [shared, shared]  # a few hundred bytes, 2**40 items when copied out in full
water = dict(name="water", molar_weight=18.01528, tc=647.14, pc=22064000.0, w=0.344)
cpa_water = dict(water, epsilon=16655.0, kappa=0.0692, na=2, nb=2)
pair = dict(id1="water", id2="methane", kij={"a": 0.1})
calls = [
    ("CubicPureRecord.new", lambda: CubicPureRecord.new(**water, extra=shared)),
    ("CPABinaryRecord.new", lambda: CPABinaryRecord.new(**pair, extra=shared)),
]
for record in (CubicPureRecord.new(**water), CubicBinaryRecord.new(**pair), CPAPureRecord.new(**cpa_water),
               CPABinaryRecord.new(**pair),
               CubicParameters.from_records([CubicPureRecord.new(**water)], cubic_model="srk"),
               CPAParameters.from_records([CPAPureRecord.new(**cpa_water)], cubic_model="srk", rdf_model="kg")):
    loader, (version, data) = record.__reduce__()
    calls.append((loader.__qualname__, lambda loader=loader, version=version, data=data:
                  loader(version, dict(data, extra=shared))))
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
for name, call in calls:
    start = time.perf_counter()
    try:
        call()
        outcome = "returned"
    except ValueError as error:
        assert "argument 'extra'" in str(error) and "l = [l, l]" in str(error), (name, str(error))
        outcome = "ValueError"
    print(name, outcome, round(time.perf_counter() - start, 3))
print("grown", (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) // 1024)
"""


def test_a_shared_nested_list_under_an_unknown_key_is_refused_at_once():
    # l = [l, l] forty levels deep: converted in full it once never returned and ate gigabytes; the
    # items under repeated containers are bounded, through `new` and every `_from_pickle`
    out = run_isolated(SHARED_LIST, timeout=120.0, memory_limit=2 * 1024**3)
    lines = out.split("\n")
    calls = [line.split() for line in lines if line and not line.startswith("grown")]
    assert len(calls) == 8
    for name, outcome, seconds in calls:
        assert outcome == "ValueError", name
        assert float(seconds) < 1.0, name  # generous: it takes milliseconds
    grown = int(next(line for line in lines if line.startswith("grown")).split()[1])
    assert grown < 100  # MB


def test_containers_shared_between_records_are_still_read():
    kij = {"a": 0.05}
    records = [CubicPureRecord.new(name=n, molar_weight=16.0, tc=190.0 + 10 * i, pc=4.6e6, w=0.01)
               for i, n in enumerate("abc")]
    params = CubicParameters.from_records(records, cubic_model="srk")
    data = params.__reduce__()[1][1]
    shared = dict(data, binary_records=[dict(id1=a, id2=b, kij=kij) for a, b in (("a", "b"), ("a", "c"), ("b", "c"))])
    loaded = CubicParameters._from_pickle(params.__reduce__()[1][0], shared)
    assert [b["kij"]["a"] for b in loaded.to_dict()["binary_records"]] == [0.05, 0.05, 0.05]
