"""Pxy and Txy diagrams of two binaries from `State.binary_diagram` (PR78 with the bundled parameters and kij).

- carbon dioxide + propane: pressure against composition at 280 K, below both components' critical
  temperatures, where the diagram joins the pure components' vapour pressures, and at 330 K, above
  CO2's critical temperature, where it ends at the mixture critical point of critical temperature
  330 K; temperature against composition at 30 bar and at 50 bar (above propane's critical pressure).
- ethane + n-heptane: likewise at 280 K and 400 K, and at 20 bar and 40 bar, where the liquid
  composition turns back just before the critical point.

The liquid (bubble) lines are drawn solid, the vapour (dew) lines dashed, critical points as stars.

Run from anywhere:  python examples/binary_diagrams.py [output.png]     (default: binary_diagrams.png)
"""

import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")  # the figure is only written to a file
import matplotlib.pyplot as plt  # noqa: E402

from ozra.cubic import CubicParameters  # noqa: E402
from ozra.eos import EquationOfState  # noqa: E402
from ozra.state import State  # noqa: E402

PARAMETERS = Path(__file__).resolve().parent.parent / "parameters" / "cubic"
# (components, temperatures [K] of the Pxy diagrams, pressures [Pa] of the Txy diagrams)
SYSTEMS = [
    (["carbon dioxide", "propane"], [280.0, 330.0], [30e5, 50e5]),
    (["ethane", "n-heptane"], [280.0, 400.0], [20e5, 40e5]),
]
COLOURS = ["tab:blue", "tab:red"]


def bundled(names):
    return EquationOfState.cubic(CubicParameters.from_json(
        names, str(PARAMETERS / "pure.json"), str(PARAMETERS / "binary.json"), cubic_model="pr78"))


def describe(names, diagram, label):
    end = ("ends at the other pure component" if not diagram.critical_points else
           f"critical point at x = {diagram.critical_points[0].composition[0]:.6f}, "
           f"T = {diagram.critical_points[0].temperature:.2f} K, P = {diagram.critical_points[0].pressure / 1e5:.2f} bar")
    return f"{' + '.join(names)} at {label}: {len(diagram.liquid)} points, {end}"


def draw(ax, diagram, values, colour, label):
    ax.plot(diagram.liquid, values, color=colour, label=f"{label}: liquid")
    ax.plot(diagram.vapor, values, color=colour, ls="--", label=f"{label}: vapour")
    if diagram.critical_points:
        ax.plot(diagram.liquid[-1], values[-1], "*", color=colour, ms=12, label=f"{label}: critical point")


def main(output):
    fig, axes = plt.subplots(len(SYSTEMS), 2, figsize=(12.0, 9.0))
    for row, (names, temperatures, pressures) in zip(axes, SYSTEMS):
        eos = bundled(names)
        pxy, txy = row
        for t, colour in zip(temperatures, COLOURS):
            diagram = State.binary_diagram(eos, temperature=t)
            draw(pxy, diagram, diagram.pressure / 1e5, colour, f"{t:g} K")
            print(describe(names, diagram, f"{t:g} K"))
        for p, colour in zip(pressures, COLOURS):
            diagram = State.binary_diagram(eos, pressure=p)
            draw(txy, diagram, diagram.temperature, colour, f"{p / 1e5:g} bar")
            print(describe(names, diagram, f"{p / 1e5:g} bar"))
        for ax, what in ((pxy, "pressure [bar]"), (txy, "temperature [K]")):
            ax.set_xlabel(f"mole fraction of {names[0]}")
            ax.set_ylabel(what)
            ax.set_xlim(0.0, 1.0)
            ax.grid(alpha=0.3)
            ax.legend(fontsize=8)
        pxy.set_title(f"{' + '.join(names)}, PR78: Pxy")
        txy.set_title(f"{' + '.join(names)}, PR78: Txy")
    fig.tight_layout()
    fig.savefig(output, dpi=120)
    print(f"figure written to {output}")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "binary_diagrams.png")
