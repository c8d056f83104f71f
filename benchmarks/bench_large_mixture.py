#!/usr/bin/env python3
"""Build time, peak memory and per-call cost of cubic models with thousands of components.

Run by hand (this is not a test):

    python benchmarks/bench_large_mixture.py                          # n = 1000, 3000, 10000
    python benchmarks/bench_large_mixture.py --n 10000 --kij-t        # kij = a + b T on every pair with c0
    python benchmarks/bench_large_mixture.py --build before=/tmp/old  # another build beside the installed one

Each case runs in a fresh interpreter, so that its peak resident memory (ru_maxrss) is its own; the
figure printed is the peak less the resident memory after importing ozra and NumPy. Components are
synthetic (PR78, Soave alpha, a small volume shift), with a kij between the first component and
every other one, and equal mole fractions. Times: the records (`CubicPureRecord.new`, Python side),
`CubicParameters.from_records`, `EquationOfState.cubic`, then the median of a few `pressure` and
`lnphi` calls at 300 K and 5000 mol/m3. Each --build names a directory holding another built ozra
(`pip install --target DIR`, or a directory with the bare extension module); builds run one after the
other for each n.
"""

from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys

CHILD = r"""
import json, os, resource, statistics, sys, time
if os.environ.get("OZRA_BUILD"):
    sys.path.insert(0, os.environ["OZRA_BUILD"])
    sys.meta_path[:] = [f for f in sys.meta_path if not type(f).__module__.startswith("_editable")]
import numpy as np
from ozra.cubic import CubicBinaryRecord, CubicParameters, CubicPureRecord
from ozra.eos import EquationOfState

n, kij_t = int(sys.argv[1]), sys.argv[2] == "1"
rss0 = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
clock = time.perf_counter
t0 = clock()
pure = [CubicPureRecord.new(name=f"c{i}", molar_weight=16.0 + i % 100, tc=150.0 + (i % 400), pc=3e6 + 1e3 * (i % 1000),
                            w=0.01 + 0.0005 * (i % 500), c=1e-7 * (i % 7)) for i in range(n)]
kij = {"a": 0.02, "b": 1e-5} if kij_t else {"a": 0.02}
binary = [CubicBinaryRecord.new(id1="c0", id2=f"c{j}", kij=kij) for j in range(1, n)]
t1 = clock()
params = CubicParameters.from_records(pure, binary, cubic_model="pr78")
t2 = clock()
eos = EquationOfState.cubic(params)
t3 = clock()
x = np.full(n, 1.0 / n)
def median_of(call):
    times = []
    for _ in range(5):
        s = clock(); call(); times.append(clock() - s)
    return statistics.median(times)
pressure = median_of(lambda: eos.pressure(300.0, 5000.0, x))
lnphi = median_of(lambda: eos.lnphi(300.0, 5000.0, x))
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(json.dumps(dict(records=t1 - t0, parameters=t2 - t1, eos=t3 - t2, pressure=pressure, lnphi=lnphi,
                      peak_mib=(peak - rss0) / 1024.0, value=eos.pressure(300.0, 5000.0, x))))
"""


def run(build: str | None, n: int, kij_t: bool) -> dict:
    env = dict(os.environ)
    env.pop("OZRA_BUILD", None)
    if build:
        env["OZRA_BUILD"] = build
    out = subprocess.run([sys.executable, "-c", CHILD, str(n), "1" if kij_t else "0"], env=env, check=True,
                         capture_output=True, text=True)
    return json.loads(out.stdout.splitlines()[-1])


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--n", type=int, action="append", help="numbers of components (repeatable)")
    parser.add_argument("--kij-t", action="store_true", help="kij = 0.02 + 1e-5 T instead of 0.02")
    parser.add_argument("--build", action="append", default=[], metavar="NAME=DIR", help="another build")
    parser.add_argument("--no-installed", action="store_true", help="leave out the installed build")
    args = parser.parse_args(argv)
    builds = ([] if args.no_installed else [("installed", None)]) + [tuple(b.split("=", 1)) for b in args.build]
    sizes = args.n or [1000, 3000, 10000]
    print(f"kij {'0.02 + 1e-5 T' if args.kij_t else '0.02'} between c0 and every other component; "
          "times in s (pressure, lnphi in ms), peak memory in MiB above the import")
    header = (f"{'n':>6} {'build':<12}{'records':>9}{'params':>9}{'eos':>9}{'build s':>9}{'peak MiB':>10}"
              f"{'P ms':>9}{'lnphi ms':>10}  pressure [Pa]")
    print(header)
    print("-" * len(header))
    for n in sizes:
        for name, path in builds:
            r = run(path, n, args.kij_t)
            total = r["parameters"] + r["eos"]
            print(f"{n:>6} {name:<12}{r['records']:>9.2f}{r['parameters']:>9.2f}{r['eos']:>9.2f}{total:>9.2f}"
                  f"{r['peak_mib']:>10.0f}{1e3 * r['pressure']:>9.3f}{1e3 * r['lnphi']:>10.3f}  {r['value']:.17g}",
                  flush=True)


if __name__ == "__main__":
    main()
