"""Pickling and copying: every kind of object comes back with every property identical bit for bit.

Objects pickle as plain data (records and options with the number of their data format), so a pickle
outlives a rebuild of the module; a state travels with its equation of state, and states that shared
one still share one after loading.
"""

import base64
import copy
import multiprocessing
import pickle
import struct
from concurrent.futures import ProcessPoolExecutor
from pathlib import Path

import numpy as np
import pytest

from ozra.cpa import CPABinaryRecord, CPAParameters, CPAPureRecord
from ozra.cubic import CubicBinaryRecord, CubicParameters, CubicPureRecord
from ozra.eos import EquationOfState
from ozra.scaling import Dehlouz
from ozra.state import State

ROOT = Path(__file__).resolve().parent.parent
PURE = str(ROOT / "parameters" / "cubic" / "pure.json")
BINARY = str(ROOT / "parameters" / "cubic" / "binary.json")
CPA_PURE = str(ROOT / "parameters" / "cpa" / "pure.json")
CPA_BINARY = str(ROOT / "parameters" / "cpa" / "binary.json")

PICKLE = lambda obj: pickle.loads(pickle.dumps(obj))  # noqa: E731
PICKLE_0 = lambda obj: pickle.loads(pickle.dumps(obj, protocol=0))  # noqa: E731
ROUND_TRIPS = {"pickle": PICKLE, "pickle-protocol-0": PICKLE_0, "copy": copy.copy, "deepcopy": copy.deepcopy}


def bits(value):
    """A value in a form that compares bit for bit: floats by their IEEE bytes (so NaN == NaN and
    0.0 != -0.0), arrays by dtype, shape and bytes, containers element by element."""
    if isinstance(value, float):
        return struct.pack("<d", value)
    if isinstance(value, np.ndarray):
        return (value.dtype.str, value.shape, value.tobytes())
    if isinstance(value, dict):
        return {key: bits(v) for key, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [bits(v) for v in value]
    return value


RECORDS = {
    "classic soave": dict(name="methane", molar_weight=16.04246, tc=190.56, pc=4599000.0, w=0.011),
    "regressed c1 with shift": dict(name="water", molar_weight=18.01528, a0=0.12277, b=0.0145e-3, c1=0.6736,
                                    tc=647.14, c=-3.1e-6),
    "twu91": dict(name="co2", molar_weight=44.0095, tc=304.21, pc=7383000.0, l=0.1783, m=0.8590, n=2.4107),
    "no name, odd floats": dict(tc=-0.0, a=5e-324, b=1e-300, w=float("nan")),
}
BINARY_RECORDS = {
    "kij a and b": dict(id1="water", id2="methane", kij={"a": 0.05, "b": -1.25e-4}),
    "kij list": dict(id1="a", id2="b", kij=[0.1]),
}
WATER_SITES = dict(epsilon=16655.0, kappa=0.0692, na=2, nb=2)
CPA_RECORDS = {
    "associating": RECORDS["regressed c1 with shift"] | WATER_SITES,
    "solvating": RECORDS["twu91"] | dict(nb=1),
    "inert": RECORDS["classic soave"],
    "all sites, negative zero": dict(name="x", tc=300.0, pc=4e6, w=0.1, epsilon=-0.0, kappa=1e-300, na=1, nb=3, nc=4),
}
CPA_BINARY_RECORDS = {
    "kij and cr1": dict(id1="water", id2="methanol", kij={"a": -0.09, "b": 1e-5}, assoc_rule="cr1"),
    "ecr": dict(id1="a", id2="b", assoc_rule="ecr"),
    "mcr1": dict(id1="a", id2="b", assoc_rule={"mcr1": {"kappa": 0.05}}),
    "set": dict(id1="a", id2="b", set={"epsilon": 15000.0, "kappa": 0.01}),
    "nothing": dict(id1="a", id2="b"),
}


def parameter_sets():
    methane, water, co2 = (CubicPureRecord.new(**RECORDS[k]) for k in ("classic soave", "regressed c1 with shift", "twu91"))
    kij = CubicBinaryRecord.new(**BINARY_RECORDS["kij a and b"])
    twu = CubicPureRecord.new(name="ethane", molar_weight=30.07, tc=305.32, pc=4872000.0, l=0.3, m=0.85, n=2.0)
    return {
        "one component srk": CubicParameters.from_records([water], cubic_model="srk"),
        "mixture pr76 with kij": CubicParameters.from_records([water, methane], [kij], cubic_model="pr76"),
        "twu91 pr78": CubicParameters.from_records([co2, twu], cubic_model="pr78", alpha_model="twu91"),
        "bundled files": CubicParameters.from_json(
            ["methane", "ethane", "carbon dioxide", "water"], PURE, BINARY, cubic_model="pr78"),
        "cpa water, co2, methanol": CPAParameters.from_json(
            ["water", "carbon dioxide", "methanol"], CPA_PURE, CPA_BINARY, rdf_model="kg", cubic_model="srk"),
        "cpa from records": CPAParameters.from_records(
            [CPAPureRecord.new(**CPA_RECORDS[k]) for k in ("associating", "inert", "all sites, negative zero")],
            [CPABinaryRecord.new(**(CPA_BINARY_RECORDS["set"] | dict(id1="water", id2="x"))),
             CPABinaryRecord.new(**(CPA_BINARY_RECORDS["kij and cr1"] | dict(id2="methane")))],
            rdf_model="cs", cubic_model="pr76"),
    }


PARAMETERS = parameter_sets()
NATURAL_GAS = PARAMETERS["bundled files"]
Z = np.array([0.85, 0.07, 0.05, 0.03])


def eos_properties(eos, n):
    x = np.linspace(1.0, 2.0, n)
    x /= x.sum()
    out = {}
    for t, d in ((250.0, 10.0), (300.0, 5000.0), (500.0, 20000.0)):
        out[(t, d, "ideal_gas_pressure")] = eos.ideal_gas_pressure(t, d)
        for name in ("pressure", "helmholtz", "tv_entropy", "compressibility", "lnphi", "chem_pot", "gibbs"):
            out[(t, d, name)] = getattr(eos, name)(t, d, x)
        try:
            out[(t, d, "get_assoc_calcs")] = eos.get_assoc_calcs(t, d, x)
        except TypeError:  # no association
            pass
    return bits(out)


def state_properties(state):
    getters = ["temperature", "pressure", "density", "volume", "mass_density", "composition", "molar_weight"]
    methods = ["lnphi", "max_density", "compressibility", "gibbs", "tp_entropy", "tv_entropy", "helmholtz"]
    out = {name: getattr(state, name) for name in getters}
    out.update({name: getattr(state, name)() for name in methods})
    out["repr"] = repr(state)
    out["properties"] = repr(state.get_properties())
    return bits(out)


def components(parameters):
    return len(parameters.to_dict()["pure_records"])


@pytest.fixture(scope="module")
def gas_eos():
    return EquationOfState.cubic(NATURAL_GAS)


@pytest.fixture(scope="module")
def gas_states(gas_eos):
    return [State.tpx(gas_eos, t, 5e6, Z) for t in (200.0, 250.0, 300.0)] + [State.tdx(gas_eos, 300.0, 1e3, Z)]


# ---------------------------------------------------------------------------------------------
# Each kind of object, every property
# ---------------------------------------------------------------------------------------------


@pytest.mark.parametrize("round_trip", ROUND_TRIPS.values(), ids=ROUND_TRIPS.keys())
@pytest.mark.parametrize("cls, data", [(CubicPureRecord, d) for d in RECORDS.values()] +
                         [(CubicBinaryRecord, d) for d in BINARY_RECORDS.values()] +
                         [(CPAPureRecord, d) for d in CPA_RECORDS.values()] +
                         [(CPABinaryRecord, d) for d in CPA_BINARY_RECORDS.values()],
                         ids=list(RECORDS) + list(BINARY_RECORDS) + [f"cpa {k}" for k in CPA_RECORDS] +
                         [f"cpa {k}" for k in CPA_BINARY_RECORDS])
def test_records(round_trip, cls, data):
    record = cls.new(**data)
    loaded = round_trip(record)
    assert type(loaded) is cls and loaded is not record
    assert repr(loaded) == repr(record)
    assert bits(loaded.to_dict()) == bits(record.to_dict())


@pytest.mark.parametrize("round_trip", ROUND_TRIPS.values(), ids=ROUND_TRIPS.keys())
@pytest.mark.parametrize("parameters", PARAMETERS.values(), ids=PARAMETERS.keys())
def test_parameters_and_their_equation_of_state(round_trip, parameters):
    loaded = round_trip(parameters)
    assert type(loaded) is type(parameters) and loaded is not parameters
    assert repr(loaded) == repr(parameters)
    assert bits(loaded.to_dict()) == bits(parameters.to_dict())
    if isinstance(parameters, CPAParameters):
        assert bits(loaded.get_sites()) == bits(parameters.get_sites())
    n = components(parameters)
    assert eos_properties(equation_of_state(loaded), n) == eos_properties(equation_of_state(parameters), n)


def equation_of_state(parameters):
    return (EquationOfState.cpa if isinstance(parameters, CPAParameters) else EquationOfState.cubic)(parameters)


@pytest.mark.parametrize("round_trip", ROUND_TRIPS.values(), ids=ROUND_TRIPS.keys())
@pytest.mark.parametrize("parameters", PARAMETERS.values(), ids=PARAMETERS.keys())
def test_equation_of_state(round_trip, parameters):
    eos = equation_of_state(parameters)
    loaded = round_trip(eos)
    assert type(loaded) is EquationOfState and loaded is not eos
    n = components(parameters)
    assert eos_properties(loaded, n) == eos_properties(eos, n)


@pytest.mark.parametrize("round_trip", ROUND_TRIPS.values(), ids=ROUND_TRIPS.keys())
def test_states(round_trip, gas_states, water_eos):
    cpa = EquationOfState.cpa(PARAMETERS["cpa water, co2, methanol"])
    states = gas_states + [State.pure_tp(water_eos, 298.15, 1e5), State.tdx(water_eos, 300.0, -1.0, np.array([1.0])),
                           State.tpx(cpa, 320.0, 1e5, np.array([0.9, 0.05, 0.05]))]
    for state in states:
        loaded = round_trip(state)
        assert type(loaded) is State and loaded is not state
        assert state_properties(loaded) == state_properties(state)


@pytest.mark.parametrize("round_trip", ROUND_TRIPS.values(), ids=ROUND_TRIPS.keys())
def test_phase_equilibria(round_trip):
    # a two-phase flash, a three-phase CPA flash and a bubble point: what a grid of flashes on Dask or
    # multiprocessing sends back
    hexane = EquationOfState.cubic(CubicParameters.from_json(["methane", "n-hexane"], PURE, BINARY,
                                                             cubic_model="pr78"))
    cpa = ROOT / "parameters" / "cpa"
    water = EquationOfState.cpa(CPAParameters.from_json(["water", "n-hexane", "methane"], str(cpa / "pure.json"),
                                                        str(cpa / "binary.json"), cubic_model="srk", rdf_model="kg"))
    results = [State.tp_flash(hexane, 300.0, 5e6, np.array([0.5, 0.5])),
               State.tp_flash(water, 300.0, 1e5, np.array([0.4, 0.3, 0.3])),
               State.bubble_point(hexane, np.array([0.2, 0.8]), temperature=300.0)]
    for result in results:
        loaded = round_trip(result)
        assert type(loaded) is type(result) and loaded is not result and repr(loaded) == repr(result)
        assert bits(list(loaded.fractions)) == bits(list(result.fractions))
        assert [state_properties(s) for s in loaded.phases] == [state_properties(s) for s in result.phases]
        assert bits(loaded.enthalpy()) == bits(result.enthalpy())
        assert bits(loaded.to_dict()) == bits(result.to_dict())  # with the equilibrium's temperature and pressure
    # the phases share one equation of state in the pickle, as in the result
    loaded = pickle.loads(pickle.dumps(results[1]))
    assert len({id(s.__reduce__()[1][0]) for s in loaded.phases}) == 1


@pytest.mark.parametrize("round_trip", ROUND_TRIPS.values(), ids=ROUND_TRIPS.keys())
def test_min_tpd_results(round_trip):
    eos = EquationOfState.cubic(CubicParameters.from_json(["methane", "n-hexane"], PURE, BINARY, cubic_model="pr78"))
    mother = State.tpx(eos, 300.0, 5e6, np.array([0.5, 0.5]), "liquid")
    for start in ("vapor", "liquid"):
        result = mother.min_tpd(start, np.array([0.99, 0.01]) if start == "vapor" else np.array([0.4, 0.6]))
        loaded = round_trip(result)
        assert type(loaded) is type(result) and loaded is not result
        assert bits(loaded.dg) == bits(result.dg) and loaded.phase == result.phase
        assert state_properties(loaded.state) == state_properties(result.state)
        assert bits(loaded.to_dict()) == bits(result.to_dict())


@pytest.fixture(scope="module")
def traced_results():
    """A phase envelope and a Pxy diagram that ends at a critical point, of methane + n-hexane."""
    eos = EquationOfState.cubic(CubicParameters.from_json(["methane", "n-hexane"], PURE, BINARY, cubic_model="pr78"))
    return State.phase_envelope(eos, np.array([0.5, 0.5])), State.binary_diagram(eos, temperature=300.0)


ENVELOPE_ARRAYS = ("temperature", "pressure", "density_bulk", "density_incipient", "incipient", "kind")
DIAGRAM_ARRAYS = ("liquid", "vapor", "temperature", "pressure", "density_liquid", "density_vapor")


@pytest.mark.parametrize("round_trip", ROUND_TRIPS.values(), ids=ROUND_TRIPS.keys())
def test_phase_envelopes_and_binary_diagrams(round_trip, traced_results):
    envelope, diagram = traced_results
    for result, arrays, states in ((envelope, ENVELOPE_ARRAYS, ("cricondenbar", "cricondentherm")),
                                   (diagram, DIAGRAM_ARRAYS, ())):
        loaded = round_trip(result)
        assert type(loaded) is type(result) and loaded is not result and repr(loaded) == repr(result)
        assert bits({a: getattr(loaded, a) for a in arrays}) == bits({a: getattr(result, a) for a in arrays})
        assert [state_properties(s) for s in loaded.critical_points] == \
            [state_properties(s) for s in result.critical_points] != []
        for name in states:
            assert state_properties(getattr(loaded, name)) == state_properties(getattr(result, name))
        assert bits(loaded.to_dict()) == bits(result.to_dict())


def test_damaged_phase_equilibrium_and_min_tpd_data_is_refused():
    loader = State._phase_equilibrium_from_pickle
    with pytest.raises(ValueError, match="cannot load PhaseEquilibrium: damaged data"):
        loader(1, (300.0, 1e5, [], []))
    with pytest.raises(ValueError, match="cannot load PhaseEquilibrium: a phase is not a State"):
        loader(1, (300.0, 1e5, [1.0], [1.0]))
    with pytest.raises(ValueError, match="cannot load MinTPD: damaged data"):
        State._min_tpd_from_pickle(1, (None, 0.0))
    with pytest.raises(ValueError, match="cannot load MinTPD: the incipient phase is not a State"):
        State._min_tpd_from_pickle(1, (1.0, 0.0, "vapor"))


@pytest.mark.parametrize("round_trip", ROUND_TRIPS.values(), ids=ROUND_TRIPS.keys())
def test_viscosity_models(round_trip, gas_states):
    parameters = [0.075, 0.056, 0.34, 0.0, 1.0, 0.0]
    for state in gas_states:
        scaling = Dehlouz(state, parameters)
        loaded = round_trip(scaling)
        assert type(loaded) is Dehlouz and loaded is not scaling and repr(loaded) == repr(scaling)
        results = [[f(sc) for f in (scaling.viscosity, scaling.xscaling, scaling.yscaling)] for sc in (-2.0, -0.5)]
        assert bits([[f(sc) for f in (loaded.viscosity, loaded.xscaling, loaded.yscaling)] for sc in (-2.0, -0.5)]) \
            == bits(results)


def test_incipient_states_of_the_stability_search_pickle_with_the_mother_phases_equation_of_state():
    eos = EquationOfState.cubic(CubicParameters.from_json(["methane", "n-hexane"], PURE, BINARY, cubic_model="pr78"))
    mother = State.tpx(eos, 300.0, 5e6, np.array([0.5, 0.5]), "liquid")
    incipient = mother.min_tpd("vapor", np.array([0.99, 0.01])).state
    loaded_mother, loaded = PICKLE([mother, incipient])
    assert loaded.__reduce__()[1][0] is loaded_mother.__reduce__()[1][0]
    assert state_properties(loaded) == state_properties(incipient)


def test_a_state_keeps_its_equation_of_state_and_does_not_copy_it(gas_eos, gas_states):
    # The pickle of a state holds the very object it was made from, so pickle's memo can share it.
    assert all(state.__reduce__()[1][0] is gas_eos for state in gas_states)
    assert copy.copy(gas_states[0]).__reduce__()[1][0] is gas_eos


@pytest.mark.parametrize("round_trip", [PICKLE, copy.deepcopy], ids=["pickle", "deepcopy"])
def test_states_that_share_an_equation_of_state_still_share_one(round_trip, gas_eos, gas_states, water_eos):
    water = State.pure_tp(water_eos, 298.15, 1e5)
    loaded = round_trip([gas_eos, *gas_states, water])
    eos_objects = [state.__reduce__()[1][0] for state in loaded[1:]]
    assert all(e is loaded[0] for e in eos_objects[:-1]) and loaded[0] is not gas_eos
    assert eos_objects[-1] is not loaded[0]
    # and the shared one is pickled once: a hundred states cost much less than a hundred copies of it
    eos_size = len(pickle.dumps(gas_eos))
    states = [State.tdx(gas_eos, 300.0, d, Z) for d in np.linspace(1.0, 1e4, 100)]
    assert (len(pickle.dumps(states)) - eos_size) / 100 < eos_size / 4


def test_a_state_keeps_its_equation_of_state_alive():
    parameters = CubicParameters.from_records([CubicPureRecord.new(**RECORDS["classic soave"])], cubic_model="srk")
    state = State.pure_tp(EquationOfState.cubic(parameters), 150.0, 1e5)  # the eos object is gone after this line
    loaded = PICKLE(state)
    assert state_properties(loaded) == state_properties(state)


# ---------------------------------------------------------------------------------------------
# Plain data with a format number
# ---------------------------------------------------------------------------------------------


@pytest.mark.parametrize("record", [CubicPureRecord.new(**RECORDS["twu91"]), CPAPureRecord.new(**CPA_RECORDS["associating"]),
                                    CPABinaryRecord.new(**CPA_BINARY_RECORDS["mcr1"])], ids=["cubic", "cpa", "cpa binary"])
def test_pickles_hold_plain_data(record):
    loader, (version, data) = record.__reduce__()
    assert loader == type(record)._from_pickle and version == 1 and data == record.to_dict()
    for parameters, factory in ((NATURAL_GAS, EquationOfState.cubic), (PARAMETERS["cpa from records"], EquationOfState.cpa)):
        loader, (version, data) = parameters.__reduce__()
        assert loader == type(parameters)._from_pickle and version == 1 and data == parameters.to_dict()
        reduced_factory, (reduced_parameters,) = factory(parameters).__reduce__()
        assert reduced_factory == factory and repr(reduced_parameters) == repr(parameters)


# Written by the first version of the format with base64(pickle.dumps(parameters, protocol=2)), for
# CubicParameters.from_records([water (regressed, c1), methane (classic, w)], [kij(water, methane)], cubic_model="pr78").
STORED_PICKLE = (
    "gAJjX19idWlsdGluX18KZ2V0YXR0cgpxAGNvenJhLmN1YmljCkN1YmljUGFyYW1ldGVycwpxAVgMAAAAX2Zyb21fcGlja2xl"
    "cQKGcQNScQRLAX1xBShYDAAAAHB1cmVfcmVjb3Jkc3EGXXEHKH1xCChYBAAAAG5hbWVxCVgFAAAAd2F0ZXJxClgMAAAAbW9s"
    "YXJfd2VpZ2h0cQtHQDID6WPcSGtYAgAAAHRjcQxHQIQ5HrhR64VYAQAAAGFxDUc/v23azu4PPVgBAAAAYnEORz7uaKDTSb6Q"
    "WAIAAABjMXEPRz/ljiGWUr08dX1xEChYBAAAAG5hbWVxEVgHAAAAbWV0aGFuZXESWAwAAABtb2xhcl93ZWlnaHRxE0dAMAre"
    "qJdjXlgCAAAAdGNxFEdAZ9HrhR64UlgCAAAAcGNxFUdBUYs2AAAAAFgBAAAAd3EWRz+GhysCDEm6dWVYDgAAAGJpbmFyeV9y"
    "ZWNvcmRzcRddcRh9cRkoWAMAAABpZDFxGlgFAAAAd2F0ZXJxG1gDAAAAaWQycRxYBwAAAG1ldGhhbmVxHVgDAAAAa2lqcR59"
    "cR8oaA1HP6mZmZmZmZpoDke/IGJN0vGp/HV1YVgHAAAAb3B0aW9uc3EgfXEhKFgLAAAAY3ViaWNfbW9kZWxxIlgEAAAAcHI3"
    "OHEjWAsAAABhbHBoYV9tb2RlbHEkWAUAAABzb2F2ZXEldXWGcSZScScu"
)


def test_a_stored_pickle_still_loads():
    water = CubicPureRecord.new(**RECORDS["regressed c1 with shift"] | {"c": None})
    methane = CubicPureRecord.new(**RECORDS["classic soave"])
    kij = CubicBinaryRecord.new(id1="water", id2="methane", kij={"a": 0.05, "b": -1.25e-4})
    expected = CubicParameters.from_records([water, methane], [kij], cubic_model="pr78")
    assert repr(pickle.loads(base64.b64decode(STORED_PICKLE))) == repr(expected)


class FromTheFuture:
    """Pickles like a record of a later data format."""

    def __reduce__(self):
        return CubicPureRecord._from_pickle, (2, RECORDS["classic soave"] | {"new_key": 1})


@pytest.mark.parametrize("version", [2, 0, "1", 1.0, None])
def test_an_unknown_format_is_refused_clearly(version):
    for cls, data in ((CubicPureRecord, RECORDS["classic soave"]), (CubicParameters, NATURAL_GAS.to_dict())):
        with pytest.raises(ValueError, match=rf"cannot load {cls.__name__} from a pickle of data format "
                                             rf"{version!r}: this version of ozra reads format 1"):
            cls._from_pickle(version, data)
    with pytest.raises(ValueError, match="data format 2"):
        pickle.loads(pickle.dumps(FromTheFuture()))


@pytest.mark.parametrize("data, message", [
    ({"binary_records": [], "options": {"cubic_model": "srk"}}, "missing field `pure_records`"),
    ({"pure_records": [RECORDS["classic soave"]]}, "missing field `options`"),
    ({"pure_records": [RECORDS["classic soave"], {"name": "x"}], "options": {"cubic_model": "srk"}},
     r"pure_records\[1\]: missing field `tc`"),
    ({"pure_records": [RECORDS["classic soave"]], "options": {"cubic_model": "x"}}, "options: unknown variant `x`"),
    ({"pure_records": 3, "options": {}}, "pure_records: invalid type: integer `3`, expected a sequence"),
    ([], "invalid type: sequence, expected a map of parameters"),
])
def test_damaged_parameter_data_names_what_is_wrong(data, message):
    with pytest.raises(Exception, match=message):
        CubicParameters._from_pickle(1, data)


# ---------------------------------------------------------------------------------------------
# Worker processes
# ---------------------------------------------------------------------------------------------


def test_process_pool_maps_over_states_and_builds_states(gas_eos, gas_states):
    temperatures = [180.0, 220.0, 260.0, 300.0]
    with ProcessPoolExecutor(2, mp_context=multiprocessing.get_context("spawn")) as pool:
        lnphi = list(pool.map(State.lnphi, gas_states))
        built = list(pool.map(State.tpx, [gas_eos] * 4, temperatures, [5e6] * 4, [Z] * 4))
    assert bits(lnphi) == bits([state.lnphi() for state in gas_states])
    serial = [State.tpx(gas_eos, t, 5e6, Z) for t in temperatures]
    assert [state_properties(s) for s in built] == [state_properties(s) for s in serial]


def test_a_dask_grid_of_flashes_on_two_worker_processes_equals_the_serial_grid():
    distributed = pytest.importorskip("distributed")
    import logging

    eos = EquationOfState.cubic(CubicParameters.from_json(["methane", "n-hexane"], PURE, BINARY, cubic_model="pr78"))
    grid = [(t, p) for t in (250.0, 300.0, 350.0) for p in (1e6, 5e6, 1e7)]  # one and two phases
    z = np.array([0.5, 0.5])
    with distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1, dashboard_address=None,
                                  silence_logs=logging.ERROR) as cluster, distributed.Client(cluster) as client:
        shared = client.scatter(eos, broadcast=True)
        workers = sorted(client.scheduler_info()["workers"])
        assert len(workers) == 2
        # the points dealt to the two processes in turn
        futures = [client.submit(State.tp_flash, shared, t, p, z, workers=[workers[k % 2]], pure=False)
                   for k, (t, p) in enumerate(grid)]
        results = client.gather(futures)
    serial = [State.tp_flash(eos, t, p, z) for t, p in grid]
    assert {len(r.phases) for r in serial} == {1, 2}
    assert all(type(r) is type(s) for r, s in zip(results, serial))
    # temperatures, pressures, fractions, phase densities and compositions
    assert [bits(r.to_dict()) for r in results] == [bits(s.to_dict()) for s in serial]
    assert [[state_properties(p) for p in r.phases] for r in results] == \
        [[state_properties(p) for p in s.phases] for s in serial]
