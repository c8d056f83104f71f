"""Number of phases over a (T, P) grid, from the isothermal flash `State.tp_flash`.

Two maps, each saved as a PNG:

- a gas condensate of ten components (PR78 with the bundled parameters and kij), with its phase
  envelope traced by `State.phase_envelope` (its critical point, cricondenbar and cricondentherm
  marked), and single bubble points (`State.bubble_point` at given temperatures) and dew points
  (`State.dew_point` at given temperatures and at given pressures) drawn over the map: the two-phase
  region is the envelope they enclose;
- water + n-hexane + methane (CPA, srk with the kg radial distribution function and the bundled
  parameters): an aqueous liquid apart from the hydrocarbons everywhere, and a vapour, an oil and
  the aqueous liquid together where the hydrocarbons themselves split.

Run from anywhere:

    python examples/phase_map.py [output directory] [--points N]

N is the number of temperatures and of pressures of each grid (default 60); the figures go to
phase_map_condensate.png and phase_map_water_hexane_methane.png in the output directory (default:
the current one).
"""

import argparse
from pathlib import Path

import matplotlib

matplotlib.use("Agg")  # the figures are only written to files
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from matplotlib.colors import BoundaryNorm, ListedColormap  # noqa: E402

import ozra_data  # noqa: E402
from ozra.cpa import CPAParameters  # noqa: E402
from ozra.cubic import CubicParameters  # noqa: E402
from ozra.eos import EquationOfState  # noqa: E402
from ozra.state import State  # noqa: E402

CONDENSATE = ["nitrogen", "carbon dioxide", "methane", "ethane", "propane", "n-butane", "n-pentane", "n-hexane",
              "n-heptane", "n-octane"]
CONDENSATE_Z = np.array([0.02, 0.03, 0.70, 0.08, 0.05, 0.03, 0.02, 0.02, 0.03, 0.02])
WATER_HEXANE_METHANE = ["water", "n-hexane", "methane"]
WATER_HEXANE_METHANE_Z = np.array([0.4, 0.3, 0.3])
COLOURS = ListedColormap(["#f7f7f7", "#9ecae1", "#3182bd"])
NORM = BoundaryNorm([0.5, 1.5, 2.5, 3.5], COLOURS.N)


def phase_counts(eos, z, temperatures, pressures):
    """Number of phases at every (T, P) of the grid, rows by pressure; 0 where the flash failed."""
    counts = np.zeros((len(pressures), len(temperatures)), dtype=int)
    for j, p in enumerate(pressures):
        for i, t in enumerate(temperatures):
            try:
                counts[j, i] = len(State.tp_flash(eos, t, p, z).phases)
            except RuntimeError:
                counts[j, i] = 0
    return counts


def saturation_line(function, eos, z, given, values):
    """(T, P) of the saturation points found at the given temperatures or pressures."""
    points = []
    for value in values:
        try:
            result = function(eos, z, **{given: value})
        except RuntimeError:
            continue  # beyond the envelope, where there is none
        state = result.phases[0]
        points.append((state.temperature, state.pressure))
    return np.array(points).reshape(-1, 2)


def draw(counts, temperatures, pressures, title, output, lines=()):
    fig, ax = plt.subplots(figsize=(7.0, 5.0))
    mesh = ax.pcolormesh(temperatures, pressures / 1e6, np.where(counts == 0, np.nan, counts), cmap=COLOURS, norm=NORM,
                         shading="nearest")
    bar = fig.colorbar(mesh, ax=ax, ticks=[1, 2, 3])
    bar.set_label("number of phases")
    for points, style, label in lines:
        if len(points):
            ax.plot(points[:, 0], points[:, 1] / 1e6, style, label=label, ms=3)
    ax.set_xlim(temperatures[0], temperatures[-1])
    ax.set_ylim(pressures[0] / 1e6, pressures[-1] / 1e6)
    ax.set_xlabel("temperature [K]")
    ax.set_ylabel("pressure [MPa]")
    ax.set_title(title)
    if lines:
        ax.legend(loc="upper left", fontsize=8)
    fig.tight_layout()
    fig.savefig(output, dpi=120)
    plt.close(fig)


def summary(label, counts, output):
    found = ", ".join(f"{k} phase{'s' if k > 1 else ''} at {np.count_nonzero(counts == k)} points"
                      for k in (1, 2, 3) if np.any(counts == k))
    failed = np.count_nonzero(counts == 0)
    print(f"{label}: {found}; {failed} failed; figure written to {output}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output", nargs="?", default=".", help="directory for the PNG files")
    parser.add_argument("--points", type=int, default=60, help="temperatures and pressures per grid")
    args = parser.parse_args()
    out = Path(args.output)
    out.mkdir(parents=True, exist_ok=True)

    condensate = EquationOfState.cubic(CubicParameters.from_json(
        CONDENSATE, ozra_data.path("cubic", "pure"), ozra_data.path("cubic", "binary"),
        cubic_model="pr78"))
    temperatures = np.linspace(150.0, 450.0, args.points)
    pressures = np.linspace(0.1e6, 25e6, args.points)
    counts = phase_counts(condensate, CONDENSATE_Z, temperatures, pressures)
    lines = [
        (saturation_line(State.bubble_point, condensate, CONDENSATE_Z, "t", np.linspace(150.0, 300.0, 31)), "o-",
         "bubble points (given T)"),
        (saturation_line(State.dew_point, condensate, CONDENSATE_Z, "t", np.linspace(250.0, 450.0, 41)), "s-",
         "dew points (given T)"),
        (saturation_line(State.dew_point, condensate, CONDENSATE_Z, "p", np.linspace(0.1e6, 25e6, 50)), "^",
         "dew points (given P)"),
    ]
    envelope = State.phase_envelope(condensate, CONDENSATE_Z)
    lines.insert(0, (np.column_stack([envelope.temperature, envelope.pressure]), "k-", "phase envelope"))
    for states, style, label in ((envelope.critical_points, "r*", "critical point"),
                                 ([envelope.cricondenbar], "kD", "cricondenbar"),
                                 ([envelope.cricondentherm], "kv", "cricondentherm")):
        lines.append((np.array([(s.temperature, s.pressure) for s in states]).reshape(-1, 2), style, label))
    output = out / "phase_map_condensate.png"
    draw(counts, temperatures, pressures, "gas condensate, 10 components, PR78", output, lines)
    summary("gas condensate", counts, output)
    critical = ", ".join(f"T = {c.temperature:.2f} K, P = {c.pressure / 1e6:.3f} MPa" for c in envelope.critical_points)
    print(f"gas condensate envelope: {len(envelope.temperature)} points; critical point {critical}; cricondenbar "
          f"{envelope.cricondenbar.pressure / 1e6:.3f} MPa at {envelope.cricondenbar.temperature:.2f} K; "
          f"cricondentherm {envelope.cricondentherm.temperature:.2f} K at {envelope.cricondentherm.pressure / 1e6:.3f} MPa")

    mixture = EquationOfState.cpa(CPAParameters.from_json(
        WATER_HEXANE_METHANE, ozra_data.path("cpa", "pure"), ozra_data.path("cpa", "binary"), cubic_model="srk",
        rdf_model="kg"))
    temperatures = np.linspace(280.0, 520.0, args.points)
    pressures = np.linspace(0.1e6, 20e6, args.points)
    counts = phase_counts(mixture, WATER_HEXANE_METHANE_Z, temperatures, pressures)
    output = out / "phase_map_water_hexane_methane.png"
    draw(counts, temperatures, pressures, "water + n-hexane + methane (0.4, 0.3, 0.3), CPA", output)
    summary("water + n-hexane + methane", counts, output)


if __name__ == "__main__":
    main()
