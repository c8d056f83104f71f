"""Roots of the cubic equation of state against thermo's, on a grid of 0.45-1.45 Tc and 10^3-10^8 Pa.

thermo (Bell, Caleb and contributors) solves the cubic in the volume directly, so its roots are
independent of ozra's density search. Its SRK uses the exact Omega constants; ozra's srk uses the
rounded 0.42748 and 0.08664, which thermo's class takes as class attributes, so the peer below is
thermo's SRK with those two constants. pr78 is thermo's own class: the same Omega constants and the
Robinson-Peng (1978) kappa, whose cubic polynomial it starts above omega = 0.491 (ozra at 0.491 and
above), so the heavy component here has omega = 0.4923 (n-decane, DIPPR).

The grid also holds the proof that the search below the maximum density is unchanged: wherever it
finds a root that meets the pressure (tests/density_search.py repeats it operation for operation),
the state has that density to the last bit; where it stops short, the state meets the pressure.
"""

import numpy as np
import pytest

from density_search import first_search, keeps_bits, meets_pressure
from ozra.cubic import CubicParameters, CubicPureRecord
from ozra.eos import EquationOfState
from ozra.state import State

thermo_eos = pytest.importorskip("thermo.eos")

FLUIDS = {
    "water": (647.14, 22064000.0, 0.344),
    "methane": (190.56, 4599000.0, 0.011),
    "n-decane": (617.7, 2110000.0, 0.4923),
}
REDUCED_TEMPERATURES = np.linspace(0.45, 1.45, 33)
PRESSURES = np.logspace(3.0, 8.0, 33)
ONE = np.array([1.0])


class RoundedSRK(thermo_eos.SRK):
    c1 = 0.42748
    c2 = 0.08664


PEERS = {"srk": RoundedSRK, "pr78": thermo_eos.PR78}


def ozra_eos(model, names):
    records = [
        CubicPureRecord.new(name=name, molar_weight=1.0, tc=FLUIDS[name][0], pc=FLUIDS[name][1], w=FLUIDS[name][2])
        for name in names
    ]
    return EquationOfState.cubic(CubicParameters.from_records(records, cubic_model=model))


def peer_densities(peer):
    """(vapour, liquid, stable) densities from the real roots above b; with two roots the stable one
    has the lower departure Gibbs energy."""
    volumes = sorted(v.real for v in peer.raw_volumes if abs(v.imag) <= 1e-12 * abs(v.real) and v.real > peer.b)
    vapor, liquid = 1.0 / volumes[-1], 1.0 / volumes[0]
    if len(volumes) == 1:
        return vapor, liquid, liquid
    return vapor, liquid, liquid if peer.G_dep_l <= peer.G_dep_g else vapor


@pytest.mark.parametrize("name", list(FLUIDS))
@pytest.mark.parametrize("model", list(PEERS))
def test_roots_agree_with_thermo(model, name):
    tc, pc, w = FLUIDS[name]
    eos = ozra_eos(model, [name])
    disagreements = []
    for t in REDUCED_TEMPERATURES * tc:
        for p in PRESSURES:
            t, p = float(t), float(p)
            expected = peer_densities(PEERS[model](Tc=tc, Pc=pc, omega=w, T=t, P=p))
            for phase, reference in zip(("vapor", "liquid", None), expected):
                try:
                    density = State.tpx(eos, t, p, ONE, phase).density
                except RuntimeError as error:
                    disagreements.append((t, p, phase, str(error), reference))
                    continue
                if abs(density / reference - 1.0) > 1e-9:
                    disagreements.append((t, p, phase, density, reference))
    assert not disagreements, f"{len(disagreements)} of {3 * 33 * 33}, first: {disagreements[:5]}"


@pytest.mark.parametrize(
    "model, names, x",
    [
        ("srk", ["water"], ONE),
        ("pr78", ["methane"], ONE),
        ("pr78", ["n-decane"], ONE),
        ("srk", ["methane", "n-decane"], np.array([0.7, 0.3])),
        ("pr78", ["water", "methane"], np.array([0.4, 0.6])),
    ],
)
def test_roots_below_the_maximum_density_keep_their_bits(model, names, x):
    eos = ozra_eos(model, names)
    tc = np.dot(x, [FLUIDS[name][0] for name in names])
    for t in REDUCED_TEMPERATURES * tc:
        for p in PRESSURES:
            t, p = float(t), float(p)
            found = {phase: first_search(eos, t, p, x, phase) for phase in ("vapor", "liquid")}
            for phase, density in found.items():
                if isinstance(density, float) and density > 0.0:
                    solved = State.tpx(eos, t, p, x, phase).density
                    if keeps_bits(eos, t, p, x, density):
                        assert solved == density, (t, p, phase)
                    else:  # a search that stops short of P is polished until it meets P
                        assert meets_pressure(eos, t, p, x, solved), (t, p, phase)
                        found[phase] = solved
            vapor, liquid = found["vapor"], found["liquid"]
            if all(isinstance(d, float) and d > 0.0 for d in (vapor, liquid)):
                # ties and NaN go to the liquid
                stable = vapor if eos.gibbs(t, vapor, x) < eos.gibbs(t, liquid, x) else liquid
                assert State.tpx(eos, t, p, x).density == stable, (t, p)
