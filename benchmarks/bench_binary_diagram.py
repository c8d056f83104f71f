#!/usr/bin/env python3
"""Pxy and Txy diagrams of binaries: ozra's State.binary_diagram next to thermopack's, on identical parameters.

Run by hand (this is not a test):

    python benchmarks/bench_binary_diagram.py            # median of 7 repeats
    python benchmarks/bench_binary_diagram.py --quick    # 3 short repeats, noisy

PR78 with the bundled parameters (tests/flash_peers.py builds them in both libraries). For each diagram,
interleaved repeat by repeat, the script times State.binary_diagram(eos, temperature=T) (pressure=P) and
thermopack's get_binary_pxy(T) (get_binary_txy(P)) with its default settings, and prints the median time
per call in milliseconds and the points of ozra's diagram.
"""

from __future__ import annotations

import argparse
import os
import sys
from pathlib import Path

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from bench_peers import time_side_by_side  # noqa: E402
from flash_peers import ozra_cubic, thermopack_cubic  # noqa: E402
from ozra.state import State  # noqa: E402

# label, component names, what is given, its value
DIAGRAMS = [
    ("CO2 + propane, 280 K", ("carbon dioxide", "propane"), "temperature", 280.0),
    ("CO2 + propane, 330 K (critical end)", ("carbon dioxide", "propane"), "temperature", 330.0),
    ("CO2 + propane, 50 bar (critical end)", ("carbon dioxide", "propane"), "pressure", 50e5),
    ("ethane + n-heptane, 280 K", ("ethane", "n-heptane"), "temperature", 280.0),
    ("ethane + n-heptane, 40 bar (critical end)", ("ethane", "n-heptane"), "pressure", 40e5),
]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="3 short repeats")
    parser.add_argument("--repeat", type=int, default=7)
    args = parser.parse_args()
    repeat, min_time = (3, 0.05) if args.quick else (args.repeat, 0.2)
    print(f"{'':44s}{'ozra [ms]':>10s}{'points':>8s}{'thermopack [ms]':>17s}")
    for label, names, given, value in DIAGRAMS:
        eos, peer = ozra_cubic(names), thermopack_cubic(names)
        ns = dict(State=State, eos=eos, peer=peer, value=value)
        ours = f"State.binary_diagram(eos, {given}=value)"
        theirs = "peer.get_binary_pxy(value)" if given == "temperature" else "peer.get_binary_txy(value)"
        points = len(eval(ours, ns).liquid)  # noqa: S307 - our own fixed statement
        times = time_side_by_side({"ozra": (ours, ns), "thermopack": (theirs, ns)}, repeat, min_time)
        print(f"{label:44s}{times['ozra'] / 1e3:10.3f}{points:8d}{times['thermopack'] / 1e3:17.3f}")


if __name__ == "__main__":
    main()
