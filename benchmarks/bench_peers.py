#!/usr/bin/env python3
"""Per-call cost of ozra next to peer equation-of-state libraries.

Run by hand (this is not a test):

    python benchmarks/bench_peers.py            # full run, median of 7 repeats
    python benchmarks/bench_peers.py --quick    # fewer repeats, shorter timing loops

For two systems -- pure water with SRK and a five-component natural gas with
PR78 and a few nonzero kij -- every computation below is timed with ozra and
with each installed peer (thermopack, teqp) in the same run, interleaving the
libraries repeat by repeat:

    pressure(T, rho, x)
    ln phi(T, rho, x)
    density at (T, P, x): vapor root, liquid root, stable root
    ln phi of an already solved state
    stable-root solve plus ln phi at (T, P, x)

Each figure is the median over the repeats of the per-call time in
microseconds; the loop count of a repeat is chosen automatically, as
``timeit`` does.  All libraries get the same critical temperatures, critical
pressures, acentric factors and kij (read back from the peers and printed
below the table), and an agreement check prints the pressure, ln phi and
solved densities of every library at one state per system.

A peer that is not installed is skipped with a note; if ozra itself cannot be
imported, the peers and the builtin reference are still timed.
"""

from __future__ import annotations

import argparse
import math
import platform
import statistics
import sys
import timeit
from dataclasses import dataclass, field

import numpy as np


# --------------------------------------------------------------------------
# Systems: one set of parameters, shared by every library
# --------------------------------------------------------------------------

@dataclass(frozen=True)
class Component:
    name: str
    molar_weight: float  # g/mol
    tc: float  # K
    pc: float  # Pa
    w: float  # acentric factor


@dataclass
class System:
    label: str
    cubic_model: str  # "srk" | "pr76" | "pr78"
    components: list[Component]
    x: list[float]
    kij: dict[tuple[str, str], float]
    t_rho: tuple[float, float]  # (T [K], rho [mol/m3]) for the (T, rho, x) calls
    t_p: tuple[float, float]  # (T [K], P [Pa]) for the density solves

    @property
    def names(self) -> list[str]:
        return [c.name for c in self.components]

    def kij_matrix(self) -> np.ndarray:
        n = len(self.components)
        k = np.zeros((n, n))
        for (a, b), value in self.kij.items():
            i, j = self.names.index(a), self.names.index(b)
            k[i, j] = k[j, i] = value
        return k


# Same values as the bundled parameters/cubic/pure.json and binary.json at the
# time of writing; kept here so that every library gets exactly these numbers.
WATER = Component("water", 18.01528, 647.14, 22.064e6, 0.344)
METHANE = Component("methane", 16.04246, 190.56, 4.599e6, 0.011)
ETHANE = Component("ethane", 30.06904, 305.32, 4.872e6, 0.099)
PROPANE = Component("propane", 44.09562, 369.83, 4.248e6, 0.152)
NITROGEN = Component("nitrogen", 28.0134, 126.2, 3.398e6, 0.037)
CARBON_DIOXIDE = Component("carbon dioxide", 44.0095, 304.21, 7.383e6, 0.223621)

SYSTEMS = [
    System(
        label="water, SRK",
        cubic_model="srk",
        components=[WATER],
        x=[1.0],
        kij={},
        t_rho=(350.0, 40500.0),  # compressed liquid
        t_p=(350.0, 1.0e5),  # liquid is stable, a vapor root exists
    ),
    System(
        label="natural gas (5), PR78",
        cubic_model="pr78",
        components=[METHANE, ETHANE, PROPANE, NITROGEN, CARBON_DIOXIDE],
        x=[0.85, 0.06, 0.03, 0.03, 0.03],
        kij={
            ("methane", "carbon dioxide"): 0.0978,
            ("ethane", "carbon dioxide"): 0.13,
            ("propane", "carbon dioxide"): 0.1315,
            ("nitrogen", "methane"): 0.0289,
            ("nitrogen", "ethane"): 0.0533,
            ("nitrogen", "carbon dioxide"): -0.0122,
        },
        t_rho=(250.0, 5000.0),  # dense gas
        t_p=(200.0, 4.0e6),  # vapor and liquid roots both exist
    ),
]

CASES = [
    ("pressure", "pressure(T, rho, x)"),
    ("lnphi", "ln phi(T, rho, x)"),
    ("rho_vapor", "density(T, P, x) vapor"),
    ("rho_liquid", "density(T, P, x) liquid"),
    ("rho_stable", "density(T, P, x) stable"),
    ("lnphi_state", "ln phi of solved state"),
    ("lnphi_tp", "stable solve + ln phi"),
]

PHASES = ("vapor", "liquid", "stable")


# --------------------------------------------------------------------------
# Library adapters.  Each one builds its model for a system and offers, per
# case, a statement string timed in its own namespace (no lambda overhead).
# --------------------------------------------------------------------------

class Backend:
    name = "?"

    def __init__(self, system: System):
        self.system = system
        self.x = np.array(system.x, dtype=np.float64)
        self.t, self.d = system.t_rho
        self.tp_t, self.tp_p = system.t_p
        self.ns: dict = {"np": np, "x": self.x, "t": self.t, "d": self.d,
                         "tp_t": self.tp_t, "tp_p": self.tp_p}
        self.stmts: dict[str, str] = {}
        self.notes: list[str] = []

    # values for the agreement check
    def pressure(self) -> float:
        raise NotImplementedError

    def lnphi(self) -> np.ndarray:
        raise NotImplementedError

    def densities(self) -> dict[str, float] | None:
        return None

    def use_solved_density(self, rho: float, solver: str) -> None:
        """Density of the stable root, for backends that cannot solve it."""

    def parameter_readback(self) -> list[str]:
        return []


class OzraBackend(Backend):
    name = "ozra"

    def __init__(self, system: System, api):
        super().__init__(system)
        pures = [api.CubicPureRecord.new(name=c.name, molar_weight=c.molar_weight,
                                         tc=c.tc, pc=c.pc, w=c.w)
                 for c in system.components]
        binaries = [api.CubicBinaryRecord.new(id1=a, id2=b, kij={"a": k, "b": 0.0})
                    for (a, b), k in system.kij.items()]
        if binaries:
            params = api.CubicParameters.from_records(pures, binaries,
                                                      cubic_model=system.cubic_model)
        else:
            params = api.CubicParameters.from_records(pures, cubic_model=system.cubic_model)
        self.eos = api.EquationOfState.cubic(params)
        self.State = api.State
        self.ns.update(eos=self.eos, State=api.State)
        try:
            self.ns["s"] = self.State.tpx(self.eos, self.tp_t, self.tp_p, self.x, "stable")
            solved_state_stmt = "s.lnphi()"
        except Exception as exc:  # noqa: BLE001 - reported in the table's notes
            self.ns["setup_error"] = exc
            solved_state_stmt = "raise setup_error"
        self.stmts = {
            "pressure": "eos.pressure(t, d, x)",
            "lnphi": "eos.lnphi(t, d, x)",
            "rho_vapor": "State.tpx(eos, tp_t, tp_p, x, 'vapor').density",
            "rho_liquid": "State.tpx(eos, tp_t, tp_p, x, 'liquid').density",
            "rho_stable": "State.tpx(eos, tp_t, tp_p, x, 'stable').density",
            "lnphi_state": solved_state_stmt,
            "lnphi_tp": "State.tpx(eos, tp_t, tp_p, x, 'stable').lnphi()",
        }

    def pressure(self):
        return float(self.eos.pressure(self.t, self.d, self.x))

    def lnphi(self):
        return np.asarray(self.eos.lnphi(self.t, self.d, self.x), dtype=float)

    def densities(self):
        return {ph: float(self.State.tpx(self.eos, self.tp_t, self.tp_p, self.x, ph).density)
                for ph in PHASES}


class ThermopackBackend(Backend):
    """thermopack 2.x through its public Python API.

    Components are thermopack pseudo-components ("PSEUDO") whose Tc, Pc and
    acentric factor are set with ``init_pseudo``, so its own database is not
    used.  SRK/PR76 use the "Classic" Soave alpha, PR78 the "PR78" alpha.
    """

    name = "thermopack"

    def __init__(self, system: System, module):
        super().__init__(system)
        eos_name = {"srk": "SRK", "pr76": "PR", "pr78": "PR"}[system.cubic_model]
        alpha = {"srk": "Classic", "pr76": "Classic", "pr78": "PR78"}[system.cubic_model]
        comps = system.components
        ids = ",".join(["PSEUDO"] * len(comps))
        tp = module.cubic(ids, eos_name, alpha=alpha)
        tp.init_pseudo(ids, [c.tc for c in comps], [c.pc for c in comps],
                       [c.w for c in comps], [c.molar_weight for c in comps], alpha=alpha)
        for (a, b), k in system.kij.items():
            tp.set_kij(system.names.index(a) + 1, system.names.index(b) + 1, k)
        tp.get_phase_flags()
        self.tp = tp
        self.ns.update(tp=tp, VAP=tp.VAPPH, LIQ=tp.LIQPH, MINGIBBS=tp.MINGIBBSPH)
        # The stable root: specific_volume() accepts only the liquid or vapor
        # flag (any other flag aborts the process), so the minimum-Gibbs root
        # comes from thermo(..., MINGIBBSPH, v=True), which also returns ln phi.
        # ophase=True is required together with MINGIBBSPH.
        v_stable = tp.thermo(self.tp_t, self.tp_p, self.x, tp.MINGIBBSPH,
                             ophase=True, v=True)[2]
        self.ns["v_s"] = v_stable
        self.stmts = {
            "pressure": "tp.pressure_tv(t, 1.0 / d, x)[0]",
            "lnphi": "tp.thermo_tvp(t, 1.0 / d, x)[0]",
            "rho_vapor": "1.0 / tp.specific_volume(tp_t, tp_p, x, VAP)[0]",
            "rho_liquid": "1.0 / tp.specific_volume(tp_t, tp_p, x, LIQ)[0]",
            "rho_stable": "1.0 / tp.thermo(tp_t, tp_p, x, MINGIBBS, ophase=True, v=True)[2]",
            "lnphi_state": "tp.thermo_tvp(tp_t, v_s, x)[0]",
            "lnphi_tp": "tp.thermo(tp_t, tp_p, x, MINGIBBS, ophase=True)[0]",
        }
        self.notes.append("thermopack: stable root via thermo(..., MINGIBBSPH, v=True), "
                          "which computes ln phi as well")

    def pressure(self):
        return float(self.tp.pressure_tv(self.t, 1.0 / self.d, self.x)[0])

    def lnphi(self):
        return np.asarray(self.tp.thermo_tvp(self.t, 1.0 / self.d, self.x)[0])

    def densities(self):
        tp = self.tp
        return {
            "vapor": 1.0 / tp.specific_volume(self.tp_t, self.tp_p, self.x, tp.VAPPH)[0],
            "liquid": 1.0 / tp.specific_volume(self.tp_t, self.tp_p, self.x, tp.LIQPH)[0],
            "stable": 1.0 / tp.thermo(self.tp_t, self.tp_p, self.x, tp.MINGIBBSPH,
                                      ophase=True, v=True)[2],
        }

    def parameter_readback(self):
        rows = []
        for i, c in enumerate(self.system.components, start=1):
            tc, _vc, pc = self.tp.get_critical_parameters(i)
            rows.append(f"{c.name:>15}: Tc {tc:9.3f} K  Pc {pc:12.1f} Pa  "
                        f"w {self.tp.acentric_factor(i):.6g}")
        n = len(self.system.components)
        k = np.array([[self.tp.get_kij(i, j) if i != j else 0.0 for j in range(1, n + 1)]
                      for i in range(1, n + 1)])
        if n > 1:
            rows.append(f"{'kij':>15}: max |thermopack - ours| = "
                        f"{np.max(np.abs(k - self.system.kij_matrix())):.1e}")
        rows.append(f"{'R':>15}: {self.tp.Rgas!r} J/(mol K)")
        return rows


def _pr78_m(w: float) -> float:
    if w <= 0.491:
        return 0.37464 + 1.54226 * w - 0.26992 * w * w
    return 0.379642 + 1.48503 * w - 0.164423 * w * w + 0.016666 * w ** 3


class TeqpBackend(Backend):
    """teqp through its Python API (residual Helmholtz derivatives only).

    teqp has no density solver at given (T, P, x) for mixtures, so the solve
    rows are not applicable; its "solved state" row evaluates ln phi at the
    stable density found by another library.
    """

    name = "teqp"

    def __init__(self, system: System, module):
        super().__init__(system)
        comps = system.components
        tc = [c.tc for c in comps]
        pc = [c.pc for c in comps]
        w = [c.w for c in comps]
        kmat = system.kij_matrix().tolist()
        cm = system.cubic_model
        if cm == "srk":
            model = module.canonical_SRK(tc, pc, w, kmat)
        elif cm == "pr76" or all(wi <= 0.491 for wi in w):
            # teqp's PR uses the 1976 m(w); PR78 differs only for w > 0.491
            model = module.canonical_PR(tc, pc, w, kmat)
        else:
            model = module.make_model({"kind": "cubic", "model": {
                "type": "PR", "Tcrit / K": tc, "pcrit / Pa": pc, "acentric": w,
                "kmat": kmat,
                "alpha": [{"type": "Mathias-Copeman", "c": [_pr78_m(wi), 0.0, 0.0]}
                          for wi in w]}})
        self.model = model
        self.R = model.get_R(self.x)
        self.ns.update(model=model, R=self.R, rhovec_s=None)
        # p = rho R T (1 + Ar01); teqp returns fugacity coefficients, not logs
        self.stmts = {
            "pressure": "d * R * t * (1.0 + model.get_Ar01(t, d, x))",
            "lnphi": "np.log(model.get_fugacity_coefficients(t, d * x))",
        }

    def use_solved_density(self, rho, solver):
        self.ns["rhovec_s"] = rho * self.x
        self.stmts["lnphi_state"] = "np.log(model.get_fugacity_coefficients(tp_t, rhovec_s))"
        self.notes.append(f"teqp has no (T, P, x) density solver; in '{self.system.label}' "
                          f"its solved-state row uses the stable density found by {solver}.")

    def pressure(self):
        return float(self.d * self.R * self.t * (1.0 + self.model.get_Ar01(self.t, self.d, self.x)))

    def lnphi(self):
        return np.log(self.model.get_fugacity_coefficients(self.t, self.d * self.x))

    def parameter_readback(self):
        rows = [f"{'Tc, Pc, w':>15}: passed directly (the table above)"]
        if len(self.system.components) > 1:
            k = np.array(self.model.get_kmat())
            rows.append(f"{'kij':>15}: max |teqp - ours| = "
                        f"{np.max(np.abs(k - self.system.kij_matrix())):.1e}")
        rows.append(f"{'R':>15}: {self.R!r} J/(mol K)")
        return rows


# --------------------------------------------------------------------------
# Imports, guarded
# --------------------------------------------------------------------------

def import_ozra():
    try:
        import ozra.cubic
        import ozra.eos
        import ozra.state
    except Exception as exc:  # noqa: BLE001 - any import failure means "no ozra"
        return None, f"{type(exc).__name__}: {exc}"

    class Api:
        CubicPureRecord = ozra.cubic.CubicPureRecord
        CubicBinaryRecord = ozra.cubic.CubicBinaryRecord
        CubicParameters = ozra.cubic.CubicParameters
        EquationOfState = ozra.eos.EquationOfState
        State = ozra.state.State

    return Api, getattr(ozra, "__version__", _dist_version("ozra"))


def import_peers():
    peers, notes = [], []
    try:
        import thermopack
        import thermopack.cubic
        peers.append((ThermopackBackend, thermopack.cubic,
                      getattr(thermopack, "__version__", _dist_version("thermopack"))))
    except Exception as exc:  # noqa: BLE001
        notes.append(f"thermopack skipped ({type(exc).__name__}: {exc})")
    try:
        import teqp
        peers.append((TeqpBackend, teqp, getattr(teqp, "__version__", _dist_version("teqp"))))
    except Exception as exc:  # noqa: BLE001
        notes.append(f"teqp skipped ({type(exc).__name__}: {exc})")
    return peers, notes


def _dist_version(dist: str) -> str:
    try:
        from importlib.metadata import version
        return version(dist)
    except Exception:  # noqa: BLE001
        return "?"


# --------------------------------------------------------------------------
# Timing
# --------------------------------------------------------------------------

def calibrate(timer: timeit.Timer, min_time: float) -> int:
    """Loop count whose total time is at least min_time (timeit.autorange)."""
    i = 1
    while True:
        for j in (1, 2, 5):
            number = i * j
            if timer.timeit(number) >= min_time:
                return number
        i *= 10


def time_side_by_side(entries, repeat: int, min_time: float) -> dict[str, float]:
    """entries: {library: (stmt, namespace)} -> {library: median µs per call}.

    Repeats are interleaved across libraries so that slow drifts of the
    machine affect all of them alike.
    """
    timers, numbers, samples = {}, {}, {}
    for lib, (stmt, ns) in entries.items():
        timers[lib] = timeit.Timer(stmt, globals=ns)
        numbers[lib] = calibrate(timers[lib], min_time)
        samples[lib] = []
    for _ in range(repeat):
        for lib, timer in timers.items():
            samples[lib].append(timer.timeit(numbers[lib]) / numbers[lib])
    return {lib: statistics.median(s) * 1e6 for lib, s in samples.items()}


def check_statement(stmt: str, ns: dict) -> str | None:
    """Run a statement once; return an error message if it fails."""
    try:
        exec(stmt, ns)  # noqa: S102 - our own fixed statements
    except Exception as exc:  # noqa: BLE001
        return f"{type(exc).__name__}: {exc}"
    return None


# --------------------------------------------------------------------------
# Output
# --------------------------------------------------------------------------

def fmt_us(v) -> str:
    if v is None:
        return "n/a"
    if isinstance(v, str):
        return v
    return f"{v:.3f}" if v < 10 else f"{v:.2f}" if v < 100 else f"{v:.1f}"


def fmt_ratio(peer, ours) -> str:
    if not isinstance(peer, float) or not isinstance(ours, float):
        return "-"
    return f"{peer / ours:.2f}x"


def build_backends(system, ozra_api, peers, footnotes):
    backends = []
    if ozra_api is not None:
        try:
            backends.append(OzraBackend(system, ozra_api))
        except Exception as exc:  # noqa: BLE001
            footnotes.append(f"ozra could not set up '{system.label}': {type(exc).__name__}: {exc}")
    for cls, module, _version in peers:
        try:
            backends.append(cls(system, module))
        except Exception as exc:  # noqa: BLE001
            footnotes.append(f"{cls.name} could not set up '{system.label}': "
                             f"{type(exc).__name__}: {exc}")
    # hand a solved stable density to backends without a (T, P, x) solver
    for solver in backends:
        try:
            dens = solver.densities()
        except Exception:  # noqa: BLE001
            dens = None
        if dens:
            for b in backends:
                b.use_solved_density(dens["stable"], solver.name)
            break
    return backends


def run_system(system, ozra_api, peers, repeat, min_time, abs_us, footnotes):
    backends = build_backends(system, ozra_api, peers, footnotes)
    ozra_b = next((b for b in backends if b.name == "ozra"), None)
    peer_bs = [b for b in backends if b.name != "ozra"]
    for b in backends:
        for note in b.notes:
            if note not in footnotes:
                footnotes.append(note)

    t, d = system.t_rho
    tp_t, tp_p = system.t_p
    print(f"\n== {system.label}: x = {system.x}")
    print(f"   (T, rho) = ({t:g} K, {d:g} mol/m3);  (T, P) = ({tp_t:g} K, {tp_p:g} Pa)")

    results: dict[str, dict[str, object]] = {}
    for key, _label in CASES:
        entries, row = {}, {}
        for b in backends:
            stmt = b.stmts.get(key)
            if stmt is None:
                row[b.name] = None
                continue
            err = check_statement(stmt, b.ns)
            if err:
                row[b.name] = "error"
                footnotes.append(f"{b.name}, {system.label}, {key}: {err}")
                continue
            entries[b.name] = (stmt, b.ns)
        row.update(time_side_by_side(entries, repeat, min_time))
        results[key] = row

    header = f"{'case':<26}{'peer':<12}{'ozra µs':>10}{'peer µs':>10}{'peer/ozra':>11}"
    print(header)
    print("-" * len(header))
    for key, label in CASES:
        row = results[key]
        ours = row.get("ozra") if ozra_b is not None else "-"
        for i, pb in enumerate(peer_bs or [None]):
            peer = row.get(pb.name) if pb is not None else "-"
            print(f"{label if i == 0 else '':<26}{pb.name if pb is not None else '-':<12}"
                  f"{fmt_us(ours) if i == 0 else '':>10}{fmt_us(peer):>10}"
                  f"{fmt_ratio(peer, ours):>11}")

    # pressure relative to the bare builtin call
    parts = []
    for b in backends:
        v = results["pressure"].get(b.name)
        if isinstance(v, float):
            parts.append(f"{b.name} {v / abs_us:.0f}x")
    if parts:
        print(f"pressure(T, rho, x) in units of abs(-1.0): " + ", ".join(parts))

    agreement(system, backends, ozra_b)
    return backends


def agreement(system, backends, ozra_b):
    if len(backends) < 2:
        return
    ref = ozra_b or backends[0]
    t, d = system.t_rho
    print(f"agreement at T = {t:g} K, rho = {d:g} mol/m3 (reference: {ref.name})")
    try:
        p_ref, l_ref = ref.pressure(), ref.lnphi()
    except Exception as exc:  # noqa: BLE001
        print(f"  {ref.name} failed: {type(exc).__name__}: {exc}")
        return
    print(f"  {ref.name:<12} p = {p_ref:.10g} Pa   ln phi = {np.array2string(l_ref, precision=6)}")
    for b in backends:
        if b is ref:
            continue
        try:
            p, l = b.pressure(), b.lnphi()
        except Exception as exc:  # noqa: BLE001
            print(f"  {b.name:<12} failed: {type(exc).__name__}: {exc}")
            continue
        print(f"  {b.name:<12} p = {p:.10g} Pa   |dp|/p = {abs(p - p_ref) / abs(p_ref):.1e}"
              f"   max |d ln phi| = {np.max(np.abs(l - l_ref)):.1e}")
    dens = {}
    for b in backends:
        try:
            r = b.densities()
        except Exception as exc:  # noqa: BLE001
            r = f"{type(exc).__name__}: {exc}"
        if r is not None:
            dens[b.name] = r
    if dens:
        tp_t, tp_p = system.t_p
        ref_name = ref.name if isinstance(dens.get(ref.name), dict) else next(
            (k for k, v in dens.items() if isinstance(v, dict)), None)
        print(f"solved densities at T = {tp_t:g} K, P = {tp_p:g} Pa [mol/m3]")
        for name, r in dens.items():
            if not isinstance(r, dict):
                print(f"  {name:<12} failed: {r}")
                continue
            line = "  ".join(f"{ph} {r[ph]:.8g}" for ph in PHASES)
            if name != ref_name and ref_name is not None:
                rel = max(abs(r[ph] - dens[ref_name][ph]) / dens[ref_name][ph] for ph in PHASES)
                line += f"   max rel. diff vs {ref_name} {rel:.1e}"
            print(f"  {name:<12} {line}")


# --------------------------------------------------------------------------
# CPA: water (srk, cs and kg) and ethanol + water (the iteration), next to
# teqp's and thermopack's CPA on identical parameters
# --------------------------------------------------------------------------

CPA_WATER = dict(name="water", molar_weight=18.01528, tc=647.3, a0=0.12277, b=1.4515e-5, c1=0.67359,
                 epsilon=16655.0, kappa=0.0692, na=2, nb=2)
CPA_ETHANOL = dict(name="ethanol", molar_weight=46.06844, tc=514.71, a0=0.68415, b=4.7508e-5, c1=0.93923,
                   epsilon=21336.0, kappa=0.019212, na=1, nb=1)
# label, records, teqp site lists, thermopack names, x, rdf, (T, rho), (T, P)
CPA_SYSTEMS = [
    ("CPA water, srk + cs", [CPA_WATER], [["e", "e", "H", "H"]], "H2O", [1.0], "cs", (350.0, 54000.0), (350.0, 1e5)),
    ("CPA water, srk + kg", [CPA_WATER], [["e", "e", "H", "H"]], "H2O", [1.0], "kg", (350.0, 53750.0), (350.0, 1e5)),
    ("CPA ethanol + water, kg", [CPA_ETHANOL, CPA_WATER], [["e", "H"], ["e", "e", "H", "H"]], "ETOH,H2O",
     [0.3, 0.7], "kg", (340.0, 31745.0), (340.0, 1e5)),
]
CPA_CASES = [("pressure", "pressure(T, rho, x)"), ("lnphi", "ln phi(T, rho, x)"),
             ("stable", "State.tpx stable")]


def cpa_backends(system, ozra_api, footnotes):
    import ctypes

    label, records, sites, tp_names, x, rdf, (t, d), (tp_t, tp_p) = system
    x = np.array(x)
    out = {}
    if ozra_api is not None:
        import ozra.cpa as ocpa

        pures = [ocpa.CPAPureRecord.new(**r) for r in records]
        binaries = [ocpa.CPABinaryRecord.new(id1="ethanol", id2="water", assoc_rule="cr1")] if len(records) > 1 else []
        eos = ozra_api.EquationOfState.cpa(ocpa.CPAParameters.from_records(pures, binaries, rdf_model=rdf,
                                                                          cubic_model="srk"))
        ns = {"eos": eos, "State": ozra_api.State, "x": x, "t": t, "d": d, "tp_t": tp_t, "tp_p": tp_p}
        out["ozra"] = (ns, {"pressure": "eos.pressure(t, d, x)", "lnphi": "eos.lnphi(t, d, x)",
                            "stable": "State.tpx(eos, tp_t, tp_p, x)"},
                       lambda: (eos.pressure(t, d, x), eos.lnphi(t, d, x),
                                ozra_api.State.tpx(eos, tp_t, tp_p, x).density))
    try:
        import teqp

        peer = teqp.make_model({"kind": "CPA", "validate": False, "model": {
            "cubic": "SRK", "radial_dist": rdf.upper(), "R_gas / J/mol/K": 8.31446261815324,
            "pures": [{"a0i / Pa m^6/mol^2": r["a0"], "bi / m^3/mol": r["b"], "c1": r["c1"], "Tc / K": r["tc"],
                       "epsABi / J/mol": r["epsilon"], "betaABi": r["kappa"], "sites": s}
                      for r, s in zip(records, sites)]}})
        ns = {"m": peer, "np": np, "x": x, "t": t, "d": d, "R": 8.31446261815324}
        out["teqp"] = (ns, {"pressure": "d*R*t*(1.0 + m.get_Ar01(t, d, x))",
                            "lnphi": "np.log(m.get_fugacity_coefficients(t, d*x))"},
                       lambda: (d * 8.31446261815324 * t * (1.0 + peer.get_Ar01(t, d, x)),
                                np.log(peer.get_fugacity_coefficients(t, d * x)), None))
    except Exception as exc:  # noqa: BLE001
        footnotes.append(f"teqp CPA skipped for '{label}': {type(exc).__name__}: {exc}")
    try:
        from thermopack.cpa import cpa

        tp = cpa(tp_names, "SRK")
        tp.s_set_cpa_formulation.argtypes = [ctypes.POINTER(ctypes.c_bool)] * 2
        tp.s_set_cpa_formulation(ctypes.byref(ctypes.c_bool(rdf == "kg")), ctypes.byref(ctypes.c_bool(False)))
        for i, r in enumerate(records, start=1):
            tp.set_pure_params(i, [r["a0"] * 1e6, r["b"] * 1e3, r["epsilon"], r["kappa"], r["c1"]])
        if len(records) > 1:
            tp.set_kij(1, 2, 0.0, 0.0)
        ns = {"tp": tp, "x": x, "v": 1.0 / d, "t": t, "tp_t": tp_t, "tp_p": tp_p, "MINGIBBSPH": tp.MINGIBBSPH}
        out["thermopack"] = (ns, {"pressure": "tp.pressure_tv(t, v, x)", "lnphi": "tp.thermo_tvp(t, v, x)",
                                  "stable": "tp.thermo(tp_t, tp_p, x, MINGIBBSPH, ophase=True, v=True)"},
                             lambda: (tp.pressure_tv(t, 1.0 / d, x)[0], np.array(tp.thermo_tvp(t, 1.0 / d, x)[0]),
                                      1.0 / tp.thermo(tp_t, tp_p, x, tp.MINGIBBSPH, ophase=True, v=True)[2]))
    except Exception as exc:  # noqa: BLE001
        footnotes.append(f"thermopack CPA skipped for '{label}': {type(exc).__name__}: {exc}")
    return out


def run_cpa(ozra_api, repeat, min_time, footnotes):
    cubic_water_us, cubic_ns = None, None
    if ozra_api is not None:
        w = CPA_WATER
        cubic = ozra_api.EquationOfState.cubic(ozra_api.CubicParameters.from_records(
            [ozra_api.CubicPureRecord.new(name="water", molar_weight=w["molar_weight"], tc=w["tc"], a0=w["a0"],
                                          b=w["b"], c1=w["c1"])], cubic_model="srk"))
        cubic_ns = {"eos": cubic, "x": np.array([1.0]), "t": 350.0}
        print("\n== CPA (SRK; thermopack and teqp get the same a0, b, c1, Tc, epsilon, kappa); the cubic srk")
        print("   water with the same a0, b, c1 is timed in the pressure rows, interleaved")
    for system in CPA_SYSTEMS:
        label, (t, d), (tp_t, tp_p) = system[0], system[6], system[7]
        backends = cpa_backends(system, ozra_api, footnotes)
        print(f"\n== {label}: x = {system[4]};  (T, rho) = ({t:g} K, {d:g} mol/m3);  (T, P) = ({tp_t:g} K, {tp_p:g} Pa)")
        header = f"{'case':<24}{'ozra µs':>10}{'teqp µs':>10}{'tp µs':>10}{'teqp/ozra':>11}{'tp/ozra':>9}"
        print(header)
        print("-" * len(header))
        for key, case_label in CPA_CASES:
            entries = {lib: (stmts[key], ns) for lib, (ns, stmts, _) in backends.items() if key in stmts}
            if key == "pressure" and cubic_ns is not None and len(system[1]) == 1:
                entries["cubic"] = ("eos.pressure(t, d, x)", dict(cubic_ns, d=d))  # interleaved with the others
            row = time_side_by_side(entries, repeat, min_time)
            cubic_water_us = row.get("cubic", cubic_water_us)
            ours = row.get("ozra")
            print(f"{case_label:<24}{fmt_us(ours):>10}{fmt_us(row.get('teqp')):>10}"
                  f"{fmt_us(row.get('thermopack')):>10}{fmt_ratio(row.get('teqp'), ours):>11}"
                  f"{fmt_ratio(row.get('thermopack'), ours):>9}")
            if key == "pressure" and ours is not None and cubic_water_us and len(system[1]) == 1:
                print(f"{'':<24}cubic water {fmt_us(cubic_water_us)} µs; CPA / cubic: {ours / cubic_water_us:.2f}x")
        values = {lib: values() for lib, (_, _, values) in backends.items()}
        if "ozra" in values:
            p0, l0, r0 = values["ozra"]
            print(f"agreement with ozra (p = {p0:.10g} Pa, ln phi = {np.array2string(l0, precision=8)}, "
                  f"stable rho = {r0:.10g} mol/m3)")
            for lib, (p, lnphi, rho) in values.items():
                if lib == "ozra":
                    continue
                line = (f"  {lib:<12} pressure |dp|/p = {abs(p - p0) / abs(p0):.1e}   "
                        f"ln phi max |d| = {np.max(np.abs(lnphi - l0)):.1e}")
                if rho is not None:
                    line += f"   stable rho |d|/rho = {abs(rho - r0) / r0:.1e}"
                print(line)


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--quick", action="store_true",
                    help="3 repeats of ~20 ms each instead of 7 of ~200 ms")
    ap.add_argument("--repeat", type=int, default=None, help="number of repeats (median)")
    args = ap.parse_args(argv)
    repeat = args.repeat or (3 if args.quick else 7)
    min_time = 0.02 if args.quick else 0.2

    ozra_api, ozra_info = import_ozra()
    peers, peer_notes = import_peers()

    print(f"Python {platform.python_version()} on {platform.machine()}, numpy {np.__version__}")
    if ozra_api is None:
        print(f"NOTE: ozra is not importable ({ozra_info}).\n"
              f"      Install it with `pip install '.[benchmark]'` from the project root; "
              f"timing peers and the builtin reference only.")
    else:
        print(f"ozra {ozra_info}")
    for _cls, _mod, version in peers:
        print(f"{_cls.name} {version}")
    for note in peer_notes:
        print(f"NOTE: {note}")
    print(f"timing: median of {repeat} repeats, loop count per repeat chosen for "
          f">= {min_time * 1e3:.0f} ms, libraries interleaved")

    abs_us = time_side_by_side({"abs": ("abs(-1.0)", {})}, repeat, min_time)["abs"]
    print(f"\nreference: builtin abs(-1.0)  {abs_us:.4f} µs per call")

    footnotes: list[str] = []
    all_backends = []
    for system in SYSTEMS:
        all_backends.append((system, run_system(system, ozra_api, peers, repeat, min_time,
                                                abs_us, footnotes)))

    run_cpa(ozra_api, repeat, min_time, footnotes)

    print("\nparameters (ours, passed to every library)")
    for system in SYSTEMS:
        print(f"  {system.label} ({system.cubic_model})")
        for c in system.components:
            print(f"  {c.name:>15}: Tc {c.tc:9.3f} K  Pc {c.pc:12.1f} Pa  w {c.w:.6g}")
        for (a, b), k in system.kij.items():
            print(f"  {'kij':>15}: {a} - {b}: {k:+.4f}")
    print("as read back from the peers")
    for system, backends in all_backends:
        for b in backends:
            rows = b.parameter_readback()
            if rows:
                print(f"  {system.label}, {b.name}")
                for r in rows:
                    print(f"  {r}")

    notes = [
        "ratio = peer µs / ozra µs: above 1 means ozra is faster.",
        "n/a = the library has no equivalent call; '-' = nothing to compare.",
        "teqp pressure is rho R T (1 + Ar01) from get_Ar01; teqp ln phi is "
        "log(get_fugacity_coefficients(T, rho x)); both include that arithmetic.",
        "teqp's PR alpha uses the 1976 m(w), identical to PR78 for w <= 0.491 "
        + ("(true for every PR78 component here)." if all(
            c.w <= 0.491 for s in SYSTEMS if s.cubic_model == "pr78" for c in s.components)
           else "; for PR78 with larger w it is given a Mathias-Copeman alpha, "
                "c = [m78(w), 0, 0]."),
        "peer calls go through their Python layers (thermopack: ctypes), as a user "
        "would call them.",
        "CPA: thermopack's CPA uses kg by default and cs after set_cpa_formulation(False, False); "
        "its CR-1 cross association matches ozra's 'cr1'; the ethanol + water kij is 0 for all three "
        "(teqp's CPA has none). thermopack's 'State.tpx stable' row is thermo(..., MINGIBBSPH, v=True), "
        "which also computes ln phi.",
        "ozra's srk takes Soave's rounded constants Omega_a = 0.42748, Omega_b = 0.08664; "
        "the peers use the exact roots (0.4274802..., 0.0866403...), hence relative "
        "differences of about 1e-3 in liquid pressures for srk (pr agrees to rounding).",
    ] + footnotes
    print("\nnotes")
    for n in notes:
        print(f"  - {n}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
