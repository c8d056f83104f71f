#!/usr/bin/env python3
"""PH, PS and UV flashes of ozra next to thermopack's, and against ozra's own tp_flash.

Run by hand (this is not a test):

    python benchmarks/bench_caloric_flash.py            # median of 7 repeats
    python benchmarks/bench_caloric_flash.py --quick    # 3 short repeats, noisy

For each system and state (T, P), the flashes are given the enthalpy, entropy, or internal energy and
volume of the equilibrium at (T, P), in each library's own model, and timed interleaved with that
library's isothermal flash at the same state. Printed: median µs per call, the ratio to ozra's own
tp_flash (the cost of the search), and thermopack/ozra (above 1: ozra is faster). A last table times
ph_flash against tp_flash at every state of the round-trip grids the tests use.

- CPA water + methane and water + methanol (srk, kg, CR-1): identical parameters in both (see
  tests/test_caloric.py), the same constant ideal-gas Cp and enthalpies of formation of zero.
- Methane + n-hexane and the 10-component gas condensate with PR78: ozra's bundled parameters, and
  thermopack's own database components of the same names (its pseudo components, which would carry
  our parameters, have an enthalpy of formation of 1e20 J/mol, which leaves its flashes no digits).
  These rows compare the cost of the same task, not identical numbers.

thermopack's UV flash has no column: where it does not converge it aborts the Python process (its CPA
flash in the association solver, "dsysv failed", its cubic one with "UV-flash did not converge").
"""

import argparse
import os
import platform
import sys
import warnings
from pathlib import Path

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from bench_peers import check_statement, time_side_by_side  # noqa: E402
from flash_peers import BINARY, CONDENSATE, CONDENSATE_Z, ozra_cubic  # noqa: E402
from ozra.state import State  # noqa: E402

THERMOPACK_IDS = {"methane": "C1", "n-hexane": "NC6", "nitrogen": "N2", "carbon dioxide": "CO2", "ethane": "C2",
                  "propane": "C3", "n-butane": "NC4", "n-pentane": "NC5", "n-heptane": "NC7", "n-octane": "NC8"}


def peer_totals(peer, t, p, z):
    """H and S per mole of feed of thermopack's own equilibrium at (T, P)."""
    r = peer.two_phase_tpflash(t, p, z)
    h = s = 0.0
    for beta, x, flag in ((r.betaV, r.y, peer.VAPPH), (r.betaL, r.x, peer.LIQPH)):
        if beta > 0.0:
            h += beta * peer.enthalpy(t, p, x, flag)[0]
            s += beta * peer.entropy(t, p, x, flag)[0]
    return h, s


def cpa_systems():
    from test_caloric import R, SYSTEMS

    out = []
    for name in ("cpa water + methane", "cpa water + methanol"):
        make, peer, z = SYSTEMS[name]()
        ours = make({"model": "constant", "coefficients": [40.0]})
        for j in range(1, len(z) + 1):
            peer.set_ideal_cp(j, 8, [40.0 / R])
            peer.set_enthalpy_of_formation(j, 0.0)
        out.append((name.removeprefix("cpa ") + " (CPA, identical)", ours, peer, z,
                    [(300.0, 1e7), (350.0, 1e5), (480.0, 2e5)]))
    return out


def cubic_systems():
    from thermopack.cubic import cubic

    out = []
    for label, names, z, points in (
            ("methane + n-hexane (PR78)", BINARY, np.array([0.5, 0.5]), [(300.0, 5e6), (400.0, 5e6), (450.0, 2e7)]),
            ("gas condensate, 10 components (PR78)", CONDENSATE, CONDENSATE_Z,
             [(300.0, 5e6), (250.0, 1e7), (350.0, 1e6)])):
        peer = cubic(",".join(THERMOPACK_IDS[n] for n in names), "PR", alpha="PR78")
        out.append((label, ozra_cubic(tuple(names)), peer, z, points))
    return out


def run(label, eos, peer, z, points, repeat, min_time):
    print(f"\n== {label}")
    header = f"{'case':<30}{'ozra µs':>9}{'× tp_flash':>11}{'thermopack µs':>15}{'ratio':>8}"
    print(header)
    print("-" * len(header))
    ratios = []
    for t, p in points:
        eq = State.tp_flash(eos, t, p, z)
        h, s, u, v = eq.enthalpy(), eq.entropy(), eq.internal_energy(), eq.volume()
        ph, sp = peer_totals(peer, t, p, z)
        ns = dict(State=State, eos=eos, peer=peer, z=z, t=t, p=p, h=h, s=s, u=u, v=v, ph=ph, sp=sp)
        cases = [("ph_flash", "State.ph_flash(eos, p, h, z)", "peer.two_phase_phflash(p, z, ph)"),
                 ("ps_flash", "State.ps_flash(eos, p, s, z)", "peer.two_phase_psflash(p, z, sp)"),
                 ("uv_flash", "State.uv_flash(eos, u, v, z)", None)]
        for name, ours, theirs in cases:
            entries = {"ozra": (ours, dict(ns)), "tp_flash": ("State.tp_flash(eos, t, p, z)", dict(ns))}
            failure = check_statement(theirs, dict(ns)) if theirs else None
            if failure:
                print(f"  thermopack {name} {t:g} K, {p / 1e6:g} MPa fails: {failure}")
                theirs = None
            if theirs:
                entries["thermopack"] = (theirs, dict(ns))
            times = time_side_by_side(entries, repeat, min_time)
            ratio = times["ozra"] / times["tp_flash"]
            if name == "ph_flash":
                ratios.append(ratio)
            peer_time = f"{times['thermopack']:>15.1f}{times['thermopack'] / times['ozra']:>7.2f}x" if theirs else \
                f"{'-':>15}{'-':>8}"
            print(f"{name + f' {t:g} K, {p / 1e6:g} MPa':<30}{times['ozra']:>9.1f}{ratio:>10.2f}x{peer_time}")
    print(f"  ph_flash / tp_flash, median over the states: {np.median(ratios):.2f}")


def round_trip_grid(repeat, min_time):
    """ph_flash against tp_flash at every state of the round-trip grids (tests/test_caloric_flash.py): one,
    two and three phases of methane + n-hexane, the condensate and water + n-hexane + methane (CPA)."""
    from test_caloric_flash import SYSTEMS

    print("\n== ph_flash / tp_flash over the round-trip grids (one, two and three phases), no temperature guess")
    header = f"{'system, state':<50}{'phases':>7}{'tp_flash µs':>13}{'ph_flash µs':>13}{'ratio':>8}"
    print(header)
    print("-" * len(header))
    everything = []
    for name in sorted(SYSTEMS):
        make, z, points = SYSTEMS[name]
        eos, z = make(), np.array(z)
        ratios = []
        for t, p in points:
            eq = State.tp_flash(eos, t, p, z)
            ns = dict(State=State, eos=eos, z=z, t=t, p=p, h=eq.enthalpy())
            times = time_side_by_side({"tp": ("State.tp_flash(eos, t, p, z)", dict(ns)),
                                       "ph": ("State.ph_flash(eos, p, h, z)", dict(ns))}, repeat, min_time)
            ratio = times["ph"] / times["tp"]
            ratios.append(ratio)
            print(f"{f'{name}, {t:g} K, {p / 1e6:g} MPa':<50}{len(eq.phases):>7}{times['tp']:>13.1f}"
                  f"{times['ph']:>13.1f}{ratio:>7.2f}x")
        everything += ratios
        print(f"  median over the grid of {name}: {np.median(ratios):.2f}")
    print(f"  median over every grid: {np.median(everything):.2f}")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="3 repeats of ~20 ms each instead of 7 of ~200 ms")
    args = parser.parse_args(argv)
    repeat, min_time = (3, 0.02) if args.quick else (7, 0.2)
    from importlib.metadata import version

    warnings.simplefilter("ignore")  # the bundled Cp's range warnings at low temperatures
    print(f"Python {platform.python_version()} on {platform.machine()}, thermopack {version('thermopack')}; "
          f"median of {repeat} repeats, libraries interleaved")
    for system in cpa_systems() + cubic_systems():
        run(*system, repeat, min_time)
    round_trip_grid(repeat, min_time)


if __name__ == "__main__":
    main()
