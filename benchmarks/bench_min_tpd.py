#!/usr/bin/env python3
"""Cost of one stability search (State.min_tpd) next to the density solves it is made of.

Run by hand (this is not a test):

    python benchmarks/bench_min_tpd.py            # median of 15 repeats
    python benchmarks/bench_min_tpd.py --quick    # 5 repeats

The binary is the one of examples/stability.py: methane + n-hexane, PR78, bundled parameters, at
300 K and 50 bar. For each case the script finds the number of iterations the search takes (the
smallest it_max at which it does not fail with "TPD min"); the search then makes one density solve
for the first trial state and one per iteration. In the same run, interleaved repeat by repeat, it
times

    min_tpd     one State.min_tpd call;
    tpx+lnphi   as many State.tpx(eos, T, P, w, phase) + State.lnphi() calls as the search makes
                density solves, at the incipient composition w, each solve started from the
                vapour or liquid start of the trial phase.

Each search iteration solves from the previous trial density, so its solves take fewer Newton steps
than a cold State.tpx; the ratio shows the search's overhead (or saving) over its density solves.
Figures are medians of the per-call time in microseconds; loop counts are chosen as timeit does.
"""

from __future__ import annotations

import argparse
import itertools
import platform
import statistics
import timeit
from pathlib import Path

import numpy as np

from ozra.cubic import CubicParameters
from ozra.eos import EquationOfState
from ozra.state import State

PARAMETERS = Path(__file__).resolve().parent.parent / "parameters" / "cubic"
T, P = 300.0, 50e5
# (label, z_methane of the mother phase, mother root, trial phase, guess, tol)
CASES = [
    ("unstable liquid, vapour trial", 0.5, "liquid", "vapor", [0.99, 0.01], 1e-8),
    ("unstable vapour, liquid trial", 0.9, "vapor", "liquid", [0.01, 0.99], 1e-8),
    ("stable liquid, vapour trial", 0.1, "liquid", "vapor", [0.99, 0.01], 1e-8),
    ("unstable liquid, vapour trial, tol 1e-10", 0.5, "liquid", "vapor", [0.99, 0.01], 1e-10),
]


def iterations(state, phase, guess, tol):
    """The smallest iteration limit at which the search converges."""
    for limit in itertools.count(1):
        try:
            state.min_tpd(phase, guess, tol, limit)
            return limit
        except RuntimeError:
            continue


def per_call(function, repeats):
    """Median per-call time in microseconds, one `timeit` loop count for all repeats."""
    timer = timeit.Timer(function)
    loops, _ = timer.autorange()
    return [t / loops * 1e6 for t in timer.repeat(repeat=repeats, number=loops)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="5 repeats instead of 15")
    repeats = 5 if parser.parse_args().quick else 15

    eos = EquationOfState.cubic(
        CubicParameters.from_json(
            ["methane", "n-hexane"], str(PARAMETERS / "pure.json"), str(PARAMETERS / "binary.json"), cubic_model="pr78"
        )
    )
    print(f"methane + n-hexane, PR78, T = {T:g} K, P = {P / 1e5:g} bar; {platform.python_implementation()} "
          f"{platform.python_version()}, {platform.machine()}; median of {repeats} repeats [us]\n")
    header = f"{'case':42} {'iter':>5} {'solves':>6} {'dg':>10} {'min_tpd':>9} {'tpx+lnphi':>10} {'ratio':>6} {'us/solve':>9}"
    print(header)
    print("-" * len(header))
    for label, z1, root, phase, guess, tol in CASES:
        mother = State.tpx(eos, T, P, np.array([z1, 1.0 - z1]), root)
        guess = np.array(guess)
        n = iterations(mother, phase, guess, tol)
        solves = n + 1  # the first trial state, then one per iteration
        result = mother.min_tpd(phase, guess, tol, n)
        w = result.state.composition

        def search():
            mother.min_tpd(phase, guess, tol, n)

        def solves_alone():
            for _ in range(solves):
                State.tpx(eos, T, P, w, phase).lnphi()

        a, b = [], []
        for _ in range(repeats):  # interleaved, so that both see the same machine state
            a += per_call(search, 1)
            b += per_call(solves_alone, 1)
        ta, tb = statistics.median(a), statistics.median(b)
        print(f"{label:42} {n:5d} {solves:6d} {result.dg:10.4f} {ta:9.1f} {tb:10.1f} {ta / tb:6.2f} {ta / solves:9.2f}")


if __name__ == "__main__":
    main()
