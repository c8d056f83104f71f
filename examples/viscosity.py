"""Entropy-scaling viscosity of n-hexane (PR78) against temperature on two isobars.

The viscosity comes from the residual entropy of each state with the correlation of Dehlouz et al.
(2021), `ozra.scaling.Dehlouz`:

    r = s / sc,  X = -r - ln r,
    Y = ln(eta / eta_ref) = [(p0 + p1 s) / (exp(p4 X) + 1) + (p2 + p3 s) / (exp(-p4 X) + 1)] X + p5 / sc,

with s = S_res/R of the state, sc that of the equation of state at the critical temperature and pressure,
and eta_ref the reference viscosity of Rosenfeld (1999).

THE PARAMETERS BELOW ARE ILLUSTRATIVE. They are not the published Dehlouz parameters of n-hexane and
were not fitted to measured viscosities: they were set by hand so that the curves have roughly the
right order of magnitude (a few tenths of a mPa s for the liquid near room temperature, some
micro-Pa s for the vapour). Replace them by fitted or published values before using the numbers.
The figure says the same.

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
ILLUSTRATIVE_PARAMETERS = [0.075, 0.056, 0.34, 0.0, 1.0, 0.0]  # p0 ... p5, not published values
PRESSURES = [1e5, 100e5]  # Pa
R = Consts.ideal_gas_const()


def main(output):
    record = {r["name"]: r for r in json.loads(ozra_data.path("cubic", "pure").read_text())}[NAME]
    eos = EquationOfState.cubic(CubicParameters.from_json([NAME], ozra_data.path("cubic", "pure"), cubic_model="pr78"))
    x = np.array([1.0])
    critical = State.tpx(eos, record["tc"], record["pc"], x)
    sc = critical.tv_entropy() / R

    temperatures = np.linspace(250.0, 600.0, 176)  # K; colder liquid lies beyond the model's maximum density
    fig, ax = plt.subplots(figsize=(7.0, 4.5))
    for p in PRESSURES:
        eta = [Dehlouz(State.tpx(eos, t, p, x), ILLUSTRATIVE_PARAMETERS).viscosity(sc) for t in temperatures]
        ax.semilogy(temperatures, np.array(eta) * 1e3, label=f"P = {p / 1e5:g} bar")
        print(f"P = {p / 1e5:g} bar: " + ", ".join(f"{t:g} K {e * 1e3:.4g} mPa s" for t, e in zip(temperatures[::35], eta[::35])))
    ax.set_xlabel("temperature [K]")
    ax.set_ylabel("viscosity [mPa s]")
    ax.set_title(f"{NAME}, PR78 + Dehlouz entropy scaling (sc = {sc:.4f})")
    ax.text(
        0.5,
        0.5,
        "illustrative parameters\nnot published values, not fitted to data",
        transform=ax.transAxes,
        ha="center",
        va="center",
        color="tab:red",
        fontsize=12,
        alpha=0.8,
    )
    ax.legend(loc="upper right")
    fig.tight_layout()
    fig.savefig(output, dpi=120)
    print(f"parameters (illustrative): {ILLUSTRATIVE_PARAMETERS}")
    print(f"figure written to {output}")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "viscosity.png")
