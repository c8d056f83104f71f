"""Entropy-scaling viscosity of n-hexane (PR78) against temperature on two isobars.

The viscosity comes from the residual entropy of each state with the correlation of Dehlouz et al.
(2021), `ozra.scaling.Dehlouz`:

    r = s / sc,  X = -r - ln r,
    Y = ln(eta / eta_ref) = [(p0 + p1 s) / (exp(p4 X) + 1) + (p2 + p3 s) / (exp(-p4 X) + 1)] X + p5 / sc,

with s = S_res/R of the state, sc that of the equation of state at its own critical point, and eta_ref
the reference viscosity of Rosenfeld (1999).

The parameters p0 ... p5 and sc are the bundled n-hexane record for PR78 (`ozra_data.dehlouz()`), fitted
to the reference viscosity correlation of Michailidou et al. (2013) over the range the record states, with
the bundled cubic record as it is (Soave alpha, no volume shift); the README.md of the bundled files gives
the fit's ranges and deviations for every fluid. The record's sc is the residual entropy at the model's
critical point, `State.critical_point(eos, x).tv_entropy() / R`, which this script computes again as a check.

Run from anywhere:  python examples/viscosity.py [output.png]     (default: viscosity.png)
"""

import json
import sys

import matplotlib

matplotlib.use("Agg")  # the figure is only written to a file
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import ozra_data  # noqa: E402
from ozra.consts import Consts  # noqa: E402
from ozra.cubic import CubicParameters  # noqa: E402
from ozra.eos import EquationOfState  # noqa: E402
from ozra.scaling import Dehlouz  # noqa: E402
from ozra.state import State  # noqa: E402

NAME = "n-hexane"
CUBIC_MODEL = "pr78"
PRESSURES = [1e5, 100e5]  # Pa
R = Consts.ideal_gas_const()


def main(output):
    records = json.loads(ozra_data.dehlouz().read_text())
    record = next(r for r in records if r["name"] == NAME and r["cubic_model"] == CUBIC_MODEL)
    parameters, sc = record["parameters"], record["sc"]
    eos = EquationOfState.cubic(CubicParameters.from_json([NAME], ozra_data.path("cubic", "pure"),
                                                          cubic_model=CUBIC_MODEL))
    x = np.array([1.0])
    critical = State.critical_point(eos, x)
    print(f"sc = {sc:.6f} (the record), {critical.tv_entropy() / R:.6f} (State.critical_point at "
          f"{critical.temperature:.2f} K, {critical.pressure / 1e6:.4f} MPa)")

    temperatures = np.linspace(250.0, 600.0, 176)  # K, inside the record's range
    fig, ax = plt.subplots(figsize=(7.0, 5.0))
    for p in PRESSURES:
        eta = [Dehlouz(State.tpx(eos, t, p, x), parameters).viscosity(sc) for t in temperatures]
        ax.semilogy(temperatures, np.array(eta) * 1e3, label=f"P = {p / 1e5:g} bar")
        print(f"P = {p / 1e5:g} bar: " + ", ".join(f"{t:g} K {e * 1e3:.4g} mPa s"
                                                 for t, e in zip(temperatures[::35], eta[::35])))
    ax.set_xlabel("temperature [K]")
    ax.set_ylabel("viscosity [mPa s]")
    ax.set_title(f"{NAME}, {CUBIC_MODEL.upper()} + Dehlouz entropy scaling (sc = {sc:.4f})")
    fig.text(0.5, 0.015, f"bundled parameters, fitted to the reference correlation {record['source']} over "
             f"{record['t_min']:g}-{record['t_max']:g} K and {record['p_min'] / 1e6:g}-{record['p_max'] / 1e6:g} MPa:\n"
             f"average deviation {record['aad']} %, largest {record['max']} %", ha="center", va="bottom", fontsize=8)
    ax.legend(loc="upper right")
    fig.tight_layout(rect=(0.0, 0.08, 1.0, 1.0))
    fig.savefig(output, dpi=120)
    print(f"parameters ({NAME}, {CUBIC_MODEL}, bundled): {parameters}")
    print(f"figure written to {output}")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "viscosity.png")
