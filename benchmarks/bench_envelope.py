#!/usr/bin/env python3
"""Phase envelopes and critical points of ozra next to thermopack's, on identical parameters.

Run by hand (this is not a test):

    python benchmarks/bench_envelope.py            # median of 7 repeats
    python benchmarks/bench_envelope.py --quick    # 3 short repeats, noisy

Systems with PR78 and the bundled parameters (tests/flash_peers.py builds them in both libraries). For
each, interleaved repeat by repeat, the script times

    envelope        State.phase_envelope(eos, z)           thermopack get_envelope_twophase(1e5, z,
                                                            maximum_pressure=1e9, step_size_factor=0.5)
    critical point  State.critical_point(eos, z)           thermopack critical(z)
    tp_flash        State.tp_flash(eos, T, P, z)           thermopack two_phase_tpflash(T, P, z)

and prints the median time per call in microseconds, the points of each envelope, and the cost of an
envelope point and of a critical point in tp_flash calls of the same library on the same mixture (at a
two-phase point of the envelope's interior).
"""

from __future__ import annotations

import argparse
import os
import sys
from pathlib import Path

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from bench_peers import time_side_by_side  # noqa: E402
from flash_peers import BINARY, CONDENSATE, CONDENSATE_Z, ozra_cubic, thermopack_cubic  # noqa: E402
from ozra.state import State  # noqa: E402

# label, component names, feed, a two-phase point (T [K], P [Pa]) for the flash
SYSTEMS = [
    ("methane + n-hexane (0.5, 0.5)", tuple(BINARY), np.array([0.5, 0.5]), (400.0, 5e6)),
    ("CO2 + propane (0.3, 0.7)", ("carbon dioxide", "propane"), np.array([0.3, 0.7]), (320.0, 3e6)),
    ("gas condensate, 10 components", tuple(CONDENSATE), CONDENSATE_Z, (300.0, 5e6)),
]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="3 short repeats")
    parser.add_argument("--repeat", type=int, default=7)
    args = parser.parse_args()
    repeat, min_time = (3, 0.05) if args.quick else (args.repeat, 0.2)
    for label, names, z, (t, p) in SYSTEMS:
        eos, peer = ozra_cubic(names), thermopack_cubic(names)
        ns = dict(State=State, eos=eos, peer=peer, z=z, t=t, p=p)
        envelope = State.phase_envelope(eos, z)
        peer_t, _ = peer.get_envelope_twophase(1e5, z, maximum_pressure=1e9, step_size_factor=0.5)
        try:
            peer.critical(z)
            peer_critical = "peer.critical(z)"
        except Exception:  # noqa: BLE001 - thermopack raises a bare Exception where it fails
            peer_critical = None
        rows = {
            "envelope": {"ozra": ("State.phase_envelope(eos, z)", ns),
                         "thermopack": ("peer.get_envelope_twophase(1e5, z, maximum_pressure=1e9, "
                                        "step_size_factor=0.5)", ns)},
            "critical point": {"ozra": ("State.critical_point(eos, z)", ns)},
            "tp_flash": {"ozra": ("State.tp_flash(eos, t, p, z)", ns),
                         "thermopack": ("peer.two_phase_tpflash(t, p, z)", ns)},
        }
        if peer_critical:
            rows["critical point"]["thermopack"] = (peer_critical, ns)
        times = {name: time_side_by_side(entries, repeat, min_time) for name, entries in rows.items()}
        print(f"\n{label}: ozra {len(envelope.temperature)} points, thermopack {len(peer_t)} points")
        print(f"  {'':16s}{'ozra [µs]':>14s}{'thermopack [µs]':>18s}")
        for name, lib_times in times.items():
            theirs = lib_times.get("thermopack")
            print(f"  {name:16s}{lib_times['ozra']:14.1f}{theirs if theirs else float('nan'):18.1f}")
        flash = times["tp_flash"]
        for lib, points in (("ozra", len(envelope.temperature)), ("thermopack", len(peer_t))):
            per_point = times["envelope"][lib] / points / flash[lib]
            critical = times["critical point"].get(lib)
            critical_text = f"{critical / flash[lib]:.2f}" if critical else "(fails)"
            print(f"  {lib:10s} envelope point = {per_point:.2f} tp_flash, critical point = {critical_text} tp_flash")


if __name__ == "__main__":
    main()
