#!/usr/bin/env python3
"""Isothermal flash and saturation pressures of ozra next to thermopack's, on identical parameters.

Run by hand (this is not a test):

    python benchmarks/bench_flash.py            # median of 7 repeats
    python benchmarks/bench_flash.py --quick    # 3 short repeats, noisy

Two systems with PR78 and the bundled parameters (tests/flash_peers.py builds them, and thermopack's
pseudo-components with our tc, pc, omega and kij): methane + n-hexane (equimolar) and a gas
condensate of ten components (nitrogen, carbon dioxide, methane to n-octane, with the bundled kij).
For each, in the same run and interleaved repeat by repeat, the script times

    tp_flash        State.tp_flash(eos, T, P, z)           thermopack two_phase_tpflash(T, P, z)
    bubble pressure State.bubble_point(eos, z, temperature=T)        thermopack bubble_pressure(T, z)
    dew pressure    State.dew_point(eos, z, temperature=T)           thermopack dew_pressure(T, z)

at two-phase and one-phase points, and prints the median per-call time of each in microseconds with
the ratio thermopack/ozra (above 1: ozra is faster). ozra's flash always tests the equilibrium it finds
for a further phase (three-phase capable); thermopack's two-phase flash does not. Below each table,
agreement lines: the number of phases each finds, the largest difference of the vapour fraction and
of the phase compositions, and of the saturation pressures (relative). thermopack stops its flash at a
fugacity mismatch of up to about 1e-7 on the condensate, so compositions differ by that much there;
the tests compare with its split refined to its own model's equilibrium (tests/test_flash.py).
"""

from __future__ import annotations

import argparse
import os
import platform
import sys
from pathlib import Path

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")  # NumPy's BLAS threads would spin beside the timings

import numpy as np  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from bench_peers import time_side_by_side  # noqa: E402
from flash_peers import BINARY, CONDENSATE, CONDENSATE_Z, ozra_cubic, thermopack_cubic  # noqa: E402
from ozra.state import State  # noqa: E402

# label, component names, feed, flash points (T [K], P [Pa]), temperature of the saturation pressures
SYSTEMS = [
    ("methane + n-hexane (0.5, 0.5)", BINARY, np.array([0.5, 0.5]),
     [(300.0, 5e6), (400.0, 5e6), (300.0, 1e5), (450.0, 2e7)], 300.0),
    ("gas condensate, 10 components", CONDENSATE, CONDENSATE_Z,
     [(300.0, 5e6), (250.0, 1e7), (350.0, 1e6), (300.0, 3e7)], 250.0),
]


def flash_agreement(result, peer):
    """(phases ozra, phases thermopack, max |d beta|, max |d x|) of one flash."""
    peer_phases = 2 if 0.0 < peer.betaV < 1.0 else 1
    if len(result.phases) != 2 or peer_phases != 2:
        return len(result.phases), peer_phases, None, None
    vapour, liquid = result.phases
    dx = max(np.max(np.abs(vapour.composition - peer.y)), np.max(np.abs(liquid.composition - peer.x)))
    return 2, 2, abs(result.fractions[0] - peer.betaV), dx


def fmt(value, digits=3):
    return "-" if value is None else f"{value:.{digits}g}"


def run(label, names, z, points, t_sat, repeat, min_time):
    eos, peer = ozra_cubic(tuple(names)), thermopack_cubic(tuple(names))
    ns = {"State": State, "eos": eos, "peer": peer, "z": z, "t_sat": t_sat}
    rows, agreement = [], []
    for t, p in points:
        ns.update(t=t, p=p)
        times = time_side_by_side({"ozra": ("State.tp_flash(eos, t, p, z)", dict(ns)),
                                   "thermopack": ("peer.two_phase_tpflash(t, p, z)", dict(ns))}, repeat, min_time)
        result, peer_result = State.tp_flash(eos, t, p, z), peer.two_phase_tpflash(t, p, z)
        phases, peer_phases, d_beta, d_x = flash_agreement(result, peer_result)
        rows.append((f"tp_flash {t:g} K, {p / 1e6:g} MPa", times))
        agreement.append(f"  tp_flash {t:g} K, {p / 1e6:g} MPa: phases ozra {phases}, thermopack {peer_phases}; "
                         f"max |d beta| {fmt(d_beta)}, max |d x| {fmt(d_x)}")
    for kind, ours, theirs in (("bubble", "State.bubble_point(eos, z, temperature=t_sat)", "peer.bubble_pressure(t_sat, z)"),
                               ("dew", "State.dew_point(eos, z, temperature=t_sat)", "peer.dew_pressure(t_sat, z)")):
        times = time_side_by_side({"ozra": (ours, dict(ns)), "thermopack": (theirs, dict(ns))}, repeat, min_time)
        rows.append((f"{kind} pressure {t_sat:g} K", times))
        p_ours = eval(ours, dict(ns)).phases[0].pressure  # noqa: S307 - our own fixed statements
        p_theirs = eval(theirs, dict(ns))[0]  # noqa: S307
        agreement.append(f"  {kind} pressure {t_sat:g} K: ozra {p_ours:.10g} Pa, thermopack {p_theirs:.10g} Pa, "
                         f"|dp|/p {abs(p_ours - p_theirs) / p_theirs:.1e}")

    print(f"\n== {label}")
    header = f"{'case':<34}{'ozra µs':>10}{'thermopack µs':>15}{'ratio':>9}"
    print(header)
    print("-" * len(header))
    for case, times in rows:
        print(f"{case:<34}{times['ozra']:>10.1f}{times['thermopack']:>15.1f}{times['thermopack'] / times['ozra']:>8.2f}x")
    print("agreement")
    for line in agreement:
        print(line)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="3 repeats of ~20 ms each instead of 7 of ~200 ms")
    args = parser.parse_args(argv)
    repeat, min_time = (3, 0.02) if args.quick else (7, 0.2)
    from importlib.metadata import version

    print(f"Python {platform.python_version()} on {platform.machine()}, thermopack {version('thermopack')}; "
          f"median of {repeat} repeats, libraries interleaved")
    for label, names, z, points, t_sat in SYSTEMS:
        run(label, names, z, points, t_sat, repeat, min_time)


if __name__ == "__main__":
    main()
