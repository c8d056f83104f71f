"""CPA against the cubic model of the same mixture, teqp and thermopack: pressure, ln phi and State.tpx.

Systems: pure water (4C), water + methanol (4C + 2B, cr1) and water + methanol + ethanol + methane
(cr1 among the associating components, methane inert), SRK with the kg radial distribution function.
The cubic rows are ozra's SRK on the same a0, b, c1 and Tc (the cubic part of the CPA model), so
CPA / cubic is the price of the association term. teqp and thermopack get the same CPA parameters
(teqp's CPA has no kij; all kij are 0 here). Every library is timed interleaved, medians of repeats.

With --baseline DIR (a directory holding another build of the ozra extension module, for example the
build directory of an earlier commit), the same ozra rows are timed in a child process that imports that
build, interleaved repeat by repeat with this process's, and printed side by side ("before", "after").

Run: python benchmarks/bench_cpa.py [--quick] [--baseline DIR]
"""

import argparse
import json
import statistics
import subprocess
import sys
import timeit
from pathlib import Path

import numpy as np

R = 8.31446261815324

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))
from cpa_systems import ETHANOL, METHANOL, WATER  # noqa: E402  (the bundled records)

METHANE = dict(name="methane", molar_weight=16.043, tc=190.56, a0=0.23204, b=2.985e-5, c1=0.44718)
TEQP_SITES = {"water": ["e", "e", "H", "H"], "methanol": ["e", "H"], "ethanol": ["e", "H"], "methane": []}
THERMOPACK_NAMES = {"water": "H2O", "methanol": "MEOH", "ethanol": "ETOH", "methane": "C1"}

# label, records, x, (T, rho) of the property rows, (T, P) of State.tpx (liquid)
SYSTEMS = [
    ("water", [WATER], [1.0], (350.0, 53750.0), (350.0, 1e5)),
    ("water + methanol", [WATER, METHANOL], [0.5, 0.5], (350.0, 40000.0), (350.0, 1e5)),
    ("water + methanol + ethanol + methane", [WATER, METHANOL, ETHANOL, METHANE], [0.4, 0.3, 0.2, 0.1],
     (350.0, 30000.0), (350.0, 1e6)),
]
CASES = ["pressure", "lnphi", "tpx"]


def ozra_statements(ozra, records, x, t, d, tp_t, tp_p):
    """Namespaces and statements of the CPA and the cubic model in one ozra build."""
    import ozra.cpa as ocpa
    import ozra.cubic as ocubic
    from ozra.eos import EquationOfState
    from ozra.state import State

    names = [r["name"] for r in records]
    binaries = [ocpa.CPABinaryRecord.new(id1=a, id2=b, assoc_rule="cr1")
                for i, a in enumerate(names) for b in names[i + 1:]
                if "epsilon" in records[i] and "epsilon" in records[names.index(b)]]
    cpa = EquationOfState.cpa(ocpa.CPAParameters.from_records([ocpa.CPAPureRecord.new(**r) for r in records],
                                                              binaries, rdf_model="kg", cubic_model="srk"))
    cubic_keys = ("name", "molar_weight", "tc", "a0", "b", "c1")
    cubic = EquationOfState.cubic(ocubic.CubicParameters.from_records(
        [ocubic.CubicPureRecord.new(**{k: r[k] for k in cubic_keys}) for r in records], cubic_model="srk"))
    statements = {"pressure": "eos.pressure(t, d, x)", "lnphi": "eos.lnphi(t, d, x)",
                  "tpx": "State.tpx(eos, tp_t, tp_p, x, 'liquid')"}
    base = {"State": State, "x": np.array(x), "t": t, "d": d, "tp_t": tp_t, "tp_p": tp_p}
    return {"cpa": (dict(base, eos=cpa), statements), "cubic": (dict(base, eos=cubic), statements)}


def teqp_statements(records, x, t, d):
    import teqp

    model = teqp.make_model({"kind": "CPA", "validate": False, "model": {
        "cubic": "SRK", "radial_dist": "KG", "R_gas / J/mol/K": R,
        "pures": [{"a0i / Pa m^6/mol^2": r["a0"], "bi / m^3/mol": r["b"], "c1": r["c1"], "Tc / K": r["tc"],
                   "epsABi / J/mol": r.get("epsilon", 0.0), "betaABi": r.get("kappa", 0.0),
                   "sites": TEQP_SITES[r["name"]]} for r in records]}})
    ns = {"m": model, "np": np, "x": np.array(x), "t": t, "d": d, "R": R}
    return ns, {"pressure": "d*R*t*(1.0 + m.get_Ar01(t, d, x))",
                "lnphi": "np.log(m.get_fugacity_coefficients(t, d*x))"}


def thermopack_statements(records, x, t, d, tp_t, tp_p):
    import ctypes

    from thermopack.cpa import cpa

    tp = cpa(",".join(THERMOPACK_NAMES[r["name"]] for r in records), "SRK")
    tp.s_set_cpa_formulation.argtypes = [ctypes.POINTER(ctypes.c_bool)] * 2
    tp.s_set_cpa_formulation(ctypes.byref(ctypes.c_bool(True)), ctypes.byref(ctypes.c_bool(False)))
    for i, r in enumerate(records, start=1):
        tp.set_pure_params(i, [r["a0"] * 1e6, r["b"] * 1e3, r.get("epsilon", 0.0), r.get("kappa", 0.0), r["c1"]])
    for i in range(1, len(records) + 1):
        for j in range(i + 1, len(records) + 1):
            tp.set_kij(i, j, 0.0, 0.0)
    ns = {"tp": tp, "x": np.array(x), "v": 1.0 / d, "t": t, "tp_t": tp_t, "tp_p": tp_p, "LIQPH": tp.LIQPH}
    return ns, {"pressure": "tp.pressure_tv(t, v, x)", "lnphi": "tp.thermo_tvp(t, v, x)",
                "tpx": "tp.specific_volume(tp_t, tp_p, x, LIQPH)"}


def calibrate(stmt, ns, min_time):
    timer = timeit.Timer(stmt, globals=ns)
    number = 1
    while timer.timeit(number) < min_time:
        number *= 4
    return timer, number


def ozra_setup(min_time, with_namespaces=False):
    """(key -> timer, number) for every ozra row of every system, and the namespaces and statements."""
    import ozra

    rows, namespaces = {}, {}
    for label, records, x, (t, d), (tp_t, tp_p) in SYSTEMS:
        for model, (ns, statements) in ozra_statements(ozra, records, x, t, d, tp_t, tp_p).items():
            namespaces[f"{label}|{model}"] = (ns, statements)
            for case in CASES:
                rows[f"{label}|{model}|{case}"] = calibrate(statements[case], ns, min_time)
    return (rows, namespaces) if with_namespaces else rows


def child(min_time):
    """The baseline side: set up, then time one repeat of every row on each line read, answer in JSON."""
    # An editable install redirects `import ozra` ahead of the path; the baseline must come from the path.
    sys.meta_path[:] = [f for f in sys.meta_path if "Redirecting" not in type(f).__name__]
    rows = ozra_setup(min_time)
    import ozra

    print(json.dumps(ozra.__file__), flush=True)
    for _ in sys.stdin:
        print(json.dumps({k: timer.timeit(n) / n * 1e6 for k, (timer, n) in rows.items()}), flush=True)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--quick", action="store_true", help="3 repeats of ~20 ms instead of 7 of ~100 ms")
    ap.add_argument("--baseline", help="directory of another ozra build, timed as 'before'")
    ap.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args(argv)
    min_time = 0.02 if args.quick else 0.1
    repeat = 3 if args.quick else 7
    if args.child:
        child(min_time)
        return 0

    rows, rows_ns = ozra_setup(min_time, with_namespaces=True)
    import ozra

    print(f"after: {ozra.__file__}")
    footnotes = []
    for label, records, x, (t, d), (tp_t, tp_p) in SYSTEMS:
        for peer, make in (("teqp", lambda: teqp_statements(records, x, t, d)),
                           ("thermopack", lambda: thermopack_statements(records, x, t, d, tp_t, tp_p))):
            try:
                ns, statements = make()
                rows_ns[f"{label}|{peer}"] = (ns, statements)
                for case, stmt in statements.items():
                    rows[f"{label}|{peer}|{case}"] = calibrate(stmt, ns, min_time)
            except Exception as exc:  # noqa: BLE001
                footnotes.append(f"{peer} skipped for {label}: {type(exc).__name__}: {exc}")

    baseline = None
    if args.baseline:
        baseline = subprocess.Popen([sys.executable, __file__, "--child"] + (["--quick"] if args.quick else []),
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                    stderr=subprocess.DEVNULL,
                                    env={"PYTHONPATH": args.baseline, "PATH": "/usr/bin:/bin"})
        print(f"before: {json.loads(baseline.stdout.readline())}")

    samples = {k: [] for k in rows}
    before = {}
    for _ in range(repeat):
        for key, (timer, number) in rows.items():
            samples[key].append(timer.timeit(number) / number * 1e6)
        if baseline:
            baseline.stdin.write("\n")
            baseline.stdin.flush()
            for key, v in json.loads(baseline.stdout.readline()).items():
                before.setdefault(key, []).append(v)
    if baseline:
        baseline.stdin.close()
        baseline.wait()
    median = {k: statistics.median(v) for k, v in samples.items() if v}
    before = {k: statistics.median(v) for k, v in before.items()}

    def us(key, table):
        return f"{table[key]:8.2f}" if key in table else f"{'-':>8}"

    def ratio(a, b):
        return f"{a / b:8.1f}" if a is not None and b else f"{'-':>8}"

    print(f"µs per Python call, medians of {repeat} interleaved repeats; ratios: cpa/cubic, peer/cpa")
    header = (f"{'system':<38}{'case':<10}{'cpa':>8}{'cubic':>8}{'cpa/cub':>8}{'teqp':>8}{'teqp/cpa':>9}"
              f"{'tp':>8}{'tp/cpa':>8}")
    if baseline:
        header += f"{'before':>9}{'cpa/cub':>8}"
    print(header)
    print("-" * len(header))
    for label, *_ in SYSTEMS:
        for case in CASES:
            k = lambda side: f"{label}|{side}|{case}"  # noqa: E731
            cpa, cub = median.get(k("cpa")), median.get(k("cubic"))
            line = (f"{label:<38}{case:<10}{us(k('cpa'), median)}{us(k('cubic'), median)}{ratio(cpa, cub)}"
                    f"{us(k('teqp'), median)} {ratio(median.get(k('teqp')), cpa)}"
                    f"{us(k('thermopack'), median)}{ratio(median.get(k('thermopack')), cpa)}")
            if baseline:
                line += f" {us(k('cpa'), before)}{ratio(before.get(k('cpa')), before.get(k('cubic')))}"
            print(line)
    print("\nagreement of the pressure (T, rho) with ozra's CPA, relative")
    for label, *_ in SYSTEMS:
        ns, stmts = rows_ns[f"{label}|cpa"]
        ours = eval(stmts["pressure"], ns)  # noqa: S307
        line = f"  {label:<38}p = {ours:.10g} Pa"
        for peer in ("teqp", "thermopack"):
            if f"{label}|{peer}" in rows_ns:
                pns, pstmts = rows_ns[f"{label}|{peer}"]
                theirs = np.ravel(eval(pstmts["pressure"], pns))[0]  # noqa: S307
                line += f"   {peer} {abs(theirs - ours) / abs(ours):.1e}"
        print(line)
    print("\nnotes")
    print("  - tpx: ozra State.tpx(..., 'liquid'); thermopack specific_volume(T, P, x, LIQPH); teqp has no (T, P)")
    print("    density solver for mixtures.")
    print("  - teqp pressure is rho R T (1 + Ar01); teqp ln phi is log(get_fugacity_coefficients(T, rho x));")
    print("    thermopack ln phi is thermo_tvp(T, v, x). Peers go through their Python layers.")
    for note in footnotes:
        print(f"  - {note}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
