"""Long computations that Ctrl-C stops: the stability search and batches of failing density solves
run in the core without the interpreter lock and check for signals as they go. A timer thread sends
SIGINT to the main thread; the call must end with KeyboardInterrupt well before it would end by
itself (the bounds are generous: each reacts within milliseconds)."""

import signal
import threading
import time

import numpy as np
import pytest

from cpa_systems import ETHANOL, WATER
from ozra.cpa import CPABinaryRecord, CPAParameters, CPAPureRecord
from ozra.cubic import CubicParameters, CubicPureRecord
from ozra.eos import EquationOfState
from ozra.state import State

DELAY = 0.3
BOUND = 5.0


def interrupted_after(call):
    """Runs call() with SIGINT sent to this thread DELAY seconds in; the seconds from the signal to
    the KeyboardInterrupt."""
    main = threading.get_ident()
    sent = []

    def send():
        sent.append(time.perf_counter())
        signal.pthread_kill(main, signal.SIGINT)

    timer = threading.Timer(DELAY, send)
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            call()
            time.sleep(2 * DELAY)  # should the call end first, the signal arrives here (and the test fails)
            pytest.fail("the call ended before the signal")
    finally:
        timer.cancel()
    return time.perf_counter() - sent[0]


@pytest.fixture(scope="module")
def mixture():
    records = [CubicPureRecord.new(name="methane", molar_weight=16.04, tc=190.56, pc=4599000.0, w=0.011),
               CubicPureRecord.new(name="n-hexane", molar_weight=86.18, tc=507.6, pc=3025000.0, w=0.301)]
    return EquationOfState.cubic(CubicParameters.from_records(records, cubic_model="pr78"))


def test_ctrl_c_stops_an_endless_stability_search(mixture):
    mother = State.tpx(mixture, 250.0, 5e6, np.array([0.5, 0.5]), "liquid")
    elapsed = interrupted_after(lambda: mother.min_tpd("vapor", np.array([0.9, 0.1]), 1e-300, 2**31 - 1))
    assert elapsed < BOUND


def test_ctrl_c_stops_a_batch_of_failing_density_solves():
    # liquid-started searches at 3000 K and 1e-200 Pa run to the iteration limit at every point, with
    # the association solved by iteration at each step: about 1 ms a point, some 15 minutes in all
    eos = EquationOfState.cpa(CPAParameters.from_records(
        [CPAPureRecord.new(**WATER), CPAPureRecord.new(**ETHANOL)],
        [CPABinaryRecord.new(id1="water", id2="ethanol", assoc_rule="cr1")], cubic_model="srk", rdf_model="kg"))
    n = 10**6
    t, p = np.full(n, 3000.0), np.full(n, 1e-200)
    elapsed = interrupted_after(lambda: eos.density_array(t, p, np.array([0.5, 0.5]), "liquid"))
    assert elapsed < BOUND


@pytest.mark.parametrize("tol", [0.0, -1e-8, float("nan"), float("inf")])
def test_a_tolerance_that_is_not_positive_and_finite_is_refused(mixture, tol):
    mother = State.tpx(mixture, 250.0, 5e6, np.array([0.5, 0.5]), "liquid")
    with pytest.raises(ValueError, match=r"^argument 'tol': the tolerance must be positive and finite, not "):
        mother.min_tpd("vapor", np.array([0.9, 0.1]), tol, 10)
