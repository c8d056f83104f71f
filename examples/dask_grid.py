"""A (T, P) grid of stable states of a natural gas on a Dask cluster: density, phase and ln phi.

    python examples/dask_grid.py                                   # a local cluster of 2 workers
    python examples/dask_grid.py --workers 4 --temperatures 80 --pressures 80
    python examples/dask_grid.py --scheduler tcp://10.0.0.5:8786   # an existing cluster

Each task solves one isotherm: the stable state at every pressure (`State.tpx`), and the vapour-like
and liquid-like density roots, which tell whether the stable state is the only root, or the vapour or
the liquid of two. The equation of state goes to every worker once: it pickles as the records and
options of its parameters. The script checks that the grid from the cluster equals the same grid
computed serially here, bit for bit, and draws the density map into a PNG file.

Needs the `examples` extra: pip install 'ozra[examples]' (dask[distributed] and matplotlib).
"""

import argparse
import logging
import sys
import time

import numpy as np

import ozra_data
from ozra.cubic import CubicParameters
from ozra.eos import EquationOfState
from ozra.state import State

COMPONENTS = ["methane", "ethane", "propane", "n-butane", "nitrogen", "carbon dioxide"]
COMPOSITION = np.array([0.80, 0.08, 0.04, 0.02, 0.03, 0.03])

# Phase codes of the grid
NO_STATE, ONE_ROOT, VAPOUR, LIQUID = -1, 0, 1, 2
PHASE_NAMES = {NO_STATE: "no state", ONE_ROOT: "one root", VAPOUR: "vapour", LIQUID: "liquid"}


def natural_gas():
    parameters = CubicParameters.from_json(
        COMPONENTS, ozra_data.path("cubic", "pure"), ozra_data.path("cubic", "binary"), cubic_model="pr78"
    )
    return EquationOfState.cubic(parameters)


def root_density(eos, t, p, x, start):
    try:
        return State.tpx(eos, t, p, x, phase=start).density
    except RuntimeError:
        return None


def isotherm(eos, t, pressures, x):
    """Density [mol/m3], phase code and ln phi of the stable state at every pressure of one isotherm."""
    density = np.full(len(pressures), np.nan)
    phase = np.full(len(pressures), NO_STATE, dtype=np.int8)
    lnphi = np.full((len(pressures), len(x)), np.nan)
    for j, p in enumerate(pressures):
        try:
            stable = State.tpx(eos, t, p, x)
        except RuntimeError:
            continue
        density[j], lnphi[j] = stable.density, stable.lnphi()
        vapour, liquid = root_density(eos, t, p, x, "vapor"), root_density(eos, t, p, x, "liquid")
        # Both starts may converge on one root, to within the solver's tolerance.
        if vapour is None or liquid is None or abs(vapour - liquid) <= 1e-6 * max(vapour, liquid):
            phase[j] = ONE_ROOT
        else:
            phase[j] = LIQUID if abs(stable.density - liquid) < abs(stable.density - vapour) else VAPOUR
    return density, phase, lnphi


def stack(rows):
    """Rows of (density, phase, lnphi), one per temperature, as three arrays indexed [T, P, ...]."""
    return tuple(np.stack(parts) for parts in zip(*rows))


def serial_grid(eos, temperatures, pressures, x):
    return stack([isotherm(eos, t, pressures, x) for t in temperatures])


def distributed_grid(client, eos, temperatures, pressures, x):
    shared_eos = client.scatter(eos, broadcast=True)
    futures = client.map(isotherm, [shared_eos] * len(temperatures), temperatures, pressures=pressures, x=x)
    return stack(client.gather(futures))


def identical(a, b):
    return a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()


def plot(path, temperatures, pressures, density, phase):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.colors import LogNorm

    fig, ax = plt.subplots(figsize=(7, 5), layout="constrained")
    mesh = ax.pcolormesh(temperatures, pressures / 1e5, density.T, norm=LogNorm(), shading="nearest", cmap="viridis")
    fig.colorbar(mesh, ax=ax, label="molar density of the stable state [mol/m³]")
    two_roots = (phase == VAPOUR) | (phase == LIQUID)
    if two_roots.any() and not two_roots.all():
        ax.contour(temperatures, pressures / 1e5, two_roots.T.astype(float), levels=[0.5], colors="white",
                   linewidths=1.0, linestyles="dashed")
    ax.set(xlabel="T [K]", ylabel="P [bar]", yscale="log",
           title="Natural gas (pr78): density of the stable root\n(dashed: edge of the region with two roots)")
    fig.savefig(path, dpi=120)
    plt.close(fig)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--scheduler", help="address of an existing Dask scheduler; default: start a local cluster")
    parser.add_argument("--workers", type=int, default=2, help="workers of the local cluster (default 2)")
    parser.add_argument("--temperatures", type=int, default=40, help="grid points in T, 150 to 350 K (default 40)")
    parser.add_argument("--pressures", type=int, default=40, help="grid points in P, 1 to 100 bar (default 40)")
    parser.add_argument("--output", default="dask_grid.png", help="PNG file of the density map")
    args = parser.parse_args(argv)

    from dask.distributed import Client, LocalCluster

    eos = natural_gas()
    temperatures = np.linspace(150.0, 350.0, args.temperatures)
    pressures = np.geomspace(1e5, 1e7, args.pressures)

    if args.scheduler:
        client, cluster = Client(args.scheduler), None
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True, dashboard_address=None,
                               silence_logs=logging.ERROR)
        client = Client(cluster)
    try:
        workers = len(client.scheduler_info()["workers"])
        start = time.perf_counter()
        grid = distributed_grid(client, eos, temperatures, pressures, COMPOSITION)
        distributed_seconds = time.perf_counter() - start
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    start = time.perf_counter()
    serial = serial_grid(eos, temperatures, pressures, COMPOSITION)
    serial_seconds = time.perf_counter() - start

    density, phase, lnphi = grid
    print(f"{len(temperatures)} x {len(pressures)} grid of stable states of {', '.join(COMPONENTS)}")
    print(f"  on {workers} Dask workers: {distributed_seconds:.2f} s; serially: {serial_seconds:.2f} s")
    counts = {name: int(np.sum(phase == code)) for code, name in PHASE_NAMES.items()}
    print("  phases: " + ", ".join(f"{name} {count}" for name, count in counts.items()))
    print(f"  density from {np.nanmin(density):.1f} to {np.nanmax(density):.1f} mol/m³;"
          f" ln phi of methane from {np.nanmin(lnphi[..., 0]):.4f} to {np.nanmax(lnphi[..., 0]):.4f}")
    if not all(identical(a, b) for a, b in zip(grid, serial)):
        print("the grid from the cluster differs from the serial grid")
        return 1
    print("the grid from the cluster equals the serial grid bit for bit")
    plot(args.output, temperatures, pressures, density, phase)
    print(f"density map written to {args.output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
