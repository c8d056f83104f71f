#!/usr/bin/env python3
"""`EquationOfState.density_array` against a Python loop of `State.tpx` on a grid of (T, P) points.

Run by hand (this is not a test):

    python benchmarks/bench_density_array.py                           # 10^5 points, 5 repeats
    python benchmarks/bench_density_array.py --points 20000 --repeat 3
    python benchmarks/bench_density_array.py --build before=/tmp/old   # another build beside the installed one

A five-component natural gas (PR78: methane 0.85, ethane 0.06, propane 0.03, nitrogen 0.03, carbon
dioxide 0.03, kij methane-CO2 0.09) on a grid of temperatures 250-400 K times pressures 1-100 bar,
walked with the temperature fastest, stable phase. Each repeat times the loop
`[State.tpx(eos, t, p, x).density for t, p in points]` and one `density_array(T, P, x)` call, one after
the other (interleaved), and the table gives the medians per point and their ratio; the largest
relative difference between the two sets of densities is printed too. Each build runs in a fresh
interpreter; --build names a directory holding another built ozra.
"""

from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys

CHILD = r"""
import json, os, statistics, sys, time
if os.environ.get("OZRA_BUILD"):
    sys.path.insert(0, os.environ["OZRA_BUILD"])
    sys.meta_path[:] = [f for f in sys.meta_path if not type(f).__module__.startswith("_editable")]
import numpy as np
from ozra.cubic import CubicBinaryRecord, CubicParameters, CubicPureRecord
from ozra.eos import EquationOfState
from ozra.state import State

points, repeat = int(sys.argv[1]), int(sys.argv[2])
tc = [190.56, 305.32, 369.83, 126.2, 304.13]
pc = [4.599e6, 4.872e6, 4.248e6, 3.396e6, 7.377e6]
w = [0.011, 0.099, 0.152, 0.037, 0.224]
pure = [CubicPureRecord.new(name=f"c{i}", molar_weight=16.0 + i, tc=tc[i], pc=pc[i], w=w[i]) for i in range(5)]
binary = [CubicBinaryRecord.new(id1="c0", id2="c4", kij={"a": 0.09})]
eos = EquationOfState.cubic(CubicParameters.from_records(pure, binary, cubic_model="pr78"))
x = np.array([0.85, 0.06, 0.03, 0.03, 0.03])
side = int(round(points ** 0.5))
t_grid, p_grid = np.meshgrid(np.linspace(250.0, 400.0, side), np.linspace(1e5, 1e7, side))
t, p = t_grid.ravel(), p_grid.ravel()
ts, ps = t.tolist(), p.tolist()
loop, batch = [], []
for _ in range(repeat):
    start = time.perf_counter()
    looped = [State.tpx(eos, a, b, x).density for a, b in zip(ts, ps)]
    loop.append(time.perf_counter() - start)
    start = time.perf_counter()
    arrayed = eos.density_array(t, p, x)
    batch.append(time.perf_counter() - start)
looped = np.array(looped)
print(json.dumps(dict(points=len(t), loop=statistics.median(loop) / len(t), array=statistics.median(batch) / len(t),
                      difference=float(np.max(np.abs(arrayed - looped) / np.abs(looped))))))
"""


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--points", type=int, default=100_000)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--build", action="append", default=[], metavar="NAME=DIR", help="another build")
    args = parser.parse_args(argv)
    builds = [("installed", None)] + [tuple(b.split("=", 1)) for b in args.build]
    header = f"{'build':<12}{'points':>8}{'loop µs/pt':>12}{'array µs/pt':>13}{'loop/array':>12}{'max rel diff':>14}"
    print(header)
    print("-" * len(header))
    for name, path in builds:
        env = dict(os.environ, OPENBLAS_NUM_THREADS="1")
        env.pop("OZRA_BUILD", None)
        if path:
            env["OZRA_BUILD"] = path
        out = subprocess.run([sys.executable, "-c", CHILD, str(args.points), str(args.repeat)], env=env, check=True,
                             capture_output=True, text=True)
        r = json.loads(out.stdout.splitlines()[-1])
        print(f"{name:<12}{r['points']:>8}{1e6 * r['loop']:>12.3f}{1e6 * r['array']:>13.3f}"
              f"{r['loop'] / r['array']:>11.2f}x{r['difference']:>14.1e}", flush=True)


if __name__ == "__main__":
    main()
