#!/usr/bin/env python3
"""Isothermal flash and saturation pressures of ozra next to thermopack's, on identical parameters.

Run by hand (this is not a test):

    python benchmarks/bench_flash.py            # median of 7 repeats
    python benchmarks/bench_flash.py --quick    # 3 short repeats, noisy
    python benchmarks/bench_flash.py --scaling  # only the table over n = 2 ... 50, SRK and PR78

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

Then a scaling table: synthetic mixtures of n = 2, 5, 10, 20 and 50 components spread from
methane-like to heavy (tc 190 to 620 K, pc 4.6 to 2.1 MPa, omega 0.01 to 0.51, kij 0.05 between the
first two, equimolar), SRK (Soave alpha) and PR78, given to thermopack as pseudo-components with the
same tc, pc, omega and kij. Rows, each with the ratio thermopack/ozra:

    tp_flash two-phase   300 K, 2 MPa       State.tp_flash             two_phase_tpflash
    tp_flash one-phase   600 K, 0.1 MPa     State.tp_flash             two_phase_tpflash
    bubble_point(T)      300 K              State.bubble_point(T=)     bubble_pressure
    bubble_point(P)      2 MPa              State.bubble_point(P=)     bubble_temperature
    dew_point(T)         300 K              State.dew_point(T=)        dew_pressure
    dew_point(P)         2 MPa              State.dew_point(P=)        dew_temperature

A call that fails on either side is shown as "fail" with no ratio.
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


SCALING_SIZES = (2, 5, 10, 20, 50)
SCALING_ROWS = [
    ("tp_flash two-phase", "State.tp_flash(eos, 300.0, 2e6, z)", "peer.two_phase_tpflash(300.0, 2e6, z)"),
    ("tp_flash one-phase", "State.tp_flash(eos, 600.0, 1e5, z)", "peer.two_phase_tpflash(600.0, 1e5, z)"),
    ("bubble_point(T)", "State.bubble_point(eos, z, temperature=300.0)", "peer.bubble_pressure(300.0, z)"),
    ("bubble_point(P)", "State.bubble_point(eos, z, pressure=2e6)", "peer.bubble_temperature(2e6, z)"),
    ("dew_point(T)", "State.dew_point(eos, z, temperature=300.0)", "peer.dew_pressure(300.0, z)"),
    ("dew_point(P)", "State.dew_point(eos, z, pressure=2e6)", "peer.dew_temperature(2e6, z)"),
]


def spread_mixture(n, model):
    """ozra's and thermopack's equation of state of the synthetic n-component mixture."""
    from ozra.cubic import CubicBinaryRecord, CubicParameters, CubicPureRecord
    from ozra.eos import EquationOfState
    from thermopack.cubic import cubic

    share = [i / (n - 1) for i in range(n)]
    tc = [190.0 + 430.0 * s for s in share]
    pc = [4.6e6 - 2.5e6 * s for s in share]
    w = [0.01 + 0.5 * s for s in share]
    pure = [CubicPureRecord.new(name=f"c{i}", molar_weight=16.0 + 100.0 * share[i], tc=tc[i], pc=pc[i], w=w[i])
            for i in range(n)]
    binary = [CubicBinaryRecord.new(id1="c0", id2="c1", kij={"a": 0.05})]
    eos = EquationOfState.cubic(CubicParameters.from_records(pure, binary, cubic_model=model))
    ids = ",".join(["PSEUDO"] * n)
    name, alpha = ("SRK", "Classic") if model == "srk" else ("PR", "PR78")
    peer = cubic(ids, name, alpha=alpha)
    peer.init_pseudo(ids, tc, pc, w, [(16.0 + 100.0 * s) * 1e-3 for s in share], alpha=alpha)
    peer.set_kij(1, 2, 0.05)
    return eos, peer


def run_scaling(repeat, min_time):
    header = f"{'model':<6}{'n':>4}  {'case':<20}{'ozra µs':>10}{'thermopack µs':>15}{'ratio':>9}"
    print("\n== synthetic mixtures, equimolar (ratio = thermopack/ozra)")
    print(header)
    print("-" * len(header))
    for model in ("srk", "pr78"):
        for n in SCALING_SIZES:
            eos, peer = spread_mixture(n, model)
            ns = {"State": State, "eos": eos, "peer": peer, "z": np.full(n, 1.0 / n)}
            for case, ours, theirs in SCALING_ROWS:
                failed = [side for side, stmt in (("ozra", ours), ("thermopack", theirs))
                          if _fails(stmt, dict(ns))]
                if failed:
                    print(f"{model:<6}{n:>4}  {case:<20}{'fail: ' + ', '.join(failed):>34}", flush=True)
                    continue
                times = time_side_by_side({"ozra": (ours, dict(ns)), "thermopack": (theirs, dict(ns))}, repeat,
                                          min_time)
                print(f"{model:<6}{n:>4}  {case:<20}{times['ozra']:>10.1f}{times['thermopack']:>15.1f}"
                      f"{times['thermopack'] / times['ozra']:>8.2f}x", flush=True)


def _fails(statement, ns):
    try:
        eval(statement, ns)  # noqa: S307 - our own fixed statements
    except Exception:  # noqa: BLE001 - either library's failure, shown as such
        return True
    return False


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="3 repeats of ~20 ms each instead of 7 of ~200 ms")
    parser.add_argument("--scaling", action="store_true", help="only the table over n = 2 ... 50")
    args = parser.parse_args(argv)
    repeat, min_time = (3, 0.02) if args.quick else (7, 0.2)
    from importlib.metadata import version

    print(f"Python {platform.python_version()} on {platform.machine()}, thermopack {version('thermopack')}; "
          f"median of {repeat} repeats, libraries interleaved")
    if not args.scaling:
        for label, names, z, points, t_sat in SYSTEMS:
            run(label, names, z, points, t_sat, repeat, min_time)
    run_scaling(repeat, min_time)


if __name__ == "__main__":
    main()
