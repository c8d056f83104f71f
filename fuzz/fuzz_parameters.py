"""Fuzzing of parameter files and keyword records with atheris (libFuzzer for Python).

Two targets:

- files: the input is a pure-record file (first byte even) or a binary-record file next to a valid
  pure file (first byte odd), read by CubicParameters.from_json and from_multiple_jsons; a third of
  the inputs are turned into a JSON document built from the bytes (records with the known keys,
  repeated keys, deep nesting, numbers at the edges) instead of being used as they are.
- keywords: the input drives the construction of keyword arguments (known and unknown keys; numbers,
  strings, None, lists, dicts, dict subclasses with odd items(), NumPy arrays, and objects whose
  __float__ or __index__ empties the container being converted) given to CubicPureRecord.new,
  CubicBinaryRecord.new, CubicParameters.from_records and from_multiple_jsons.

Every call must return or raise an Exception; anything else (a crash, SystemError, PanicException,
an unexpected BaseException) is a finding. Run it for minutes (a corpus directory first: libFuzzer
adds the inputs it finds there; the seed corpus second):

    pip install atheris
    mkdir -p /tmp/corpus-files /tmp/corpus-keywords
    python fuzz/fuzz_parameters.py files /tmp/corpus-files fuzz/corpus/files -dict=fuzz/json.dict -max_total_time=600
    python fuzz/fuzz_parameters.py keywords /tmp/corpus-keywords fuzz/corpus/keywords -max_total_time=600

Any libFuzzer option applies (-runs=N -seed=S for a fixed pass, -jobs=N, -timeout=S). Build ozra with
AddressSanitizer (see .ci/run) to catch memory errors that do not crash.
"""

import json
import math
import os
import sys
import tempfile

import atheris
import numpy as np

from ozra.cubic import CubicBinaryRecord, CubicParameters, CubicPureRecord
from ozra.eos import EquationOfState

PURE_KEYS = ["name", "molar_weight", "tc", "pc", "a", "a0", "b", "c", "w", "c1", "l", "m", "n"]
BINARY_KEYS = ["id1", "id2", "kij"]
OPTION_KEYS = ["cubic_model", "alpha_model", "combining_rule", "mixing_rule"]
WORDS = ["water", "methane", "srk", "pr76", "pr78", "soave", "twu91", "classic", "quadratic", "", "a", "b"]
EDGE_NUMBERS = [0.0, -0.0, 1.0, -1.0, 1e-300, 5e-324, 1e308, -1e308, math.inf, -math.inf, math.nan, 647.14, 2.2e7]
VALID_PURE = [
    {"name": "water", "molar_weight": 18.01528, "tc": 647.14, "pc": 22064000.0, "w": 0.344},
    {"name": "methane", "molar_weight": 16.04246, "tc": 190.56, "pc": 4599000.0, "w": 0.011},
]

DIRECTORY = tempfile.mkdtemp(prefix="ozra-fuzz-")
PURE_PATH = os.path.join(DIRECTORY, "pure.json")
BINARY_PATH = os.path.join(DIRECTORY, "binary.json")
with open(os.path.join(DIRECTORY, "valid.json"), "w", encoding="utf-8") as f:
    json.dump(VALID_PURE, f)
VALID_PATH = os.path.join(DIRECTORY, "valid.json")


def expect_answer(call):
    """Runs `call`; an Exception is an answer to bad input. SystemError and what is no Exception
    (ozra's PanicException derives from BaseException) propagate as findings."""
    try:
        return call()
    except SystemError:
        raise
    except Exception:  # noqa: BLE001 - every ordinary error is a valid answer to bad input
        return None


def use(parameters, components):
    """An assembled parameter set must be usable: its text form and one pressure."""
    if parameters is None:
        return
    assert repr(parameters).startswith("CubicParameters(")
    eos = EquationOfState.cubic(parameters)
    with np.errstate(all="ignore"):
        eos.pressure(300.0, 100.0, np.full(components, 1.0 / max(components, 1)))


# --------------------------------------------------------------------------------------------
# documents and Python values built from the fuzzer's bytes
# --------------------------------------------------------------------------------------------


@atheris.instrument_func
def number(fdp):
    kind = fdp.ConsumeIntInRange(0, 4)
    if kind == 0:
        return fdp.PickValueInList(EDGE_NUMBERS)
    if kind == 1:
        return fdp.ConsumeRegularFloat()
    if kind == 2:
        return fdp.ConsumeInt(fdp.ConsumeIntInRange(1, 12))
    if kind == 3:
        return fdp.ConsumeProbability() * 1e7
    return fdp.ConsumeFloat()


@atheris.instrument_func
def json_text(fdp, depth=0):
    """A JSON text fragment: mostly well-formed, with repeated keys, deep nesting and odd numbers."""
    kind = fdp.ConsumeIntInRange(0, 9 if depth < 40 else 4)
    if kind == 0:
        return "null"
    if kind == 1:
        return fdp.PickValueInList(["true", "false", "1e400", "-1e400", "18446744073709551616", "-0", "1E-400"])
    if kind in (2, 3):
        value = number(fdp)
        return json.dumps(value) if math.isfinite(value) else "1e999"
    if kind == 4:
        return json.dumps(fdp.PickValueInList(WORDS) if fdp.ConsumeBool() else fdp.ConsumeUnicode(8))
    if kind in (5, 6):
        return "[" + ", ".join(json_text(fdp, depth + 1) for _ in range(fdp.ConsumeIntInRange(0, 4))) + "]"
    members = []
    for _ in range(fdp.ConsumeIntInRange(0, 8)):
        key = fdp.PickValueInList(PURE_KEYS + BINARY_KEYS) if fdp.ConsumeBool() else fdp.ConsumeUnicode(4)
        members.append(f"{json.dumps(key)}: {json_text(fdp, depth + 1)}")
    return "{" + ", ".join(members) + "}"


@atheris.instrument_func
def document(fdp):
    records = []
    for _ in range(fdp.ConsumeIntInRange(0, 6)):
        if fdp.ConsumeBool():
            record = dict(fdp.PickValueInList(VALID_PURE))
            for key in fdp.PickValueInList([[], ["pc"], ["w"], ["tc"], ["name"]]):
                record.pop(key, None)
            text = json.dumps(record)
            if fdp.ConsumeBool():
                text = text[:-1] + f', "{fdp.PickValueInList(PURE_KEYS)}": {json_text(fdp, 1)}}}'
            records.append(text)
        else:
            records.append(json_text(fdp, 1))
    body = "[" + ", ".join(records) + "]"
    tail = fdp.PickValueInList(["", "\n", " \t\r\n", "\0", " x", "[]", "\0{}"])
    head = fdp.PickValueInList(["", "\ufeff", " ", "\n\n"])
    return (head + body + tail).encode("utf-8", "surrogatepass")


class Mutating:
    """A number whose conversion empties the container that holds it."""

    def __init__(self, container, via_index):
        self.container, self.via_index = container, via_index

    def _empty(self):
        if isinstance(self.container, (list, dict)):
            self.container.clear()

    def __float__(self):
        self._empty()
        return 0.5

    def __index__(self):
        self._empty()
        return 2


class OddItems(dict):
    def __init__(self, data, items):
        super().__init__(data)
        self._items = items

    def items(self):
        return self._items


@atheris.instrument_func
def python_value(fdp, depth=0):
    kind = fdp.ConsumeIntInRange(0, 13 if depth < 140 else 4)
    if kind == 0:
        return None
    if kind == 1:
        return fdp.ConsumeBool()
    if kind in (2, 3):
        return number(fdp)
    if kind == 4:
        return fdp.PickValueInList(WORDS) if fdp.ConsumeBool() else fdp.ConsumeUnicode(6)
    if kind in (5, 6):
        container = []
        container.extend(python_value(fdp, depth + 1) for _ in range(fdp.ConsumeIntInRange(0, 3)))
        if fdp.ConsumeBool():
            container.insert(0, Mutating(container, fdp.ConsumeBool()))
        return container if fdp.ConsumeBool() else tuple(container)
    if kind in (7, 8):
        return {fdp.PickValueInList(["a", "b", "c"]): python_value(fdp, depth + 1) for _ in range(fdp.ConsumeIntInRange(0, 3))}
    if kind == 9:
        return np.array(number(fdp)) if fdp.ConsumeBool() else np.full(fdp.ConsumeIntInRange(0, 3), number(fdp))
    if kind == 10:
        kept = [("a", 0.1)]
        kept.append(("b", Mutating(kept, False)))
        return OddItems({"a": 1}, fdp.PickValueInList([kept, [["a", 1]], 5, None, [("a", 1, 2)]]))
    if kind == 11:
        return {fdp.ConsumeIntInRange(0, 3): 1.0}
    if kind == 12:
        return fdp.PickValueInList([object(), {1, 2}, 1 + 2j, b"bytes"])
    return python_value(fdp, depth + 1) if depth < 140 else None


@atheris.instrument_func
def keywords(fdp, keys):
    kwargs = {}
    for _ in range(fdp.ConsumeIntInRange(0, 8)):
        key = fdp.PickValueInList(keys) if fdp.ConsumeProbability() < 0.8 else fdp.ConsumeUnicode(4) or "x"
        kwargs[key] = python_value(fdp)
    return kwargs


# --------------------------------------------------------------------------------------------
# targets
# --------------------------------------------------------------------------------------------


@atheris.instrument_func
def fuzz_files(data):
    if not data:
        return
    fdp = atheris.FuzzedDataProvider(data[1:])
    content = document(fdp) if data[0] % 3 == 2 else data[1:]
    binary = data[0] % 2 == 1
    with open(BINARY_PATH if binary else PURE_PATH, "wb") as f:
        f.write(content)
    names = ["water", "methane"] if binary else fdp.PickValueInList([["water"], ["water", "methane"], [], ["x"]])
    pure, bpath = (VALID_PATH, BINARY_PATH) if binary else (PURE_PATH, None)
    model = fdp.PickValueInList(["srk", "pr76", "pr78"])
    use(expect_answer(lambda: CubicParameters.from_json(names, pure, bpath, cubic_model=model)), len(names))
    expect_answer(lambda: CubicParameters.from_multiple_jsons([names, names], [pure, pure],
                                                             None if bpath is None else [bpath],
                                                             {"cubic_model": model}))


@atheris.instrument_func
def fuzz_keywords(data):
    fdp = atheris.FuzzedDataProvider(data)
    target = fdp.ConsumeIntInRange(0, 3)
    if target == 0:
        expect_answer(lambda: CubicPureRecord.new(**keywords(fdp, PURE_KEYS)))
    elif target == 1:
        expect_answer(lambda: CubicBinaryRecord.new(**keywords(fdp, BINARY_KEYS)))
    elif target == 2:
        records = [CubicPureRecord.new(**record) for record in VALID_PURE]
        use(expect_answer(lambda: CubicParameters.from_records(records, **keywords(fdp, OPTION_KEYS))), len(records))
    else:
        opt = keywords(fdp, OPTION_KEYS)
        expect_answer(lambda: CubicParameters.from_multiple_jsons([["water"]], [VALID_PATH], None, opt))


def main():
    targets = {"files": fuzz_files, "keywords": fuzz_keywords}
    if len(sys.argv) < 2 or sys.argv[1] not in targets:
        sys.exit(f"usage: {sys.argv[0]} files|keywords [corpus directories] [libFuzzer options]")
    target = targets[sys.argv.pop(1)]
    atheris.Setup(sys.argv, target)
    atheris.Fuzz()


if __name__ == "__main__":
    main()
