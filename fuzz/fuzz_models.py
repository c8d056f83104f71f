"""Fuzzing of the CPA records, the flash family and the array methods with atheris (libFuzzer for
Python).

Three targets:

- cpa: keyword arguments for CPAPureRecord.new and CPABinaryRecord.new (known and unknown keys,
  numbers at the edges of the double range, strings, None, lists, dicts), assembled by
  CPAParameters.from_records where they are records, and the equation of state evaluated at a
  point drawn from the bytes (pressure, ln phi, the association quantities).
- flash: State.tpx, State.tp_flash, State.bubble_point, State.dew_point and State.min_tpd on a
  cubic and a CPA mixture at temperatures, pressures and compositions drawn from the bytes (edge
  numbers, compositions that do not sum to one, traces down to subnormal amounts).
- arrays: pressure_array, lnphi_array and density_array with arguments of every kind (arrays of
  odd shapes, strides and dtypes, masked arrays, None, text, lists).

Every call must return or raise an Exception, and every success must be sound: a state meets the
pressure asked, phase fractions are finite and sum to one, densities are positive, and an array
result has the broadcast shape. Anything else (a crash, SystemError, PanicException, a wrong
success) is a finding. Run it for minutes (a corpus directory first, the seeds second):

    pip install atheris
    mkdir -p /tmp/corpus-cpa
    python fuzz/fuzz_models.py cpa /tmp/corpus-cpa fuzz/corpus/cpa -max_total_time=600

Any libFuzzer option applies (-runs=N -seed=S for a fixed pass, -timeout=S).
"""

import math
import sys
import warnings

import atheris
import numpy as np

from ozra.cpa import CPABinaryRecord, CPAParameters, CPAPureRecord
from ozra.cubic import CubicParameters, CubicPureRecord
from ozra.eos import EquationOfState
from ozra.state import State

WATER = dict(name="water", molar_weight=18.01528, tc=647.3, a0=0.12277, b=1.4515e-5, c1=0.67359,
             epsilon=16655.0, kappa=0.0692, na=2, nb=2)
ETHANOL = dict(name="ethanol", molar_weight=46.06844, tc=514.71, a0=0.68415, b=4.7508e-5, c1=0.93923,
               epsilon=21336.0, kappa=0.019212, na=1, nb=1)
HEXANE = dict(name="n-hexane", molar_weight=86.17536, tc=507.6, pc=3025000.0, w=0.297)
METHANE = dict(name="methane", molar_weight=16.04, tc=190.56, pc=4599000.0, w=0.011)
PURE_KEYS = sorted(set(WATER) | set(HEXANE) | {"nc", "c", "l", "m", "n", "a"})
BINARY_KEYS = ["id1", "id2", "kij", "assoc_rule", "set"]
WORDS = ["water", "ethanol", "n-hexane", "cr1", "ecr", "mcr1", "", "a", "b", "epsilon", "kappa"]
EDGE_NUMBERS = [0.0, -0.0, 1.0, -1.0, 1e-300, 5e-324, 1e308, -1e308, math.inf, -math.inf, math.nan, 300.0, 1e5,
                1.2e5, 647.3, 2**31 - 1]

with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    SYSTEMS = [
        EquationOfState.cpa(CPAParameters.from_records(
            [CPAPureRecord.new(**WATER), CPAPureRecord.new(**ETHANOL)],
            [CPABinaryRecord.new(id1="water", id2="ethanol", kij={"a": -0.11}, assoc_rule="cr1")],
            cubic_model="srk", rdf_model="kg")),
        EquationOfState.cpa(CPAParameters.from_records(
            [CPAPureRecord.new(**WATER), CPAPureRecord.new(**HEXANE)], cubic_model="srk", rdf_model="cs")),
        EquationOfState.cubic(CubicParameters.from_records(
            [CubicPureRecord.new(**METHANE), CubicPureRecord.new(**HEXANE)], cubic_model="pr78")),
    ]


def expect_answer(call):
    """Runs `call`; an Exception is an answer to bad input. SystemError and what is no Exception
    (ozra's PanicException derives from BaseException) propagate as findings."""
    try:
        with warnings.catch_warnings(), np.errstate(all="ignore"):
            warnings.simplefilter("ignore")
            return call()
    except SystemError:
        raise
    except Exception:  # noqa: BLE001 - every ordinary error is a valid answer to bad input
        return None


@atheris.instrument_func
def number(fdp):
    kind = fdp.ConsumeIntInRange(0, 3)
    if kind == 0:
        return fdp.PickValueInList(EDGE_NUMBERS)
    if kind == 1:
        return fdp.ConsumeRegularFloat()
    if kind == 2:
        return 10.0 ** fdp.ConsumeFloatInRange(-320.0, 10.0)
    return fdp.ConsumeFloat()


@atheris.instrument_func
def value(fdp, depth=0):
    kind = fdp.ConsumeIntInRange(0, 7 if depth < 6 else 3)
    if kind == 0:
        return None
    if kind == 1:
        return fdp.ConsumeIntInRange(-3, 5)
    if kind == 2:
        return number(fdp)
    if kind == 3:
        return fdp.PickValueInList(WORDS) if fdp.ConsumeBool() else fdp.ConsumeUnicode(6)
    if kind in (4, 5):
        return [value(fdp, depth + 1) for _ in range(fdp.ConsumeIntInRange(0, 3))]
    return {fdp.PickValueInList(WORDS): value(fdp, depth + 1) for _ in range(fdp.ConsumeIntInRange(0, 3))}


@atheris.instrument_func
def keywords(fdp, base, keys):
    kwargs = dict(base) if fdp.ConsumeBool() else {}
    for _ in range(fdp.ConsumeIntInRange(0, 5)):
        key = fdp.PickValueInList(keys) if fdp.ConsumeProbability() < 0.8 else fdp.ConsumeUnicode(4) or "x"
        kwargs[key] = value(fdp)
    return kwargs


@atheris.instrument_func
def composition(fdp, n):
    kind = fdp.ConsumeIntInRange(0, 3)
    if kind == 0:
        x = np.array([fdp.ConsumeProbability() for _ in range(n)])
        return x / x.sum() if x.sum() > 0 else x
    if kind == 1:
        x = np.full(n, 0.0)
        x[fdp.ConsumeIntInRange(0, n - 1)] = 1.0
        x[fdp.ConsumeIntInRange(0, n - 1)] = fdp.PickValueInList([1e-300, 5e-324, 1e-100, 1e-41, 1e-20])
        return x
    return np.array([number(fdp) for _ in range(n)])


def meets_pressure(eos, t, p, x, rho):
    """|p(rho) - P| <= 1e-10 |P|, or the pressure crosses P within rho (1 +- 2^-45)."""
    reached = eos.pressure(t, rho, x)
    if abs(reached - p) <= 1e-10 * abs(p):
        return True
    if not math.isfinite(reached):
        return False
    below, above = (eos.pressure(t, rho * (1.0 + k * 2.0**-45), x) - p for k in (-1, 1))
    if rho * (1.0 + 2.0**-45) >= State.tdx(eos, t, 1.0, x).max_density() / 0.9:  # beyond the pole
        above = reached - p
    return (below <= 0.0 <= above) or (above <= 0.0 <= below)


def check_state(state, eos, t, p, x):
    if state is None:
        return
    assert state.density > 0.0, state
    assert meets_pressure(eos, t, p, x, state.density), (t, p, list(x), state.density)


def check_equilibrium(result):
    if result is None:
        return
    fractions = np.asarray(result.fractions)
    assert np.all(np.isfinite(fractions)) and abs(fractions.sum() - 1.0) < 1e-9, fractions
    for phase in result.phases:
        assert phase.density > 0.0 and np.all(np.isfinite(phase.composition)), phase


# --------------------------------------------------------------------------------------------
# targets
# --------------------------------------------------------------------------------------------


@atheris.instrument_func
def fuzz_cpa(data):
    fdp = atheris.FuzzedDataProvider(data)
    pures = [expect_answer(lambda: CPAPureRecord.new(**keywords(fdp, base, PURE_KEYS)))
             for base in (WATER, ETHANOL)[: fdp.ConsumeIntInRange(1, 2)]]
    binary = expect_answer(lambda: CPABinaryRecord.new(**keywords(fdp, {"id1": "water", "id2": "ethanol"},
                                                                  BINARY_KEYS)))
    if any(p is None for p in pures):
        return
    rdf = fdp.PickValueInList(["cs", "kg", "x"])
    parameters = expect_answer(lambda: CPAParameters.from_records(pures, [] if binary is None else [binary],
                                                                  cubic_model="srk", rdf_model=rdf))
    if parameters is None:
        return
    eos = EquationOfState.cpa(parameters)
    t, rho, x = number(fdp), number(fdp), composition(fdp, len(pures))
    expect_answer(lambda: eos.pressure(t, rho, x))
    expect_answer(lambda: eos.lnphi(t, rho, x))
    expect_answer(lambda: eos.get_assoc_calcs(t, rho, x))
    p = number(fdp)
    check_state(expect_answer(lambda: State.tpx(eos, t, p, x)), eos, t, p, x)


@atheris.instrument_func
def fuzz_flash(data):
    fdp = atheris.FuzzedDataProvider(data)
    eos = fdp.PickValueInList(SYSTEMS)
    t = fdp.ConsumeFloatInRange(150.0, 700.0) if fdp.ConsumeBool() else number(fdp)
    p = 10.0 ** fdp.ConsumeFloatInRange(2.0, 8.0) if fdp.ConsumeBool() else number(fdp)
    z = composition(fdp, 2)
    call = fdp.ConsumeIntInRange(0, 4)
    if call == 0:
        phase = fdp.PickValueInList([None, "vapor", "liquid", "stable", "gas"])
        check_state(expect_answer(lambda: State.tpx(eos, t, p, z, phase)), eos, t, p, z)
    elif call == 1:
        check_equilibrium(expect_answer(lambda: State.tp_flash(eos, t, p, z)))
    elif call == 2:
        check_equilibrium(expect_answer(lambda: State.bubble_point(eos, z, temperature=t)))
    elif call == 3:
        check_equilibrium(expect_answer(lambda: State.dew_point(eos, z, pressure=p)))
    else:
        mother = expect_answer(lambda: State.tpx(eos, t, p, z))
        if mother is not None:
            guess, tol = composition(fdp, 2), fdp.PickValueInList([1e-8, 1e-300, 0.0, math.nan, None])
            expect_answer(lambda: mother.min_tpd(fdp.PickValueInList(["vapor", "liquid"]), guess, tol,
                                                 fdp.ConsumeIntInRange(-1, 300)))


@atheris.instrument_func
def operand(fdp):
    kind = fdp.ConsumeIntInRange(0, 6)
    if kind == 0:
        return number(fdp)
    if kind == 1:
        shape = tuple(fdp.ConsumeIntInRange(0, 3) for _ in range(fdp.ConsumeIntInRange(1, 3)))
        return np.full(shape, number(fdp))
    if kind == 2:
        return np.arange(fdp.ConsumeIntInRange(0, 6), dtype=fdp.PickValueInList([float, int, np.float32]))[::-1] * 100.0
    if kind == 3:
        return np.ma.masked_array([300.0, 1e5], mask=[True, False])
    if kind == 4:
        return fdp.PickValueInList([None, "250", b"250", [300.0, "x"], [[300.0], [310.0, 320.0]]])
    if kind == 5:
        return [number(fdp) for _ in range(fdp.ConsumeIntInRange(0, 3))]
    return np.full(fdp.ConsumeIntInRange(1, 3), number(fdp)).astype(">f8")


@atheris.instrument_func
def fuzz_arrays(data):
    fdp = atheris.FuzzedDataProvider(data)
    eos = fdp.PickValueInList(SYSTEMS)
    t, second = operand(fdp), operand(fdp)
    x = composition(fdp, 2) if fdp.ConsumeBool() else np.tile(composition(fdp, 2), (fdp.ConsumeIntInRange(1, 3), 1))
    if fdp.ConsumeIntInRange(0, 5) == 0:
        x = fdp.PickValueInList([x[..., :1], x.T.copy(), np.ma.masked_array(x), x.astype(np.float32), None, "x"])
    method = fdp.PickValueInList(["pressure_array", "lnphi_array", "density_array"])
    args = (t, second, x) + ((fdp.PickValueInList([None, "vapor", "liquid", "x"]),) if method == "density_array" else ())
    result = expect_answer(lambda: getattr(eos, method)(*args))
    if result is not None:
        shape = np.broadcast_shapes(np.shape(t), np.shape(second), np.shape(x)[:-1])
        assert result.shape == shape + ((2,) if method == "lnphi_array" else ()), (result.shape, shape)


def main():
    targets = {"cpa": fuzz_cpa, "flash": fuzz_flash, "arrays": fuzz_arrays}
    if len(sys.argv) < 2 or sys.argv[1] not in targets:
        sys.exit(f"usage: {sys.argv[0]} cpa|flash|arrays [corpus directories] [libFuzzer options]")
    target = targets[sys.argv.pop(1)]
    atheris.Setup(sys.argv, target)
    atheris.Fuzz()


if __name__ == "__main__":
    main()
