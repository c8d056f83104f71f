"""Pxy and Txy diagrams of two binaries from `State.binary_diagram` (PR78 with the bundled parameters and kij).

- carbon dioxide + propane: pressure against composition at 280 K, below both components' critical
  temperatures, where the diagram joins the pure components' vapour pressures; at 330 K, above
  CO2's critical temperature, where it ends at the mixture critical point of critical temperature
  330 K; and at 304 K, just below CO2's critical temperature, where the mixtures' critical
  temperature dips below 304 K (to 303.5 K near 95 % CO2) and the diagram splits in two, each part
  ending at a critical point; temperature against composition at 30 bar and at 50 bar (above
  propane's critical pressure).
- ethane + n-heptane: likewise at 280 K and 400 K, and at 20 bar and 40 bar, where the liquid
  composition turns back just before the critical point.

The liquid (bubble) lines are drawn solid, the vapour (dew) lines dashed, critical points as stars.

Run from anywhere:  python examples/binary_diagrams.py [output.png]     (default: binary_diagrams.png)
"""

import sys

import matplotlib

matplotlib.use("Agg")  # the figure is only written to a file
import matplotlib.pyplot as plt  # noqa: E402

import ozra_data  # noqa: E402
from ozra.cubic import CubicParameters  # noqa: E402
from ozra.eos import EquationOfState  # noqa: E402
from ozra.state import State  # noqa: E402

# (components, temperatures [K] of the Pxy diagrams, pressures [Pa] of the Txy diagrams)
SYSTEMS = [
    (["carbon dioxide", "propane"], [280.0, 304.0, 330.0], [30e5, 50e5]),
    (["ethane", "n-heptane"], [280.0, 400.0], [20e5, 40e5]),
]
COLOURS = {2: ["tab:blue", "tab:red"], 3: ["tab:blue", "tab:green", "tab:red"]}  # coldest or lowest first


def bundled(names):
    return EquationOfState.cubic(CubicParameters.from_json(
        names, ozra_data.path("cubic", "pure"), ozra_data.path("cubic", "binary"), cubic_model="pr78"))


def describe(names, diagram, label):
    ends = [f"critical point at x = {c.composition[0]:.6f}, T = {c.temperature:.2f} K, P = {c.pressure / 1e5:.2f} bar"
            for c in diagram.critical_points]
    ends = "; ".join(ends) or "pure components at both ends"
    return f"{' + '.join(names)} at {label}: {len(diagram.liquid)} points, {ends}"


def draw(ax, diagram, values, colour, label):
    # Where the diagram has two critical points, no two phases coexist between them: two lines.
    at = [list(diagram.liquid).index(c.composition[0]) for c in diagram.critical_points]
    parts = [slice(0, at[0] + 1), slice(at[1], None)] if len(at) == 2 else [slice(None)]
    for k, part in enumerate(parts):
        ax.plot(diagram.liquid[part], values[part], color=colour, label=f"{label}: liquid" if k == 0 else None)
        ax.plot(diagram.vapor[part], values[part], color=colour, ls="--", label=f"{label}: vapour" if k == 0 else None)
    for k in at:
        ax.plot(diagram.liquid[k], values[k], "*", color=colour, ms=12,
                label=f"{label}: critical point" if k == at[0] else None)


def main(output):
    fig, axes = plt.subplots(len(SYSTEMS), 2, figsize=(12.0, 9.0))
    for row, (names, temperatures, pressures) in zip(axes, SYSTEMS):
        eos = bundled(names)
        pxy, txy = row
        for t, colour in zip(temperatures, COLOURS[len(temperatures)]):
            diagram = State.binary_diagram(eos, temperature=t)
            draw(pxy, diagram, diagram.pressure / 1e5, colour, f"{t:g} K")
            print(describe(names, diagram, f"{t:g} K"))
        for p, colour in zip(pressures, COLOURS[len(pressures)]):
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
