"""Two process steps, each computed by a flash at given pressure and enthalpy or entropy, saved as PNGs.

- Joule-Thomson expansion of a gas condensate (ten components, PR78 with the bundled parameters and
  ideal-gas data) through a valve from 35 MPa and 380 K down to 1 MPa: every outlet pressure by
  `State.ph_flash` at the inlet's enthalpy. The path's temperature is drawn over the phase envelope
  (`State.phase_envelope`) with its vapour fraction along it: the gas cools as it expands and crosses
  into the two-phase region, where liquid drops out.
- Isentropic compression of a wet natural gas (methane, ethane, propane, carbon dioxide and water
  vapour, CPA with the kg radial distribution function and the bundled parameters) from 3 MPa and
  300 K to 15 MPa: every outlet by `State.ps_flash` at the inlet's entropy, with the work of
  compression, the rise of the enthalpy.

Run from anywhere:

    python examples/processes.py [output directory]

The figures go to processes_expansion.png and processes_compression.png in the output directory
(default: the current one); the script prints the outlet states.
"""

import argparse
import warnings
from pathlib import Path

import matplotlib

matplotlib.use("Agg")  # the figures are only written to files
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import ozra_data  # noqa: E402
from ozra.cpa import CPAParameters  # noqa: E402
from ozra.cubic import CubicParameters  # noqa: E402
from ozra.eos import EquationOfState  # noqa: E402
from ozra.state import State  # noqa: E402

CONDENSATE = ["nitrogen", "carbon dioxide", "methane", "ethane", "propane", "n-butane", "n-pentane", "n-hexane",
              "n-heptane", "n-octane"]
CONDENSATE_Z = np.array([0.02, 0.03, 0.70, 0.08, 0.05, 0.03, 0.02, 0.02, 0.03, 0.02])
WET_GAS = ["methane", "ethane", "propane", "carbon dioxide", "water"]
WET_GAS_Z = np.array([0.85, 0.07, 0.03, 0.04, 0.01])


def vapour_fraction(result):
    """The amount of the lightest phase where there are two or more, 1 for a single gas-like phase."""
    return result.fractions[0] if len(result.phases) > 1 else 1.0


def expansion(out):
    eos = EquationOfState.cubic(CubicParameters.from_json(
        CONDENSATE, ozra_data.path("cubic", "pure"), ozra_data.path("cubic", "binary"),
        cubic_model="pr78"))
    inlet = State.tp_flash(eos, 380.0, 3.5e7, CONDENSATE_Z)
    h = inlet.enthalpy()
    pressures = np.geomspace(3.5e7, 1e6, 40)
    temperatures, fractions = [], []
    t = 380.0
    for p in pressures:
        result = State.ph_flash(eos, p, h, CONDENSATE_Z, temperature_guess=t)
        t = result.phases[0].temperature
        temperatures.append(t)
        fractions.append(vapour_fraction(result))
    envelope = State.phase_envelope(eos, CONDENSATE_Z)
    print(f"expansion at H = {h:.1f} J/mol: {pressures[0] / 1e6:.1f} MPa, {temperatures[0]:.2f} K -> "
          f"{pressures[-1] / 1e6:.1f} MPa, {temperatures[-1]:.2f} K, vapour fraction {fractions[-1]:.4f}")

    fig, (ax, bx) = plt.subplots(1, 2, figsize=(11, 4.5))
    ax.plot(envelope.temperature, envelope.pressure / 1e6, color="0.4", label="phase envelope")
    for c in envelope.critical_points:
        ax.plot(c.temperature, c.pressure / 1e6, "k*", markersize=10, label="critical point")
    ax.plot(temperatures, pressures / 1e6, "C3.-", label="isenthalpic expansion")
    ax.set_xlabel("T [K]")
    ax.set_ylabel("P [MPa]")
    ax.set_title("Gas condensate through a valve")
    ax.legend()
    bx.plot(pressures / 1e6, fractions, "C0.-")
    bx.set_xscale("log")
    bx.set_xlabel("P [MPa]")
    bx.set_ylabel("vapour fraction")
    bx.set_title("Liquid dropout along the expansion")
    fig.tight_layout()
    fig.savefig(out / "processes_expansion.png", dpi=120)
    plt.close(fig)


def compression(out):
    eos = EquationOfState.cpa(CPAParameters.from_json(
        WET_GAS, ozra_data.path("cpa", "pure"), ozra_data.path("cpa", "binary"), cubic_model="srk",
        rdf_model="kg"))
    inlet = State.tp_flash(eos, 300.0, 3e6, WET_GAS_Z)
    s, h_in = inlet.entropy(), inlet.enthalpy()
    pressures = np.linspace(3e6, 1.5e7, 25)
    temperatures, work = [], []
    t = 300.0
    for p in pressures:
        result = State.ps_flash(eos, p, s, WET_GAS_Z, temperature_guess=t)
        t = result.phases[0].temperature
        temperatures.append(t)
        work.append(result.enthalpy() - h_in)
    print(f"compression at S = {s:.4f} J/(mol K): {pressures[-1] / 1e6:.0f} MPa, {temperatures[-1]:.2f} K, "
          f"work {work[-1] / 1e3:.3f} kJ/mol")

    fig, (ax, bx) = plt.subplots(1, 2, figsize=(11, 4.5))
    ax.plot(pressures / 1e6, temperatures, "C3.-")
    ax.set_xlabel("P [MPa]")
    ax.set_ylabel("T [K]")
    ax.set_title("Wet natural gas, isentropic compression")
    bx.plot(pressures / 1e6, np.array(work) / 1e3, "C0.-")
    bx.set_xlabel("P [MPa]")
    bx.set_ylabel("work [kJ/mol]")
    bx.set_title("Work of compression, H - H(inlet)")
    fig.tight_layout()
    fig.savefig(out / "processes_compression.png", dpi=120)
    plt.close(fig)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", nargs="?", default=".", help="output directory")
    out = Path(parser.parse_args().out)
    out.mkdir(parents=True, exist_ok=True)
    warnings.simplefilter("ignore", UserWarning)  # the bundled Cp's range ends at low temperatures
    expansion(out)
    compression(out)


if __name__ == "__main__":
    main()
