#!/usr/bin/env python3
"""Isothermal flash time against the number of components, around 16 and beyond.

Run by hand (this is not a test):

    python benchmarks/bench_flash_sizes.py                          # n = 12 ... 20, 32, 64
    python benchmarks/bench_flash_sizes.py --n 16 --n 17 --repeat 15
    python benchmarks/bench_flash_sizes.py --build before=/tmp/old  # another build beside the installed one

Synthetic PR78 mixtures of n components spread from methane-like to heavy (tc 190 to 620 K, pc 4.6
to 2.1 MPa, omega 0.01 to 0.51, kij 0.05 between the first two), equimolar; `State.tp_flash` at a
two-phase point (300 K, 2 MPa) and a one-phase gas (600 K, 0.1 MPa). Each build runs in a fresh
interpreter; within it the sizes are interleaved repeat by repeat, and the table gives the median
time per flash in µs and the growth from the previous size. --build names a directory holding another
built ozra.
"""

from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys

CHILD = r"""
import json, os, statistics, sys, timeit
if os.environ.get("OZRA_BUILD"):
    sys.path.insert(0, os.environ["OZRA_BUILD"])
    sys.meta_path[:] = [f for f in sys.meta_path if not type(f).__module__.startswith("_editable")]
import numpy as np
from ozra.cubic import CubicBinaryRecord, CubicParameters, CubicPureRecord
from ozra.eos import EquationOfState
from ozra.state import State

sizes, repeat = json.loads(sys.argv[1]), int(sys.argv[2])
POINTS = {"two-phase": (300.0, 2e6), "one-phase": (600.0, 1e5)}

def mixture(n):
    share = [i / (n - 1) for i in range(n)]
    pure = [CubicPureRecord.new(name=f"c{i}", molar_weight=16.0, tc=190.0 + 430.0 * s, pc=4.6e6 - 2.5e6 * s,
                                w=0.01 + 0.5 * s) for i, s in enumerate(share)]
    binary = [CubicBinaryRecord.new(id1="c0", id2="c1", kij={"a": 0.05})]
    return EquationOfState.cubic(CubicParameters.from_records(pure, binary, cubic_model="pr78"))

cases = []
for n in sizes:
    eos, z = mixture(n), np.full(n, 1.0 / n)
    for label, (t, p) in POINTS.items():
        phases = len(State.tp_flash(eos, t, p, z).phases)
        call = lambda eos=eos, z=z, t=t, p=p: State.tp_flash(eos, t, p, z)
        loops = max(1, int(0.05 / min(timeit.repeat(call, number=1, repeat=3))))
        cases.append((n, label, phases, call, loops))
times = {i: [] for i in range(len(cases))}
for _ in range(repeat):
    for i, (n, label, phases, call, loops) in enumerate(cases):
        times[i].append(timeit.timeit(call, number=loops) / loops)
print(json.dumps([[n, label, phases, statistics.median(times[i])] for i, (n, label, phases, _, _) in enumerate(cases)]))
"""


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--n", type=int, action="append", help="numbers of components (repeatable)")
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--build", action="append", default=[], metavar="NAME=DIR", help="another build")
    args = parser.parse_args(argv)
    sizes = args.n or [12, 13, 14, 15, 16, 17, 18, 19, 20, 32, 64]
    builds = [("installed", None)] + [tuple(b.split("=", 1)) for b in args.build]
    results = {}
    for name, path in builds:
        env = dict(os.environ, OPENBLAS_NUM_THREADS="1")
        env.pop("OZRA_BUILD", None)
        if path:
            env["OZRA_BUILD"] = path
        out = subprocess.run([sys.executable, "-c", CHILD, json.dumps(sizes), str(args.repeat)], env=env, check=True,
                             capture_output=True, text=True)
        results[name] = json.loads(out.stdout.splitlines()[-1])
    header = f"{'n':>4} {'point':<11}{'phases':>7}" + "".join(f"{name + ' µs':>16}{'growth':>8}" for name, _ in builds)
    print(header)
    print("-" * len(header))
    for k, (n, label, phases, _) in enumerate(results["installed"]):
        row = f"{n:>4} {label:<11}{phases:>7}"
        for name, _ in builds:
            time = results[name][k][3]
            previous = results[name][k - 2][3] if k >= 2 else None
            growth = f"{100.0 * (time / previous - 1.0):+.0f}%" if previous else ""
            row += f"{1e6 * time:>16.1f}{growth:>8}"
        print(row)


if __name__ == "__main__":
    main()
