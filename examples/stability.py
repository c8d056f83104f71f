"""Phase stability of methane + n-hexane (PR78) at 300 K and 50 bar, by tangent plane distance.

For every mother-phase composition z (the stable density root at T, P, z) the stability search
`State.min_tpd` is run twice: once for a vapour-like trial phase, started from the Wilson K-value
estimate w = z K / sum(z K), and once for a liquid-like trial phase, started from w = (z / K) / sum(z / K).
A negative tangent plane distance dg of either trial phase means that the mother phase is unstable
and splits into a hexane-rich liquid and a methane-rich vapour; the figure shades that range.

Run from anywhere:  python examples/stability.py [output.png]     (default: stability.png)
"""

import json
import math
import sys

import matplotlib

matplotlib.use("Agg")  # the figure is only written to a file
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import ozra_data  # noqa: E402
from ozra.cubic import CubicParameters  # noqa: E402
from ozra.eos import EquationOfState  # noqa: E402
from ozra.state import State  # noqa: E402

NAMES = ["methane", "n-hexane"]
T = 300.0  # K
P = 50e5  # Pa
# dg below this marks an unstable mother phase. A trial phase that converges onto the mother phase
# (the trivial solution) has dg = 0 only to the density solver's tolerance, about 1e-7 for a liquid.
UNSTABLE = -1e-5
IT_MAX = 1000  # successive substitution is slow where the trial phase nears the mother phase


def wilson_k(records, t, p):
    """Wilson (1968) estimate of the K-values y_i / x_i from the critical point and acentric factor."""
    return np.array([r["pc"] / p * math.exp(5.373 * (1.0 + r["w"]) * (1.0 - r["tc"] / t)) for r in records])


def main(output):
    pure = {r["name"]: r for r in json.loads(ozra_data.path("cubic", "pure").read_text())}
    k = wilson_k([pure[name] for name in NAMES], T, P)
    eos = EquationOfState.cubic(
        CubicParameters.from_json(NAMES, ozra_data.path("cubic", "pure"), ozra_data.path("cubic", "binary"),
                                  cubic_model="pr78")
    )

    z_methane = np.linspace(0.005, 0.995, 199)
    dg = {"vapor": [], "liquid": []}
    for z1 in z_methane:
        z = np.array([z1, 1.0 - z1])
        mother = State.tpx(eos, T, P, z)
        guesses = {"vapor": z * k / np.sum(z * k), "liquid": z / k / np.sum(z / k)}
        for phase, guess in guesses.items():
            try:
                dg[phase].append(mother.min_tpd(phase, guess, it_max=IT_MAX).dg)
            except RuntimeError:  # no convergence, or no density root for a trial composition
                dg[phase].append(math.nan)
    dg_vapor, dg_liquid = np.array(dg["vapor"]), np.array(dg["liquid"])
    unstable = np.fmin(dg_vapor, dg_liquid) < UNSTABLE

    fig, ax = plt.subplots(figsize=(7.0, 4.5))
    ax.axhline(0.0, color="0.4", lw=0.8)
    ax.plot(z_methane, dg_vapor, label="vapour-like trial phase", color="tab:red")
    ax.plot(z_methane, dg_liquid, label="liquid-like trial phase", color="tab:blue")
    ax.fill_between(
        z_methane, 0, 1, where=unstable, transform=ax.get_xaxis_transform(), color="0.85", label="mother phase unstable"
    )
    ax.set_xlabel("methane mole fraction of the mother phase, $z_1$")
    ax.set_ylabel(r"tangent plane distance $\Delta g / RT$")
    ax.set_title(f"methane + n-hexane, PR78, T = {T:g} K, P = {P / 1e5:g} bar")
    ax.set_xlim(0.0, 1.0)
    ax.annotate("dg = 0: the trial phase converged onto the mother phase", (0.02, 0.04), xycoords="axes fraction",
                fontsize=8, color="0.3")
    ax.legend(loc="lower left")
    fig.tight_layout()
    fig.savefig(output, dpi=120)

    lo, hi = z_methane[unstable].min(), z_methane[unstable].max()
    print(f"methane + n-hexane at {T:g} K and {P / 1e5:g} bar: unstable for {lo:.3f} <= z_methane <= {hi:.3f}")
    print(f"figure written to {output}")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "stability.png")
