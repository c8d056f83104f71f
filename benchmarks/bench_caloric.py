#!/usr/bin/env python3
"""Per-call cost of ozra's caloric properties next to thermopack's, on identical parameters.

Run by hand (this is not a test):

    python benchmarks/bench_caloric.py            # median of 7 repeats
    python benchmarks/bench_caloric.py --quick    # 3 repeats

Systems: CPA water (kg radial distribution, SRK; thermopack given the same a0, b, c1, epsilon, beta with
`set_pure_params`, its Tc in the alpha function) and a PR78 natural gas of five components (thermopack
pseudo-components with our Tc, Pc, omega and molar weights). Each row times one call, interleaving the
two libraries repeat by repeat; figures are the median per-call times in microseconds.

- At a solved state (T, V, x): ozra's `State` method against thermopack's `*_tv` function (residual
  enthalpy, entropy and cv: thermopack's pseudo-components carry no ideal gas; CPA water with it).
- Speed of sound and cp at (T, P, x): thermopack solves the density inside `speed_of_sound` and
  `enthalpy(..., dhdt=True)`; the ozra rows time `State.tpx` plus the method, and the method alone.
"""

from __future__ import annotations

import argparse
import statistics
import sys
import timeit
from ctypes import POINTER, byref, c_bool
from pathlib import Path

import numpy as np

from ozra.cpa import CPAParameters, CPAPureRecord
from ozra.cubic import CubicParameters
from ozra.eos import EquationOfState
from ozra.state import State

ROOT = Path(__file__).resolve().parent.parent
WATER = dict(name="water", molar_weight=18.01528, tc=647.3, a0=0.12277, b=1.4515e-5, c1=0.67359, epsilon=16655.0,
             kappa=0.0692, na=2, nb=2,
             ideal_gas={"model": "polynomial", "coefficients": [33.44462, -0.005799206, 2.51681e-05, -1.43103e-08,
                                                                2.76249e-12]})
GAS = ["nitrogen", "carbon dioxide", "methane", "ethane", "propane"]
GAS_X = np.array([0.01, 0.01, 0.90, 0.05, 0.03])


def cpa_water():
    from thermopack.cpa import cpa

    peer = cpa("H2O", "SRK")
    peer.s_set_cpa_formulation.argtypes = [POINTER(c_bool), POINTER(c_bool)]
    peer.s_set_cpa_formulation(byref(c_bool(True)), byref(c_bool(False)))
    w = WATER
    peer.set_pure_params(1, [w["a0"] * 1e6, w["b"] * 1e3, w["epsilon"], w["kappa"], w["c1"]])
    ours = EquationOfState.cpa(CPAParameters.from_records([CPAPureRecord.new(**WATER)], rdf_model="kg",
                                                          cubic_model="srk"))
    return "CPA water, liquid 300 K, 1 bar", ours, peer, np.array([1.0]), 300.0, 1e5, "liquid", True


def natural_gas():
    import json

    from thermopack.cubic import cubic

    records = {r["name"]: r for r in json.loads((ROOT / "parameters" / "cubic" / "pure.json").read_text())}
    pure = [records[n] for n in GAS]
    ids = ",".join(["PSEUDO"] * len(GAS))
    peer = cubic(ids, "PR", alpha="PR78")
    peer.init_pseudo(ids, [r["tc"] for r in pure], [r["pc"] for r in pure], [r["w"] for r in pure],
                     [r["molar_weight"] * 1e-3 for r in pure], alpha="PR78")
    ours = EquationOfState.cubic(CubicParameters.from_json(GAS, str(ROOT / "parameters" / "cubic" / "pure.json"),
                                                           cubic_model="pr78"))
    return "PR78 natural gas, 300 K, 50 bar", ours, peer, GAS_X, 300.0, 50e5, "vapor", False


def per_call(statement, namespace, repeat):
    timer = timeit.Timer(statement, globals=namespace)
    loops, _ = timer.autorange()
    return [timer.timeit(loops) / loops * 1e6 for _ in range(repeat)]


def run(system, repeat):
    label, ours, peer, x, t, p, phase, total = system
    state = State.tpx(ours, t, p, x, phase)
    v = 1.0 / state.density
    flag = peer.VAPPH if phase == "vapor" else peer.LIQPH
    ns = dict(State=State, ours=ours, state=state, peer=peer, x=x, t=t, p=p, v=v, phase=phase, flag=flag,
              beta_v=float(phase == "vapor"), beta_l=float(phase != "vapor"))
    residual = "" if total else "residual=True"
    rows = [
        ("enthalpy at (T, V, x)", f"state.enthalpy({residual})",
         "peer.enthalpy_tv(t, v, x" + ("" if total else ", property_flag='R'") + ")"),
        ("entropy at (T, V, x)", f"state.entropy({residual})",
         "peer.entropy_tv(t, v, x" + ("" if total else ", property_flag='R'") + ")"),
        ("cv at (T, V, x)", f"state.isochoric_heat_capacity({residual})",
         "peer.internal_energy_tv(t, v, x, dedt=True" + ("" if total else ", property_flag='R'") + ")"),
        ("dp/dT, dp/dV at (T, V, x)", "state.dp_dt(); state.dp_drho()", "peer.pressure_tv(t, v, x, dpdt=True, dpdv=True)"),
        ("cp at (T, P, x) with the density solve", f"State.tpx(ours, t, p, x, phase).isobaric_heat_capacity({residual})",
         "peer.enthalpy(t, p, x, flag, dhdt=True" + ("" if total else ", residual=True") + ")"),
    ]
    if total:
        rows += [("speed of sound at (T, P, x) with the density solve",
                  "State.tpx(ours, t, p, x, phase).speed_of_sound()",
                  "peer.speed_of_sound(t, p, x, x, x, beta_v, beta_l, flag)"),
                 ("speed of sound of a solved state", "state.speed_of_sound()",
                  "peer.speed_of_sound(t, p, x, x, x, beta_v, beta_l, flag)")]
    print(f"\n== {label}" + ("" if total else " (residual parts: thermopack's pseudo-components have no ideal gas)"))
    print(f"{'':52}{'ozra':>10}{'thermopack':>12}{'ratio':>8}")
    for name, mine, theirs in rows:
        a, b = [], []
        for _ in range(repeat):  # interleaved
            a += per_call(mine, ns, 1)
            b += per_call(theirs, ns, 1)
        ours_us, peer_us = statistics.median(a), statistics.median(b)
        print(f"{name:52}{ours_us:10.2f}{peer_us:12.2f}{peer_us / ours_us:7.1f}x")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args(argv)
    repeat = 3 if args.quick else 7
    print("per-call times in microseconds (median of", repeat, "interleaved repeats); ratio = thermopack / ozra")
    for system in (cpa_water(), natural_gas()):
        run(system, repeat)
    return 0


if __name__ == "__main__":
    sys.exit(main())
