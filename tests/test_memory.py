"""Repeated calls of every public method, successful and failing, must not leak: neither Python
objects or references nor native memory."""

import contextlib
import gc
import math
import os
import sys
import warnings
from pathlib import Path

import numpy as np
import pytest

from ozra.consts import Consts
from ozra.cpa import CPABinaryRecord, CPAParameters, CPAPureRecord
from ozra.cubic import CubicBinaryRecord, CubicParameters, CubicPureRecord
from ozra.eos import EquationOfState
from ozra.state import State

# Under AddressSanitizer every call is several times slower, and freed native memory is held in
# the sanitizer's quarantine instead of being reused, so resident memory grows without a leak.
SANITIZED = bool(os.environ.get("OZRA_SANITIZED"))
CALLS_PER_GROUP = 10**4 if SANITIZED else 10**5
RSS_BOUND = 256 << 10  # bytes; 10^5 leaked floats would take about 2.4 MB

PARAMETERS = Path(__file__).resolve().parent.parent / "parameters" / "cubic"
PURE_FILE = str(PARAMETERS / "pure.json")
BINARY_FILE = str(PARAMETERS / "binary.json")
CPA_PURE_FILE = str(PARAMETERS.parent / "cpa" / "pure.json")
CPA_BINARY_FILE = str(PARAMETERS.parent / "cpa" / "binary.json")


def resident_bytes():
    """Anonymous resident memory: the heap and other private memory a leak would grow. File-backed pages
    (the code of the interpreter and of the extension) are left out, since the kernel may drop and
    reload them at any time without any leak."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("RssAnon:"):
                return int(line.split()[1]) * 1024
    raise RuntimeError("no RssAnon line in /proc/self/status")


def fails(function, *args, **kwargs):
    """One call that must raise (any exception the binding maps the failure to)."""

    def call():
        try:
            function(*args, **kwargs)
        except (KeyboardInterrupt, SystemExit):
            raise
        except BaseException:
            return
        raise AssertionError(f"{function.__qualname__}{args} did not fail")

    return call


@contextlib.contextmanager
def stdout_discarded():
    """The reader writes one line to standard output per missing file; keep it off the log."""
    sys.stdout.flush()
    saved = os.dup(1)
    devnull = os.open(os.devnull, os.O_WRONLY)
    try:
        os.dup2(devnull, 1)
        yield
    finally:
        os.dup2(saved, 1)
        os.close(saved)
        os.close(devnull)


class Fixtures:
    """Every object the calls take as argument; their reference counts are watched too."""

    def __init__(self):
        self.t, self.p, self.d, self.nan = 300.0, 1e5, 1000.0, math.nan
        self.negative_p = -1e12
        self.water_kw = dict(name="water", molar_weight=18.01528, tc=647.14, pc=22.064e6, w=0.344)
        self.methane_kw = dict(name="methane", molar_weight=16.04246, tc=190.56, pc=4.599e6, w=0.011)
        self.regressed_kw = dict(
            name="w2", molar_weight=18.01528, a0=0.12277, b=0.0145e-3, c1=0.6736, tc=647.14, c=1e-6
        )
        self.twu_kw = dict(name="t", molar_weight=30.0, tc=300.0, a=0.5, b=3e-5, l=0.1, m=0.8, n=2.0)
        self.binary_kw = dict(id1="water", id2="methane", kij={"a": 0.05, "b": 1e-4})
        self.water = CubicPureRecord.new(**self.water_kw)
        self.methane = CubicPureRecord.new(**self.methane_kw)
        self.binary = CubicBinaryRecord.new(**self.binary_kw)
        self.stray_binary = CubicBinaryRecord.new(id1="water", id2="nobody", kij={"a": 0.1})
        self.pure_list = [self.water]
        self.mixture_list = [self.water, self.methane]
        self.binary_list = [self.binary]
        self.params1 = CubicParameters.from_records(self.pure_list, cubic_model="srk")
        self.params2 = CubicParameters.from_records(self.mixture_list, self.binary_list, cubic_model="pr78")
        self.eos1 = EquationOfState.cubic(self.params1)
        self.eos2 = EquationOfState.cubic(self.params2)
        self.x1 = np.array([1.0])
        self.x2 = np.array([0.3, 0.7])
        self.x2_strided = np.array([0.3, -1.0, 0.7])[::2]
        self.x3 = np.array([0.2, 0.3, 0.5])
        self.x_list = [0.3, 0.7]
        self.x_int = np.array([1, 2])
        self.state1 = State.tpx(self.eos1, self.t, self.p, self.x1)
        self.state2 = State.tpx(self.eos2, self.t, self.p, self.x2)
        self.nan_state = State.tdx(self.eos1, self.t, 0.0, self.x1)
        self.properties = self.state2.get_properties()
        self.names = ["water", "methane"]
        self.sets = [["water"], ["methane", "ethane"]]
        self.paths = [PURE_FILE, PURE_FILE]
        self.bad_sets = [["water"], ["unobtainium"]]
        self.opt = {"cubic_model": "srk"}
        self.bad_opt = {"cubic_model": "SRK"}
        self.cpa_water_kw = dict(name="water", molar_weight=18.01528, a0=0.12277, b=1.4515e-5, c1=0.67359,
                                 tc=647.3, epsilon=16655.0, kappa=0.0692, na=2, nb=2)
        self.cpa_ethanol_kw = dict(name="ethanol", molar_weight=46.06844, a0=0.68415, b=4.7508e-5, c1=0.93923,
                                   tc=514.71, epsilon=21336.0, kappa=0.019212, na=1, nb=1)
        self.cpa_binary_kw = dict(id1="water", id2="ethanol", kij={"a": -0.11}, assoc_rule="cr1")
        self.cpa_lenient_kw = dict(id1="water", id2="ethanol", kij=0.05, assoc_rule="ECR")
        self.cpa_water = CPAPureRecord.new(**self.cpa_water_kw)
        self.cpa_ethanol = CPAPureRecord.new(**self.cpa_ethanol_kw)
        self.cpa_binary = CPABinaryRecord.new(**self.cpa_binary_kw)
        self.cpa_pure_list = [self.cpa_water, self.cpa_ethanol]
        self.cpa_binary_list = [self.cpa_binary]
        self.cpa_params = CPAParameters.from_records(self.cpa_pure_list, self.cpa_binary_list, rdf_model="kg",
                                                     cubic_model="srk")
        self.cpa_eos = EquationOfState.cpa(self.cpa_params)
        self.cpa_state = State.tpx(self.cpa_eos, self.t, self.p, self.x2)
        self.x2_absent = np.array([0.0, 1.0])
        # mixtures past the 16 components that once ended the inline storage
        self.wide = {n: (EquationOfState.cubic(CubicParameters.from_records(
            [CubicPureRecord.new(name=f"c{i}", molar_weight=16.0, tc=190.0 + 430.0 * i / (n - 1),
                                 pc=4.6e6 - 2.5e6 * i / (n - 1), w=0.01 + 0.5 * i / (n - 1)) for i in range(n)],
            cubic_model="pr78")), np.full(n, 1.0 / n)) for n in (17, 32, 64)}

    def watched(self):
        objects = []
        for value in vars(self).values():
            objects.append(value)
            if isinstance(value, dict):
                objects.extend(value.values())
            elif isinstance(value, list):
                objects.extend(value)
        # small ints (site counts) are shared by the whole interpreter; their counts move with anything
        objects = [obj for obj in objects if not isinstance(obj, int)]
        return objects + [State, EquationOfState, CubicPureRecord, CubicBinaryRecord, CubicParameters, Consts,
                          CPAPureRecord, CPABinaryRecord, CPAParameters]


def groups(f):
    """Calls grouped so that each group holds few methods: every method then runs often enough
    (10^5 calls per group) for a leak of a few bytes per call to show."""
    eos, x2 = f.eos2, f.x2
    return {
        "equation of state": [
            Consts.ideal_gas_const,
            lambda: eos.ideal_gas_pressure(f.t, f.d),
            lambda: eos.pressure(f.t, f.d, x2),
            lambda: eos.pressure(t=f.t, d=f.d, x=f.x2_strided),
            lambda: eos.compressibility(f.t, f.d, x2),
            lambda: eos.helmholtz(f.t, f.d, x2),
            lambda: eos.tv_entropy(f.t, f.d, x2),
            lambda: eos.lnphi(f.t, f.d, x2),
            lambda: eos.chem_pot(f.t, f.d, x2),
            lambda: eos.gibbs(f.t, f.d, x2),
        ],
        "equation of state errors": [
            lambda: EquationOfState.cubic(f.params2),
            fails(eos.pressure, f.t, f.d, f.x_list),
            fails(eos.lnphi, f.t, f.d, f.x_int),
            fails(eos.gibbs, f.t, "hot", x2),
            fails(eos.pressure, temperature=f.t, d=f.d, x=x2),
            fails(eos.chem_pot, f.t, f.d),
            fails(eos.lnphi, f.t, f.d, f.x3),
            fails(EquationOfState.cubic, f.water),
        ],
        "state factories": [
            lambda: State.tpx(eos, f.t, f.p, x2),
            lambda: State.tpx(eos, f.t, f.p, x2, "vapor"),
            lambda: State.tpx(eos=eos, temperature=f.t, pressure=f.p, x=f.x2_strided, phase="Liquid"),
            lambda: State.tdx(eos, f.t, f.d, x2),
            lambda: State.pure_tp(f.eos1, f.t, f.p),
            lambda: State.pure_tp(f.eos1, f.t, f.p, "liquid"),
        ],
        "state factory errors": [
            fails(State.tpx, f.eos1, f.nan, f.p, f.x1),
            fails(State.tpx, f.eos1, f.t, f.negative_p, f.x1, "liquid"),
            fails(State.pure_tp, f.eos1, f.nan, f.p, "vapor"),
            fails(State.tpx, eos, f.t, f.p, x2, "gas"),
            fails(State.tpx, eos, f.t, f.p, x2, 3),
            fails(State.tpx, f.params2, f.t, f.p, x2),
            fails(State.tpx, eos, f.t, f.p, f.x_list),
            fails(State.tpx, eos, f.t, f.p, f.x1),
            fails(State.tdx, eos, f.t, f.d, f.x3),
            fails(State.pure_tp, eos, f.t, f.p),
            fails(State.tpx, eos=eos, t=f.t, p=f.p, x=x2),
        ],
        "state properties": [
            lambda: f.state2.temperature,
            lambda: f.state2.pressure,
            lambda: f.state2.density,
            lambda: f.state2.volume,
            lambda: f.state2.mass_density,
            lambda: f.state2.composition,
            lambda: f.state2.molar_weight,
        ],
        "state methods": [
            lambda: f.state2.lnphi(),
            lambda: f.state2.max_density(),
            lambda: f.state2.compressibility(),
            lambda: f.state2.gibbs(),
            lambda: f.state2.tp_entropy(),
            lambda: f.state2.tv_entropy(),
            lambda: f.state2.helmholtz(),
            lambda: f.state1.lnphi(),
            fails(f.state2.lnphi, f.t),
        ],
        "texts and component properties": [
            lambda: f.state2.get_properties(),
            lambda: f.properties.components,
            lambda: f.properties.molar_weight,
            lambda: repr(f.properties),
            lambda: repr(f.state1),
            lambda: str(f.state2),
            lambda: repr(f.nan_state),
        ],
        "records": [
            lambda: CubicPureRecord.new(**f.water_kw),
            lambda: CubicPureRecord.new(**f.regressed_kw),
            lambda: CubicPureRecord.new(**f.twu_kw),
            lambda: CubicBinaryRecord.new(**f.binary_kw),
            lambda: repr(f.water),
            lambda: repr(f.binary),
        ],
        "record errors": [
            fails(CubicPureRecord.new),
            fails(CubicPureRecord.new, name="a", molar_weight=1.0, pc=1e6, w=0.1),
            fails(CubicPureRecord.new, name="a", molar_weight=1.0, tc=100.0, pc=1e6),
            fails(CubicPureRecord.new, name="a", molar_weight=1.0, tc=100.0, w=0.1),
            fails(CubicPureRecord.new, name="a", molar_weight=1.0, tc=f.params1, pc=1e6, w=0.1),
            fails(CubicPureRecord.new, name="a", molar_weight=1.0, tc=100.0, pc=1e6, w=0.1, extra={1: 2}),
            fails(CubicBinaryRecord.new, id1="a", id2="b"),
            fails(CubicBinaryRecord.new, id1="a", id2="b", kij=0.2),
            fails(CubicBinaryRecord.new, id1="a", id2="b", kij={"c": 0.2}),
        ],
        "parameters": [
            lambda: CubicParameters.from_records(f.pure_list, cubic_model="srk"),
            lambda: CubicParameters.from_records(
                f.mixture_list, f.binary_list, cubic_model="pr78", alpha_model="soave"
            ),
            lambda: CubicParameters.from_json(f.names, PURE_FILE, BINARY_FILE, cubic_model="pr76"),
            lambda: CubicParameters.from_multiple_jsons(f.sets, f.paths, None, f.opt),
            lambda: repr(f.params1),
            lambda: repr(f.params2),
            lambda: EquationOfState.cubic(f.params1),
        ],
        "cpa equation of state": [
            lambda: f.cpa_eos.pressure(f.t, f.d, x2),
            lambda: f.cpa_eos.lnphi(f.t, f.d, x2),
            lambda: f.cpa_eos.lnphi(f.t, f.d, f.x2_absent),
            lambda: f.cpa_eos.tv_entropy(f.t, f.d, x2),
            lambda: f.cpa_eos.get_assoc_calcs(f.t, f.d, x2),
            lambda: f.cpa_eos.get_assoc_calcs(temperature=f.t, density=f.d, x=f.x2_absent),
            lambda: State.tpx(f.cpa_eos, f.t, f.p, x2),
            lambda: f.cpa_state.lnphi(),
            fails(f.cpa_eos.get_assoc_calcs, f.t, f.d, f.x3),
            fails(f.eos2.get_assoc_calcs, f.t, f.d, x2),
            fails(EquationOfState.cpa, f.params2),
        ],
        "flashes of 17, 32 and 64 components": [
            lambda: State.tp_flash(f.wide[17][0], 600.0, f.p, f.wide[17][1]),
            lambda: State.tp_flash(f.wide[32][0], 600.0, f.p, f.wide[32][1]),
            lambda: State.tp_flash(f.wide[64][0], 600.0, f.p, f.wide[64][1]),
            lambda: State.tp_flash(f.wide[17][0], 300.0, 2e6, f.wide[17][1]),
        ],
        "cpa records and parameters": [
            lambda: CPAPureRecord.new(**f.cpa_water_kw),
            lambda: CPABinaryRecord.new(**f.cpa_binary_kw),
            lambda: CPABinaryRecord.new(**f.cpa_lenient_kw),
            lambda: repr(f.cpa_binary),
            lambda: repr(f.cpa_params),
            lambda: f.cpa_params.get_sites(),
            lambda: CPAParameters.from_records(f.cpa_pure_list, f.cpa_binary_list, rdf_model="cs", cubic_model="pr78"),
            lambda: CPAParameters.from_json(["water", "ethanol"], CPA_PURE_FILE, CPA_BINARY_FILE, rdf_model="kg",
                                            cubic_model="srk"),
            lambda: EquationOfState.cpa(f.cpa_params),
            fails(CPAPureRecord.new),
            fails(CPAPureRecord.new, **dict(f.cpa_water_kw, na=-1)),
            fails(CPAParameters.from_records, f.cpa_pure_list, cubic_model="srk"),
        ],
        "parameter errors": [
            fails(CubicParameters.from_records, f.pure_list),
            fails(CubicParameters.from_records, f.pure_list, cubic_model="srk", alpha_model="twu91"),
            fails(CubicParameters.from_records, f.pure_list, None, cubic_model="srk"),
            fails(CubicParameters.from_records, f.mixture_list, [f.stray_binary], cubic_model="srk"),
            fails(CubicParameters.from_records, f.pure_list, cubic_model="SRK"),
            fails(CubicParameters.from_json, ["unobtainium"], PURE_FILE, cubic_model="srk"),
            fails(CubicParameters.from_json, f.names, PURE_FILE + ".missing", cubic_model="srk"),
            fails(CubicParameters.from_multiple_jsons, f.bad_sets, f.paths, None, f.opt),
            fails(CubicParameters.from_multiple_jsons, f.sets, f.paths, None, f.bad_opt),
            fails(CubicParameters.from_multiple_jsons, f.sets, f.paths, None, 3),
        ],
    }


GROUPS = list(groups(Fixtures()))


def run(calls, rounds):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for _ in range(rounds):
            for call in calls:
                call()


@pytest.mark.slow  # thousands of calls per group
@pytest.mark.parametrize("group", GROUPS)
def test_repeated_calls_do_not_leak(group):
    fixtures = Fixtures()
    calls = groups(fixtures)[group]
    rounds = CALLS_PER_GROUP // len(calls)
    watched = fixtures.watched()
    with stdout_discarded():
        run(calls, max(rounds // 10, 100))  # warm-up: caches, allocator pools, lazily made types
        gc.collect()
        references = [sys.getrefcount(obj) for obj in watched]
        blocks, resident = sys.getallocatedblocks(), resident_bytes()
        run(calls, rounds)
        gc.collect()
        blocks_grown, resident_grown = sys.getallocatedblocks() - blocks, resident_bytes() - resident
        references_after = [sys.getrefcount(obj) for obj in watched]

    # A reference kept or dropped by a call changes a count by `rounds`. Interned strings (component
    # names) are shared with the rest of the process, whose collector may free an unrelated holder
    # during the run: a change of a few references is not a call's doing.
    grown = [
        (obj, after - before)
        for obj, before, after in zip(watched, references, references_after)
        if abs(after - before) >= rounds // 2
    ]
    assert not grown, f"references gained or lost by arguments: {grown}"
    # one object kept per call of any single method would add `rounds` blocks
    assert blocks_grown < rounds // 4, f"{blocks_grown} Python memory blocks kept after {rounds} rounds"
    if not SANITIZED:
        assert resident_grown < RSS_BOUND, f"resident memory grew by {resident_grown} bytes"
