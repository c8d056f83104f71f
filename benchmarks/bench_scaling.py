#!/usr/bin/env python3
"""Cost per call from one component to a hundred, and of a million points at once.

Run by hand (this is not a test):

    python benchmarks/bench_scaling.py            # full run
    python benchmarks/bench_scaling.py --quick    # fewer repeats, shorter timing loops
    python benchmarks/bench_scaling.py --no-callgrind

1. Scaling table, n = 1, 2, 5, 10, 20, 50, 100 synthetic components (PR78, Soave alpha, kij = 0.02
   between the first component and every second one, equal mole fractions), at T = 250 K:
   ozra `State.tpx` stable, vapor and liquid at P = 2 MPa next to thermopack's equivalents
   (`thermo(..., MINGIBBSPH, v=True)`, which also computes ln phi, and `specific_volume` with the
   vapor or liquid flag), and `EquationOfState.pressure` at rho = 5000 mol/m3 next to teqp's
   (rho R T (1 + Ar01)). Medians of interleaved repeats, in µs per call.
2. Instructions per call of the C++ core for the same operations (the `instruction_counts`
   program of benchmarks/native, built here with CMake and run under callgrind), where valgrind is
   installed: the stable figure beside the noisy times.
3. Batch: the pressure at 10^6 points (T and rho drawn at random with one composition, a grid of
   1000 temperatures times 1000 densities, and the random points each with its own composition),
   n = 1 and n = 5: a Python loop of `pressure` calls, one `pressure_array` call, and a
   NumPy-vectorised pure-Python cubic with the same parameters; the array results are checked bit for
   bit against the loop.
"""

from __future__ import annotations

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import timeit
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parent.parent
SIZES = (1, 2, 5, 10, 20, 50, 100)
T, P, RHO = 250.0, 2e6, 5000.0
R = 8.31446261815324


def components(n):
    """Tc [K], Pc [Pa], acentric factor and molar weight of the synthetic family (the native counter's)."""
    f = np.linspace(0.0, 1.0, n) if n > 1 else np.zeros(1)
    return 190.0 + 400.0 * f, 4.6e6 - 2.4e6 * f, 0.011 + 0.5 * f, 16.0 + 200.0 * f


def kij_pairs(n):
    return [(0, j) for j in range(1, n, 2)]


def ozra_eos(n):
    from ozra.cubic import CubicBinaryRecord, CubicParameters, CubicPureRecord
    from ozra.eos import EquationOfState

    tc, pc, w, mw = components(n)
    pure = [CubicPureRecord.new(name=f"c{i}", molar_weight=mw[i], tc=tc[i], pc=pc[i], w=w[i]) for i in range(n)]
    binary = [CubicBinaryRecord.new(id1=f"c{i}", id2=f"c{j}", kij={"a": 0.02, "b": 0.0}) for i, j in kij_pairs(n)]
    return EquationOfState.cubic(CubicParameters.from_records(pure, binary, cubic_model="pr78"))


def thermopack_model(n):
    import thermopack.cubic

    tc, pc, w, mw = components(n)
    ids = ",".join(["PSEUDO"] * n)
    tp = thermopack.cubic.cubic(ids, "PR", alpha="PR78")
    tp.init_pseudo(ids, list(tc), list(pc), list(w), list(mw), alpha="PR78")
    for i, j in kij_pairs(n):
        tp.set_kij(i + 1, j + 1, 0.02)
    return tp


def teqp_model(n):
    import teqp

    tc, pc, w, _ = components(n)
    k = np.zeros((n, n))
    for i, j in kij_pairs(n):
        k[i, j] = k[j, i] = 0.02

    def m78(wi):
        if wi <= 0.491:
            return 0.37464 + 1.54226 * wi - 0.26992 * wi * wi
        return 0.379642 + 1.48503 * wi - 0.164423 * wi * wi + 0.016666 * wi ** 3

    return teqp.make_model({"kind": "cubic", "model": {
        "type": "PR", "Tcrit / K": list(tc), "pcrit / Pa": list(pc), "acentric": list(w), "kmat": k.tolist(),
        "alpha": [{"type": "Mathias-Copeman", "c": [m78(wi), 0.0, 0.0]} for wi in w]}})


def calibrate(timer, min_time):
    number = 1
    while True:
        for step in (1, 2, 5):
            if timer.timeit(number * step) >= min_time:
                return number * step
        number *= 10


def side_by_side(entries, repeat, min_time):
    """{name: (stmt, namespace)} -> {name: median µs per call}, repeats interleaved."""
    timers = {k: timeit.Timer(s, globals=ns) for k, (s, ns) in entries.items()}
    numbers = {k: calibrate(t, min_time) for k, t in timers.items()}
    samples = {k: [] for k in timers}
    for _ in range(repeat):
        for k, t in timers.items():
            samples[k].append(t.timeit(numbers[k]) / numbers[k])
    return {k: statistics.median(v) * 1e6 for k, v in samples.items()}


def instruction_counts(calls=20):
    """{(case, n): instructions per call} from the native counter under callgrind, or None."""
    cmake, valgrind = shutil.which("cmake"), shutil.which("valgrind")
    if not cmake or not valgrind or not Path("/usr/include/valgrind/callgrind.h").is_file():
        return None, "valgrind (with its headers) or cmake not found"
    build = Path(tempfile.mkdtemp(prefix="ozra-counts-"))
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    try:
        subprocess.run([cmake, "-S", str(ROOT / "benchmarks" / "native"), "-B", str(build / "b"),
                        "-DCMAKE_BUILD_TYPE=Release"], check=True, capture_output=True, env=env)
        subprocess.run([cmake, "--build", str(build / "b"), "--target", "instruction_counts", "-j", "2"], check=True,
                       capture_output=True, env=env)
        out = build / "out"
        out.mkdir()
        subprocess.run([valgrind, "--tool=callgrind", "--collect-atstart=no", f"--callgrind-out-file={out}/cg.%p",
                        str(build / "b" / "instruction_counts"), str(calls)], check=True, capture_output=True, env=env)
        counts = {}
        for dump in out.iterdir():
            text = dump.read_text(errors="replace")
            trigger = re.search(r"^desc: Trigger: Client Request: (\w+) n=(\d+) calls=(\d+)", text, re.M)
            total = re.search(r"^totals: (\d+)", text, re.M)
            if trigger and total:
                counts[(trigger[1], int(trigger[2]))] = int(total[1]) / int(trigger[3])
        return counts, None
    except subprocess.CalledProcessError as error:
        return None, f"the native counter failed: {error}"
    finally:
        shutil.rmtree(build, ignore_errors=True)


def fmt(v):
    if v is None:
        return "n/a"
    return f"{v:.3f}" if v < 10 else f"{v:.2f}" if v < 100 else f"{v:.1f}"


def scaling(repeat, min_time, counts):
    from ozra.state import State

    print(f"\n== scaling: PR78, T = {T:g} K, P = {P:g} Pa (solves), rho = {RHO:g} mol/m3 (pressure); µs per call")
    header = (f"{'n':>4} | {'stable':>8} {'tp':>8} {'tp/oz':>6} | {'vapor':>8} {'tp':>8} {'tp/oz':>6} | "
              f"{'liquid':>8} {'tp':>8} {'tp/oz':>6} | {'pressure':>8} {'teqp':>8} {'tq/oz':>6}")
    if counts:
        header += f" | {'instr/call: stable':>18} {'vapor':>8} {'liquid':>8} {'pressure':>8}"
    print(header)
    print("-" * len(header))
    for n in SIZES:
        eos = ozra_eos(n)
        x = np.full(n, 1.0 / n)
        ns = {"State": State, "eos": eos, "x": x, "t": T, "p": P, "d": RHO}
        entries = {
            "stable": ("State.tpx(eos, t, p, x)", ns),
            "vapor": ("State.tpx(eos, t, p, x, 'vapor')", ns),
            "liquid": ("State.tpx(eos, t, p, x, 'liquid')", ns),
            "pressure": ("eos.pressure(t, d, x)", ns),
        }
        try:
            tp = thermopack_model(n)
            tns = {"tp": tp, "x": x, "t": T, "p": P, "MG": tp.MINGIBBSPH, "VAP": tp.VAPPH, "LIQ": tp.LIQPH}
            entries.update({
                "tp stable": ("tp.thermo(t, p, x, MG, ophase=True, v=True)", tns),
                "tp vapor": ("tp.specific_volume(t, p, x, VAP)", tns),
                "tp liquid": ("tp.specific_volume(t, p, x, LIQ)", tns),
            })
        except Exception as error:  # noqa: BLE001 - reported in the table
            print(f"     thermopack: {type(error).__name__}: {error}")
        try:
            model = teqp_model(n)
            entries["teqp pressure"] = ("d * R * t * (1.0 + model.get_Ar01(t, d, x))",
                                        {"model": model, "R": R, "t": T, "d": RHO, "x": x})
        except Exception as error:  # noqa: BLE001
            print(f"     teqp: {type(error).__name__}: {error}")
        times = side_by_side(entries, repeat, min_time)

        def cell(case, peer):
            ours, theirs = times.get(case), times.get(peer)
            ratio = f"{theirs / ours:.1f}x" if ours and theirs else "-"
            return f"{fmt(ours):>8} {fmt(theirs):>8} {ratio:>6}"

        line = (f"{n:>4} | {cell('stable', 'tp stable')} | {cell('vapor', 'tp vapor')} | "
                f"{cell('liquid', 'tp liquid')} | {cell('pressure', 'teqp pressure')}")
        if counts:
            line += " | " + " ".join(f"{counts.get((c, n), float('nan')):>{w}.0f}"
                                     for c, w in (("stable", 18), ("vapor", 8), ("liquid", 8), ("pressure", 8)))
        print(line)


def numpy_pressure(t, d, x, tc, pc, w, kmat):
    """PR78 pressure of the synthetic family, vectorised over the points with NumPy."""
    omega_a, r_omega_b = 0.4572355289213822, 0.6468325483129673
    a = (R * tc) ** 2 * omega_a / pc
    b = r_omega_b * tc / pc
    m = np.where(w < 0.491, 0.37464 + 1.54226 * w - 0.26992 * w * w,
                 0.379642 + 1.48503 * w - 0.164423 * w * w + 0.016666 * w ** 3)
    s = np.sqrt(a) * (1.0 + m * (1.0 - np.sqrt(t[:, None] / tc)))  # sqrt(a_i alpha_i) per point
    y = s * x  # x: one composition (n,) or one per point (points, n)
    am = np.einsum("pi,ij,pj->p", y, 1.0 - kmat, y) if len(b) > 1 else y[:, 0] * y[:, 0]
    bm = x @ b
    v = 1.0 / d
    d1, d2 = 1.0 - np.sqrt(2.0), 1.0 + np.sqrt(2.0)
    return R * t / (v - bm) - am / ((v + d1 * bm) * (v + d2 * bm))


def batch(repeat, points=1_000_000):
    print(f"\n== batch: pressure at {points:.0e} points; seconds per batch. 'random': T from 200 to 400 K and rho\n"
          "   from 10 to 10^4 mol/m3 drawn at random, one composition; 'grid': 1000 temperatures times 1000\n"
          "   densities (broadcast), one composition, where the array call keeps the temperature's mixture\n"
          "   parameters along a row; 'x/point': the random points, each with its own random composition\n"
          "   (x of shape (points, n))")
    header = (f"{'n':>4} {'points':>7} | {'ozra loop':>10} {'ozra array':>11} {'numpy':>8} | {'loop/array':>10} "
              f"{'numpy/array':>11} | {'array == loop':>13} {'numpy max rel':>13}")
    print(header)
    print("-" * len(header))
    rng = np.random.default_rng(0)
    side = int(round(points ** 0.5))
    random_t, random_d = rng.uniform(200.0, 400.0, points), rng.uniform(10.0, 1e4, points)
    layouts = {
        "random": (random_t, random_d, False),
        "grid": (np.linspace(200.0, 400.0, side)[:, None], np.geomspace(10.0, 1e4, side)[None, :], False),
        "x/point": (random_t, random_d, True),
    }
    for n in (1, 5):
        eos = ozra_eos(n)
        fractions = rng.uniform(0.1, 1.0, (points, n))
        per_point = fractions / fractions.sum(axis=1, keepdims=True)
        tc, pc, w, _ = components(n)
        kmat = np.zeros((n, n))
        for i, j in kij_pairs(n):
            kmat[i, j] = kmat[j, i] = 0.02
        pressure = eos.pressure
        for layout, (t, d, x_per_point) in layouts.items():
            tb, db = np.broadcast_arrays(t, d)
            tl, dl = tb.ravel().tolist(), db.ravel().tolist()
            x = per_point if x_per_point else np.full(n, 1.0 / n)
            xl = list(x) if x_per_point else [x] * len(tl)

            def loop():
                return [pressure(a, b, c) for a, b, c in zip(tl, dl, xl)]

            runs = {"loop": loop, "array": lambda: eos.pressure_array(t, d, x),
                    "numpy": lambda: numpy_pressure(tb.ravel(), db.ravel(), x, tc, pc, w, kmat)}
            samples = {k: [] for k in runs}
            results = {}
            for _ in range(repeat):
                for k, f in runs.items():
                    start = time.perf_counter()
                    results[k] = f()
                    samples[k].append(time.perf_counter() - start)
            s = {k: statistics.median(v) for k, v in samples.items()}
            array = results["array"].ravel()
            same = np.array_equal(np.array(results["loop"]), array)
            rel = np.max(np.abs(results["numpy"] - array) / np.abs(array))
            print(f"{n:>4} {layout:>7} | {s['loop']:>10.3f} {s['array']:>11.3f} {s['numpy']:>8.3f} | "
                  f"{s['loop'] / s['array']:>9.1f}x {s['numpy'] / s['array']:>10.1f}x | {str(same):>13} {rel:>13.1e}")


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--quick", action="store_true", help="3 repeats of ~20 ms instead of 7 of ~100 ms")
    ap.add_argument("--no-callgrind", action="store_true", help="skip the instruction counts")
    args = ap.parse_args(argv)
    repeat, min_time = (3, 0.02) if args.quick else (7, 0.1)
    import ozra  # noqa: F401 - fails early with a plain message when not installed

    abs_us = side_by_side({"abs": ("abs(-1.0)", {})}, repeat, min_time)["abs"]
    print(f"reference: builtin abs(-1.0) {abs_us * 1e3:.1f} ns per call")
    counts, why = (None, "skipped") if args.no_callgrind else instruction_counts()
    if counts is None:
        print(f"instruction counts: {why}")
    scaling(repeat, min_time, counts)
    from ozra.state import State  # noqa: F401

    eos, x = ozra_eos(1), np.array([1.0])
    p1 = side_by_side({"p": ("eos.pressure(t, d, x)", {"eos": eos, "x": x, "t": T, "d": RHO}),
                       "abs": ("abs(-1.0)", {})}, repeat, min_time)
    print(f"\npressure at n = 1: {p1['p'] * 1e3:.1f} ns = {p1['p'] / p1['abs']:.2f}x abs(-1.0) "
          f"({p1['abs'] * 1e3:.1f} ns), interleaved")
    batch(3 if args.quick else 5)
    return 0


if __name__ == "__main__":
    sys.exit(main())
