#!/usr/bin/env python3
"""Cost per call of the property methods, compared between builds of ozra.

Run by hand (this is not a test):

    python benchmarks/bench_builds.py                                # the installed ozra alone
    python benchmarks/bench_builds.py --build before=/tmp/old/site   # the installed one against another
    python benchmarks/bench_builds.py --build a=/path/a --build b=/path/b --rounds 21

Each --build names a directory that holds a built ozra (a `pip install --target DIR` of another
checkout); "installed" is the ozra that this interpreter imports. Every round runs each build once in
a fresh interpreter, one after the other, and each run times every call with `timeit` (the loop count
chosen as timeit does, the best of three loops): the builds are interleaved round by round, so drift
on the machine affects all of them alike. The table gives the median over the rounds in ns per call
and each build's ratio to the first. On a shared machine these times move by tens of per cent from
run to run; --callgrind counts instead the instructions executed inside the module's method per call
(valgrind must be installed), the stable figure. It needs builds with symbols, such as the build
directories (`--no-installed --build before=/tmp/old/build --build after=build`): the installed
module is stripped.

Calls: `eos.pressure(t, d, x)` and `eos.lnphi(t, d, x)` with three positional floats and an array
(the common call), the same by keyword, `State.tdx(...).gibbs()` on an existing state and
`eos.pressure_array` over 10^4 points (per point), for water (SRK) and a five-component PR78 gas.
"""

from __future__ import annotations

import argparse
import json
import os
import re
import statistics
import subprocess
import sys

CHILD = r"""
import json, os, sys, timeit
if os.environ.get("OZRA_BUILD"):
    # ahead of an editable install's import hook, which would otherwise find the installed build
    sys.path.insert(0, os.environ["OZRA_BUILD"])
    sys.meta_path[:] = [f for f in sys.meta_path if not type(f).__module__.startswith("_editable")]
import numpy as np
from ozra.cubic import CubicBinaryRecord, CubicParameters, CubicPureRecord
from ozra.eos import EquationOfState
from ozra.state import State

def mixture(n):
    tc = [647.14, 190.56, 305.32, 369.83, 126.2][:n]
    pc = [22.064e6, 4.599e6, 4.872e6, 4.248e6, 3.396e6][:n]
    w = [0.344, 0.011, 0.099, 0.152, 0.037][:n]
    pure = [CubicPureRecord.new(name=f"c{i}", molar_weight=18.0 + i, tc=tc[i], pc=pc[i], w=w[i]) for i in range(n)]
    binary = [CubicBinaryRecord.new(id1="c1", id2=f"c{j}", kij=[0.02]) for j in range(2, n)]
    model = "srk" if n == 1 else "pr78"
    return EquationOfState.cubic(CubicParameters.from_records(pure, binary, cubic_model=model))

cases = {}
for label, n, t, d in (("water", 1, 350.0, 40500.0), ("gas 5", 5, 250.0, 5000.0)):
    eos = mixture(n)
    x = np.array([1.0]) if n == 1 else np.array([0.1, 0.75, 0.06, 0.06, 0.03])
    state = State.tdx(eos, t, d, x)
    ts = np.linspace(t - 20.0, t + 20.0, 10000)
    cases[f"{label}: pressure(t, d, x)"] = (lambda eos=eos, t=t, d=d, x=x: eos.pressure(t, d, x), 1)
    cases[f"{label}: lnphi(t, d, x)"] = (lambda eos=eos, t=t, d=d, x=x: eos.lnphi(t, d, x), 1)
    cases[f"{label}: pressure(t=, d=, x=)"] = (lambda eos=eos, t=t, d=d, x=x: eos.pressure(t=t, d=d, x=x), 1)
    cases[f"{label}: State.gibbs()"] = (state.gibbs, 1)
    cases[f"{label}: pressure_array, per point"] = (lambda eos=eos, ts=ts, d=d, x=x: eos.pressure_array(ts, d, x),
                                                    len(ts))
if "OZRA_CASE" in os.environ:  # under callgrind: the calls of one case
    call, points = cases[os.environ["OZRA_CASE"]]
    for _ in range(int(os.environ["OZRA_CALLS"])):
        call()
    sys.exit(0)
result = {}
for name, (call, points) in cases.items():
    timer = timeit.Timer(call)
    loops, _ = timer.autorange()
    result[name] = min(timer.repeat(3, loops)) / loops / points * 1e9
import ozra
result["__file__"] = ozra.__file__
print(json.dumps(result))
"""


CALLS = 2000  # calls of each case under callgrind
# The module's function that each case enters: callgrind counts the instructions inside it.
ENTRY = {"pressure": "pressure", "lnphi": "lnphi", "State.gibbs": "gibbs", "pressure_array": "pressure_array"}


def instructions(path, case):
    """Instructions executed inside the module's entry point of the case per call (per point for an
    array), with the build at path (one with symbols: its build directory), counted by callgrind."""
    entry = ENTRY[re.match(r".*: ([\w.]+)", case).group(1)]
    env = dict(os.environ, OZRA_BUILD=path, OZRA_CASE=case, OZRA_CALLS=str(CALLS))
    out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                          f"--toggle-collect=ozra::py::(anonymous namespace)::{entry}(*", sys.executable, "-c", CHILD],
                         capture_output=True, text=True, env=env, check=True)
    points = 10000 if entry.endswith("_array") else 1
    return int(re.search(r"Collected : (\d+)", out.stderr).group(1)) / (CALLS * points)


def count(builds):
    cases = [c for c in run(builds[0][1]) if c != "__file__"]
    width = max(len(c) for c in cases)
    print(f"{'instructions per call':<{width}}  " + "  ".join(f"{name:>12}" for name, _ in builds) +
          "".join(f"  {name + '/' + builds[0][0]:>20}" for name, _ in builds[1:]))
    for case in cases:
        per_call = [instructions(path, case) for _, path in builds]
        print(f"{case:<{width}}  " + "  ".join(f"{c:12.1f}" for c in per_call) +
              "".join(f"  {c / per_call[0]:20.4f}" for c in per_call[1:]))


def run(path):
    env = dict(os.environ)
    env["OZRA_BUILD"] = path
    out = subprocess.run([sys.executable, "-c", CHILD], capture_output=True, text=True, env=env, check=True)
    return json.loads(out.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", action="append", default=[], metavar="NAME=DIR",
                        help="a build of ozra in DIR, timed beside the installed one")
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--no-installed", action="store_true", help="time the named builds only")
    parser.add_argument("--callgrind", action="store_true",
                        help="count instructions per call with callgrind instead (builds with symbols only)")
    args = parser.parse_args()
    builds = [] if args.no_installed else [("installed", "")]
    builds += [tuple(b.split("=", 1)) for b in args.build]
    if args.callgrind:
        return count(builds)
    times = {name: [] for name, _ in builds}
    for _ in range(args.rounds):
        for name, path in builds:
            times[name].append(run(path))
    for name, _ in builds:
        print(f"{name}: {times[name][0].pop('__file__')}")
        for r in times[name][1:]:
            r.pop("__file__")
    cases = list(times[builds[0][0]][0])
    width = max(len(c) for c in cases)
    print(f"{'ns per call':<{width}}  " + "  ".join(f"{name:>12}" for name, _ in builds) +
          "".join(f"  {name + '/' + builds[0][0]:>20}" for name, _ in builds[1:]))
    for case in cases:
        medians = [statistics.median(r[case] for r in times[name]) for name, _ in builds]
        print(f"{case:<{width}}  " + "  ".join(f"{m:12.1f}" for m in medians) +
              "".join(f"  {m / medians[0]:20.3f}" for m in medians[1:]))


if __name__ == "__main__":
    main()
