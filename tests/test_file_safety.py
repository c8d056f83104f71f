"""Parameter files that are small but odd, huge, or not files at all: every one gives an answer or a
clear error quickly and in bounded memory, and other threads keep running while a file is read.

Reproducers that once hung, took minutes or exhausted memory run in a child interpreter with a
timeout (and a memory bound), so that a regression fails one test instead of stalling the run.
"""

import os
import re
import shutil
import subprocess
import threading
import time
from pathlib import Path

import pytest

from isolated import run_isolated
from ozra.cubic import CubicParameters

WATER = '{"name": "water", "molar_weight": 18.01528, "tc": 647.14, "pc": 22064000.0, "w": 0.344}'
GIGABYTES = 1 << 30


def raised(call):
    with pytest.raises(Exception) as excinfo:
        call()
    return str(excinfo.value)


def load(path, timeout=30.0, names=("water",)):
    """from_json in a child interpreter: the repr of the parameters or the error text."""
    code = f"""
        from ozra.cubic import CubicParameters
        try:
            print(repr(CubicParameters.from_json({list(names)!r}, {str(path)!r}, cubic_model="srk")))
        except Exception as error:
            print("error:", error)
    """
    return run_isolated(code, timeout=timeout, memory_limit=3 * GIGABYTES).strip()


def nested_repeats(depth):
    """{"k": 0, "k": {"k": 0, "k": {...}}}: a key repeated at every level, the later value nested."""
    text = "0"
    for _ in range(depth):
        text = '{"k": 0, "k": ' + text + "}"
    return text


def test_repeated_keys_at_every_level_are_read_once(tmp_path):
    # each repeated value was converted twice per level: 2^depth work (30 levels: hours, gigabytes)
    path = tmp_path / "pure.json"
    path.write_text(f'[{WATER[:-1]}, "extra": {nested_repeats(30)}}}]', encoding="utf-8")
    assert path.stat().st_size < 600
    assert load(path).startswith("CubicParameters(")


def test_many_objects_in_one_array_are_read_in_linear_time(tmp_path):
    # the parser once scanned the whole parent array each time an object closed: quadratic time
    # (300 000 records: about a minute; 10^6: 515 s)
    path = tmp_path / "pure.json"
    records = ",\n".join(f'{{"name": "c{i}", "tc": 300, "pc": 4e6, "w": 0.1}}' for i in range(300_000))
    path.write_text(f"[\n{WATER},\n{records}\n]\n", encoding="utf-8")
    assert load(path, timeout=20.0, names=("water", "c299999")).startswith("CubicParameters(")


def test_many_keys_in_one_object_are_read_in_linear_time(tmp_path):
    # repeated keys were looked for by a linear scan per key: quadratic (80 000 keys: 12 s)
    path = tmp_path / "pure.json"
    keys = ", ".join(f'"key{i}": {i}' for i in range(200_000))
    path.write_text(f'[{WATER[:-1]}, {keys}, "tc": 1.0}}]', encoding="utf-8")
    assert load(path, timeout=20.0) == "error: duplicate field `tc` at line 1, column " + str(
        path.read_text().rindex("1.0") + 1)


def test_a_fifo_is_refused_at_once(tmp_path):
    # opening a FIFO waited for a writer forever, with the interpreter lock held
    fifo = tmp_path / "pure.json"
    os.mkfifo(fifo)
    assert load(fifo, timeout=20.0) == f'error: "{fifo}" is a FIFO, not a regular file'


@pytest.mark.parametrize("device", ["/dev/zero", "/dev/null", "/dev/urandom"])
def test_devices_are_refused_at_once(device):
    # /dev/zero was read without end until memory ran out
    if not os.path.exists(device):
        pytest.skip(f"no {device}")
    assert load(device, timeout=20.0) == f'error: "{device}" is a character device, not a regular file'


def test_ctrl_c_stops_a_read_that_signals_keep_interrupting(tmp_path):
    # A read interrupted by a signal (EINTR) was tried again at once, so Ctrl-C never got through
    # to a read that kept being interrupted; now the signal handlers run, and KeyboardInterrupt ends
    # the call. A preloaded read() plays the interrupted device and presses Ctrl-C.
    compiler = shutil.which("gcc") or shutil.which("g++")
    if compiler is None:
        pytest.skip("needs a C compiler")
    shim = tmp_path / "interrupted_read.so"
    source = Path(__file__).resolve().parent / "native" / "interrupted_read.c"
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    subprocess.run([compiler, "-x", "c", "-shared", "-fPIC", "-O1", str(source), "-o", str(shim), "-ldl"],
                   check=True, env=env)
    path = tmp_path / "interrupted-read.json"
    path.write_text(f"[{WATER}]", encoding="utf-8")
    code = f"""
        from ozra.cubic import CubicParameters
        try:
            CubicParameters.from_json(["water"], {str(path)!r}, cubic_model="srk")
            print("returned")
        except KeyboardInterrupt:
            print("KeyboardInterrupt")
    """
    out = run_isolated(code, timeout=20.0, preload=shim)
    assert out.strip() == "KeyboardInterrupt"


def test_directories_are_refused_by_name(tmp_path):
    msg = raised(lambda: CubicParameters.from_json(["water"], str(tmp_path), cubic_model="srk"))
    assert msg == f'"{tmp_path}" is a directory, not a regular file'
    multi = raised(lambda: CubicParameters.from_multiple_jsons([["water"]], [str(tmp_path)], None,
                                                               {"cubic_model": "srk"}))
    assert multi == f'[Custom {{ kind: InvalidInput, error: "\\"{tmp_path}\\" is a directory, not a regular file" }}]'


def test_files_beyond_a_gigabyte_are_refused_before_reading(tmp_path):
    path = tmp_path / "pure.json"
    with open(path, "wb") as f:
        f.truncate(GIGABYTES + 1)  # sparse: no disk space, but a gigabyte to read
    start = time.perf_counter()
    msg = raised(lambda: CubicParameters.from_json(["water"], str(path), cubic_model="srk"))
    assert msg == f'"{path}" is larger than 1073741824 bytes, the most a parameter file may have'
    assert time.perf_counter() - start < 5.0


@pytest.mark.parametrize(
    "after, line, past_end",
    [(b"\0", 1, 1), (b"\0\0", 1, 1), (b" \x00[]", 1, 2), (b"\n\0 x", 2, None)],
)
def test_bytes_after_the_document_must_be_whitespace(tmp_path, after, line, past_end):
    # the parser took a NUL byte for the end of its input, and ignored what followed it
    path = tmp_path / "pure.json"
    document = f"[{WATER}]".encode()
    path.write_bytes(document + after)
    column = 1 if past_end is None else len(document) + past_end
    msg = raised(lambda: CubicParameters.from_json(["water"], str(path), cubic_model="srk"))
    assert msg == f"trailing characters at line {line}, column {column}"
    # whitespace alone stays fine
    path.write_bytes(document + b" \n\t\r\n")
    CubicParameters.from_json(["water"], str(path), cubic_model="srk")


@pytest.mark.parametrize(
    "fields, message, value",
    [
        ('"a": -0.5, "b": 1e-5', "invalid value: floating point `-0.5`, expected `a` >= 0", "-0.5"),
        ('"a0": 0.5, "b": 0', "invalid value: integer `0`, expected `b` > 0", "0"),
    ],
)
def test_regressed_records_in_files_are_checked_where_they_stand(tmp_path, fields, message, value):
    path = tmp_path / "pure.json"
    path.write_text(f'[\n{WATER},\n  {{"name": "x", "tc": 500, "c1": 0.5, {fields}}}\n]', encoding="utf-8")
    second = path.read_text().splitlines()[2]
    msg = raised(lambda: CubicParameters.from_json(["water"], str(path), cubic_model="srk"))
    assert msg == f"{message} at line 3, column {second.rindex(value) + 1}"


def test_other_threads_run_while_a_file_is_read(tmp_path):
    # the reading ran with the interpreter lock held: no other thread could run meanwhile
    path = tmp_path / "pure.json"
    records = ",\n".join(f'{{"name": "c{i}", "tc": 300, "pc": 4e6, "w": 0.1}}' for i in range(150_000))
    path.write_text(f"[{records}]", encoding="utf-8")
    ticks, done = [], threading.Event()

    def spin():
        while not done.is_set():
            ticks.append(time.perf_counter())

    spinner = threading.Thread(target=spin)
    spinner.start()
    try:
        time.sleep(0.05)
        start = time.perf_counter()
        CubicParameters.from_json(["c0", "c149999"], str(path), cubic_model="srk")
        end = time.perf_counter()
    finally:
        done.set()
        spinner.join()
    margin = 0.2 * (end - start)
    inside = [t for t in ticks if start + margin < t < end - margin]
    assert inside, f"no other thread ran during the {end - start:.2f} s of reading"


def test_error_positions_after_escaped_strings(tmp_path):
    # positions are counted in bytes of the file, escapes and multi-byte characters included
    path = tmp_path / "pure.json"
    line = '  {"name": "a\\"b\\\\c\\u00e9é", "tc": "x", "pc": 1, "w": 0.1}'
    path.write_text(f"[\n{line}\n]", encoding="utf-8")
    msg = raised(lambda: CubicParameters.from_json(["water"], str(path), cubic_model="srk"))
    column = len(line[: line.index('"x"')].encode()) + 1
    assert msg == f'invalid type: string "x", expected f64 at line 2, column {column}'
    assert re.search(r"line 2, column \d+$", msg)
