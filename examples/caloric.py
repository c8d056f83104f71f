"""Caloric properties from the bundled parameters and ideal-gas heat capacities.

- A natural gas (PR78): its Joule-Thomson coefficient and speed of sound over a (T, P) grid, from the
  array forms of the equation of state at the densities `density_array` solves.
- Liquid water (CPA, simplified radial distribution function, SRK): its isobaric heat capacity at 1 bar
  against temperature, next to the ideal-gas part alone: the difference is the residual heat capacity
  that hydrogen bonding gives a liquid. (Measured: 75.3 J/(mol K) at 300 K; CPA with these parameters,
  fitted to vapour pressures and liquid densities, gives about 66.)

Run from anywhere:  python examples/caloric.py [directory]     (default: the current directory)
It writes caloric_gas.png and caloric_water.png there.
"""

import sys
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

GAS = ["nitrogen", "carbon dioxide", "methane", "ethane", "propane"]
GAS_X = np.array([0.01, 0.01, 0.90, 0.05, 0.03])


def natural_gas(directory):
    eos = EquationOfState.cubic(CubicParameters.from_json(
        GAS, ozra_data.path("cubic", "pure"), ozra_data.path("cubic", "binary"), cubic_model="pr78"))
    t = np.linspace(250.0, 400.0, 61)[:, None]
    p = np.linspace(1e5, 150e5, 60)[None, :]
    rho = eos.density_array(t, p, GAS_X, "vapor")
    jt = eos.joule_thomson_array(t, rho, GAS_X) * 1e6  # K/MPa
    w = eos.speed_of_sound_array(t, rho, GAS_X)
    state = State.tpx(eos, 300.0, 50e5, GAS_X, "vapor")
    print(f"natural gas at 300 K and 50 bar: Joule-Thomson {state.joule_thomson() * 1e6:.3f} K/MPa, "
          f"speed of sound {state.speed_of_sound():.1f} m/s")

    figure, axes = plt.subplots(1, 2, figsize=(11, 4.2), constrained_layout=True)
    for axis, values, label in ((axes[0], jt, "Joule-Thomson coefficient [K/MPa]"),
                                (axes[1], w, "speed of sound [m/s]")):
        image = axis.contourf(p[0] / 1e5, t[:, 0], values, levels=20, cmap="viridis")
        figure.colorbar(image, ax=axis, label=label)
        axis.set_xlabel("pressure [bar]")
        axis.set_ylabel("temperature [K]")
    figure.suptitle("Natural gas (90 % methane), PR78 with the bundled parameters and ideal-gas Cp")
    figure.savefig(directory / "caloric_gas.png", dpi=110)
    plt.close(figure)


def liquid_water(directory):
    eos = EquationOfState.cpa(CPAParameters.from_json(
        ["water"], ozra_data.path("cpa", "pure"), rdf_model="kg", cubic_model="srk"))
    x = np.array([1.0])
    temperatures = np.linspace(275.0, 370.0, 40)
    states = [State.tpx(eos, t, 1e5, x, "liquid") for t in temperatures]
    cp = np.array([s.isobaric_heat_capacity() for s in states])
    ideal = cp - np.array([s.isobaric_heat_capacity(residual=True) for s in states])
    at_300 = State.tpx(eos, 300.0, 1e5, x, "liquid")
    print(f"liquid water at 300 K and 1 bar (CPA): cp {at_300.isobaric_heat_capacity():.2f} J/(mol K), "
          f"of which ideal gas {at_300.isobaric_heat_capacity() - at_300.isobaric_heat_capacity(True):.2f}")

    figure, axis = plt.subplots(figsize=(6, 4.2), constrained_layout=True)
    axis.plot(temperatures, cp, label="liquid, CPA")
    axis.plot(temperatures, ideal, "--", label="ideal gas")
    axis.set_xlabel("temperature [K]")
    axis.set_ylabel("isobaric heat capacity [J/(mol K)]")
    axis.set_title("Water at 1 bar")
    axis.legend()
    figure.savefig(directory / "caloric_water.png", dpi=110)
    plt.close(figure)


if __name__ == "__main__":
    directory = Path(sys.argv[1]) if len(sys.argv) > 1 else Path.cwd()
    natural_gas(directory)
    liquid_water(directory)
