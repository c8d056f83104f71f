#!/usr/bin/env python3
"""When does a Dask cluster pay? One `density_array` call next to the same grid split over the worker
processes of a local Dask cluster, over grid sizes; and a grid of `State.tp_flash`.

Run by hand (this is not a test):

    python benchmarks/bench_dask.py                      # 10^4 ... 10^7 points, 2 workers
    python benchmarks/bench_dask.py --sizes 4 5 --quick  # 10^4 and 10^5 points, fewer repeats
    python benchmarks/bench_dask.py --workers 4

Needs dask[distributed] (the `examples` extra). The system is a natural gas of six components with PR78
and the bundled parameters; the grid is square in T (150 to 350 K) and P (1 to 100 bar), flattened.

Rows of the density table, each the median of the repeats, in seconds:

    one call         eos.density_array(t, p, x) on the whole grid, in this process
    workers, sent    the grid cut in one part per worker, each part's arrays sent to its worker
                     (`client.scatter`), its densities computed there (`density_array`) and sent
                     back, then joined here
    workers, made    as `sent`, but each worker makes its part of the grid itself from the grid's size
                     (only two integers go out; the densities come back)

The cluster is started once (its start-up time is printed) and the equation of state is sent to every
worker once before the timings; every part is pinned to its own worker. The flash table times a Python
loop of `State.tp_flash` over a grid of methane + n-hexane against the same grid cut in one part per
worker, each worker running the loop on its part and sending back either its `PhaseEquilibrium`
objects ("objects": Dask sends each on its own, with its equation of state, which is rebuilt from its
parameters on arrival) or one table of plain arrays, the `to_dict()` rows of its flashes joined with
the point number of each row ("table").

Every split result is checked to equal the serial one bit for bit. The load average is printed before
and after: two workers cannot beat one call unless two cores are free, so run it on an otherwise idle
machine.
"""

from __future__ import annotations

import argparse
import logging
import os
import statistics
import sys
import time
from pathlib import Path

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from flash_peers import ozra_cubic  # noqa: E402
from ozra.state import State  # noqa: E402

GAS = ("methane", "ethane", "propane", "n-butane", "nitrogen", "carbon dioxide")
GAS_Z = np.array([0.80, 0.08, 0.04, 0.02, 0.03, 0.03])
BINARY = ("methane", "n-hexane")
BINARY_Z = np.array([0.5, 0.5])


def grid_part(n, start, stop):
    """Temperatures and pressures of the points start..stop of a square grid of about n points (T major)."""
    side = max(1, round(n ** 0.5))
    k = np.arange(start, stop)
    t = np.linspace(150.0, 350.0, side)[k // side]
    p = np.geomspace(1e5, 1e7, side)[k % side]
    return t, p


def flash_grid(n):
    """Temperatures and pressures of a square grid of about n flashes (T major)."""
    side = max(1, round(n ** 0.5))
    t, p = np.meshgrid(np.linspace(250.0, 400.0, side), np.geomspace(1e5, 2e7, side), indexing="ij")
    return t.ravel(), p.ravel()


def grid_size(n):
    return max(1, round(n ** 0.5)) ** 2


def densities(eos, t, p, x):
    import warnings

    with warnings.catch_warnings():  # points where no density is found come back as NaN
        warnings.simplefilter("ignore", RuntimeWarning)
        return eos.density_array(t, p, x)


def densities_made_here(eos, n, start, stop, x):
    return densities(eos, *grid_part(n, start, stop), x)


def flashes(eos, temperatures, pressures, z):
    return [State.tp_flash(eos, t, p, z) for t, p in zip(temperatures, pressures)]


def flash_table(eos, temperatures, pressures, z, first=0):
    """One table of the flashes' phases (their `to_dict()` rows joined), with the point number of each row."""
    table = {"point": []}
    for k, (t, p) in enumerate(zip(temperatures, pressures), start=first):
        rows = State.tp_flash(eos, t, p, z).to_dict()
        table["point"] += [k] * len(rows["temperature"])
        for key, column in rows.items():
            table.setdefault(key, []).extend(column)
    return {key: np.array(column) for key, column in table.items()}


def bounds(total, parts):
    edges = np.linspace(0, total, parts + 1).round().astype(int)
    return list(zip(edges[:-1], edges[1:]))


def median_time(run, repeat):
    times, result = [], None
    for _ in range(repeat):
        start = time.perf_counter()
        result = run()
        times.append(time.perf_counter() - start)
    return statistics.median(times), result


def same_bits(a, b):
    return a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()


def density_rows(client, workers, sizes, repeat):
    eos = ozra_cubic(GAS)
    shared = client.scatter(eos, broadcast=True)
    rows = []
    for exponent in sizes:
        n = grid_size(10 ** exponent)
        t, p = grid_part(n, 0, n)
        times = max(1, repeat if exponent < 7 else min(repeat, 3))
        serial_seconds, serial = median_time(lambda: densities(eos, t, p, GAS_Z), times)
        parts = bounds(n, len(workers))

        def sent():
            futures = []
            for (a, b), w in zip(parts, workers):
                part_t, part_p = client.scatter([t[a:b], p[a:b]], workers=[w], hash=False)
                futures.append(client.submit(densities, shared, part_t, part_p, GAS_Z, workers=[w], pure=False))
            return np.concatenate(client.gather(futures))

        def made():
            futures = [client.submit(densities_made_here, shared, n, a, b, GAS_Z, workers=[w], pure=False)
                       for (a, b), w in zip(parts, workers)]
            return np.concatenate(client.gather(futures))

        sent()  # every worker has run the code once
        sent_seconds, from_sent = median_time(sent, times)
        made_seconds, from_made = median_time(made, times)
        assert same_bits(from_sent, serial) and same_bits(from_made, serial), "the split grid differs"
        rows.append((n, serial_seconds, sent_seconds, made_seconds, int(np.isnan(serial).sum())))
    return rows


def flash_rows(client, workers, sizes, repeat):
    eos = ozra_cubic(BINARY)
    shared = client.scatter(eos, broadcast=True)
    rows = []
    for n in sizes:
        t, p = flash_grid(n)
        serial_seconds, serial = median_time(lambda: flashes(eos, t, p, BINARY_Z), repeat)
        parts = bounds(len(t), len(workers))

        def objects():
            futures = [client.submit(flashes, shared, t[a:b], p[a:b], BINARY_Z, workers=[w], pure=False)
                       for (a, b), w in zip(parts, workers)]
            return [r for part in client.gather(futures) for r in part]

        def table():
            futures = [client.submit(flash_table, shared, t[a:b], p[a:b], BINARY_Z, a, workers=[w], pure=False)
                       for (a, b), w in zip(parts, workers)]
            tables = client.gather(futures)
            return {key: np.concatenate([t[key] for t in tables]) for key in tables[0]}

        objects()
        objects_seconds, from_objects = median_time(objects, repeat)
        table_seconds, from_table = median_time(table, repeat)
        expected = flash_table(eos, t, p, BINARY_Z)
        assert [r.to_dict() for r in from_objects] == [r.to_dict() for r in serial], "the split flashes differ"
        assert all(same_bits(from_table[key], expected[key]) for key in expected), "the split table differs"
        rows.append((len(t), serial_seconds, objects_seconds, table_seconds,
                     sum(len(r.phases) == 2 for r in serial)))
    return rows


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[4, 5, 6, 7],
                        help="powers of ten of the density grid sizes (default 4 5 6 7)")
    parser.add_argument("--flash-sizes", type=int, nargs="+", default=[1000, 10000, 100000],
                        help="points of the flash grids (default 1000 10000 100000)")
    parser.add_argument("--workers", type=int, default=2, help="worker processes (default 2)")
    parser.add_argument("--repeat", type=int, default=5, help="repeats per timing (default 5; 3 at 10^7)")
    parser.add_argument("--quick", action="store_true", help="2 repeats")
    args = parser.parse_args(argv)
    repeat = 2 if args.quick else args.repeat

    from dask.distributed import Client, LocalCluster

    start = time.perf_counter()
    cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True, dashboard_address=None,
                           silence_logs=logging.ERROR)
    client = Client(cluster)
    client.wait_for_workers(args.workers)
    startup = time.perf_counter() - start
    try:
        workers = sorted(client.scheduler_info()["workers"])
        print(f"{args.workers} Dask worker processes (1 thread each), started in {startup:.2f} s; "
              f"{os.cpu_count()} CPUs; Python {sys.version.split()[0]}")
        print("load average at the start: {:.1f} {:.1f} {:.1f}".format(*os.getloadavg()))
        print(f"\nDensity grid of {', '.join(GAS)} (PR78), stable root; median of {repeat} repeats [s]")
        print(f"{'points':>10} {'one call':>10} {'workers, sent':>14} {'workers, made':>14} {'speed-up':>9} {'NaN':>5}")
        for n, serial, sent, made, nan in density_rows(client, workers, args.sizes, repeat):
            print(f"{n:>10} {serial:>10.4f} {sent:>14.4f} {made:>14.4f} {serial / min(sent, made):>8.2f}x {nan:>5}")
        print(f"\nGrid of State.tp_flash, {' + '.join(BINARY)} (0.5, 0.5), PR78; median of {repeat} repeats [s]")
        print(f"{'points':>10} {'loop':>10} {'workers, objects':>17} {'workers, table':>15} {'speed-up':>9} {'2 phases':>9}")
        for n, serial, objects, table, two in flash_rows(client, workers, args.flash_sizes, repeat):
            print(f"{n:>10} {serial:>10.4f} {objects:>17.4f} {table:>15.4f} {serial / min(objects, table):>8.2f}x"
                  f" {two:>9}")
        print("\nload average at the end: {:.1f} {:.1f} {:.1f}".format(*os.getloadavg()))
    finally:
        client.close()
        cluster.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
