"""Caloric properties of a State: residual parts and the pressure derivatives next to thermopack's on
identical parameters (cubic srk and pr78 with kij, CPA water, water + methanol, water + methane; gas
and liquid states), total values next to thermopack's with the same ideal-gas Cp, thermodynamic
identities on random states, and the closed-form ideal-gas integrals against quadrature.

thermopack's total values of the CPA systems use its own ideal-gas Cp; our component records are given,
at each state, a constant Cp equal to thermopack's mixture Cp there (its total minus residual dh/dT at
that T), so that cp, cv, the speed of sound and the Joule-Thomson coefficient are compared on identical
models. The cubic systems' pseudo components get a constant Cp of each component in both libraries.
"""

import warnings
from ctypes import POINTER, byref, c_bool

import mpmath
import numpy as np
import pytest
from hypothesis import example, given, settings
from hypothesis import strategies as st

from conftest import R_GAS as R
from conftest import WATER
from cpa_systems import METHANOL
from cpa_systems import WATER as CPA_WATER
from flash_peers import cubic_pure
from ozra.cpa import CPABinaryRecord, CPAParameters, CPAPureRecord
from ozra.cubic import CubicBinaryRecord, CubicParameters, CubicPureRecord
from ozra.eos import EquationOfState
from ozra.state import State

thermopack = pytest.importorskip("thermopack")

GASES = {
    "polynomial": {"model": "polynomial", "coefficients": [33.46, -6.8e-3, 2.9e-5, -1.2e-8, 1.1e-12]},
    "short polynomial": {"model": "polynomial", "coefficients": [29.1, 2e-3]},
    "dippr107": {"model": "dippr107", "coefficients": [33363.0e-3, 26790.0e-3, 2610.5, 8896.0e-3, 1169.0],
                 "t_min": 100.0, "t_max": 2273.15},
    "constant": {"model": "constant", "coefficients": [35.0], "t_max": 1000.0},
}


# ---------------------------------------------------------------------------------------------
# Systems built in ozra and thermopack on identical parameters, as (make_ours(ideal_gas), peer, x)


def cubic_system(model, names, kij, x):
    from thermopack.cubic import cubic

    pure = [cubic_pure()[n] for n in names]
    ids = ",".join(["PSEUDO"] * len(names))
    eos, alpha = ("SRK", "Classic") if model == "srk" else ("PR", "PR78")
    peer = cubic(ids, eos, alpha=alpha)
    # the molar weights in g/mol, as thermopack keeps its own components' (its docstring says kg/mol, but
    # its speed of sound then comes out sqrt(1000) times too high)
    peer.init_pseudo(ids, [r["tc"] for r in pure], [r["pc"] for r in pure], [r["w"] for r in pure],
                     [r["molar_weight"] for r in pure], alpha=alpha)
    if kij:
        peer.set_kij(1, 2, kij)
    # thermopack's srk Omega_a and Omega_b carry more digits than ours (0.42748, 0.08664): give our records
    # its a and b, with Soave's (1972) kappa(omega) as c1
    a, b = peer.get_energy_constants() * 1e-6, peer.get_covolumes() * 1e-3
    fields = [{k: r[k] for k in ("name", "molar_weight", "tc", "pc", "w")} for r in pure]
    if model == "srk":
        fields = [dict(name=f["name"], molar_weight=f["molar_weight"], tc=f["tc"], a=ai, b=bi,
                       c1=0.48 + 1.574 * f["w"] - 0.176 * f["w"] ** 2) for f, ai, bi in zip(fields, a, b)]

    def ours(gas=None):
        """`gas`: one ideal-gas entry for every component, or a list of one per component."""
        gases = gas if isinstance(gas, list) else [gas] * len(fields)
        records = [CubicPureRecord.new(**f, **({} if g is None else {"ideal_gas": g})) for f, g in zip(fields, gases)]
        binary = [CubicBinaryRecord.new(id1=names[0], id2=names[1], kij={"a": kij})] if kij else []
        return EquationOfState.cubic(CubicParameters.from_records(records, binary, cubic_model=model))

    return ours, peer, np.array(x)


def cpa_system(records, ids, kij, x):
    from thermopack.cpa import cpa

    peer = cpa(ids, "SRK")
    peer.s_set_cpa_formulation.argtypes = [POINTER(c_bool), POINTER(c_bool)]
    peer.s_set_cpa_formulation(byref(c_bool(True)), byref(c_bool(False)))
    records = [dict(r) for r in records]
    for i, r in enumerate(records, start=1):
        r["molar_weight"] = peer.compmoleweight(i)  # thermopack's, for the speed of sound
        if r.get("na"):
            peer.set_pure_params(i, [r["a0"] * 1e6, r["b"] * 1e3, r["epsilon"], r["kappa"], r["c1"]])
        else:  # see flash_peers.cpa_water_methane: an inert component keeps thermopack's a0, b, c1
            a0, b, _, _, c1 = peer.get_pure_params(i)
            r.update(a0=a0 * 1e-6, b=b * 1e-3, c1=c1)
    binary = []
    if len(records) == 2:
        peer.set_kij(1, 2, kij, 0.0)
        rule = {"assoc_rule": "cr1"} if all(r.get("na") for r in records) else {}
        binary = [dict(id1=records[0]["name"], id2=records[1]["name"], kij={"a": kij, "b": 0.0}, **rule)]

    def ours(gas=None):
        extra = {} if gas is None else {"ideal_gas": gas}
        return EquationOfState.cpa(CPAParameters.from_records(
            [CPAPureRecord.new(**r, **extra) for r in records], [CPABinaryRecord.new(**b) for b in binary],
            rdf_model="kg", cubic_model="srk"))

    return ours, peer, np.array(x)


CPA_METHANE = dict(name="methane", molar_weight=16.04246, tc=190.555)
SYSTEMS = {
    "srk methane + n-butane": lambda: cubic_system("srk", ["methane", "n-butane"], 0.0, [0.7, 0.3]),
    "pr78 methane + n-hexane kij": lambda: cubic_system("pr78", ["methane", "n-hexane"], 0.04, [0.6, 0.4]),
    "cpa water": lambda: cpa_system([CPA_WATER], "H2O", 0.0, [1.0]),
    "cpa water + methanol": lambda: cpa_system([CPA_WATER, METHANOL], "H2O,MEOH", -0.09, [0.3, 0.7]),
    "cpa water + methane": lambda: cpa_system([CPA_WATER, CPA_METHANE], "H2O,C1", 0.05, [0.95, 0.05]),
}
# (T, P, phase) of a gas and a liquid state of each system
STATES = {
    "srk methane + n-butane": [(350.0, 2e5, "vapor"), (250.0, 8e6, "liquid")],
    "pr78 methane + n-hexane kij": [(400.0, 1e5, "vapor"), (300.0, 5e6, "liquid")],
    "cpa water": [(500.0, 1e5, "vapor"), (320.0, 1e5, "liquid")],
    "cpa water + methanol": [(450.0, 1e5, "vapor"), (310.0, 1e6, "liquid")],
    "cpa water + methane": [(480.0, 2e5, "vapor"), (300.0, 1e7, "liquid")],
}
REL = 1e-9


@pytest.fixture(scope="module", params=SYSTEMS)
def system(request):
    return request.param, *SYSTEMS[request.param]()


# The CPA systems' components are thermopack's own, with its ideal-gas Cp; the cubic systems' pseudo
# components have none, and are given a constant Cp of each component, the same in both libraries.
@pytest.fixture(scope="module", params=[name for name in SYSTEMS if name.startswith("cpa")])
def cpa_case(request):
    return request.param, *SYSTEMS[request.param]()


CUBIC_CP = [35.0, 105.0]  # J/(mol K), near methane's and n-butane's at 300 K


@pytest.fixture(scope="module", params=[name for name in SYSTEMS if not name.startswith("cpa")])
def cubic_case(request):
    return request.param, *SYSTEMS[request.param]()


def test_residual_parts_and_derivatives_agree_with_thermopack(system):
    name, make, peer, x = system
    ours = make()
    for t, p, phase in STATES[name]:
        state = State.tpx(ours, t, p, x, phase)
        flag = peer.VAPPH if phase == "vapor" else peer.LIQPH
        v = 1.0 / state.density
        (v_peer,) = peer.specific_volume(t, state.pressure, x, flag)
        assert v == pytest.approx(v_peer, rel=REL)
        h, dhdt, dhdp = peer.enthalpy(t, state.pressure, x, flag, dhdt=True, dhdp=True, residual=True)
        (s,) = peer.entropy(t, state.pressure, x, flag, residual=True)
        _, dudt = peer.internal_energy_tv(t, v, x, dedt=True, property_flag="R")
        _, dpdt, dpdv, dpdn = peer.pressure_tv(t, v, x, dpdt=True, dpdv=True, dpdn=True)
        assert state.enthalpy(residual=True) == pytest.approx(h, rel=REL)
        assert state.entropy(residual=True) == pytest.approx(s, rel=REL)
        assert state.isochoric_heat_capacity(residual=True) == pytest.approx(dudt, rel=REL)
        assert state.isobaric_heat_capacity(residual=True) == pytest.approx(dhdt, rel=REL)
        assert state.dp_dt() == pytest.approx(dpdt, rel=REL)
        assert state.dp_drho() == pytest.approx(-dpdv * v * v, rel=REL)
        assert state.isothermal_compressibility() == pytest.approx(-1.0 / (v * dpdv), rel=REL)
        assert state.isobaric_expansivity() == pytest.approx(-dpdt / (v * dpdv), rel=REL)
        np.testing.assert_allclose(state.partial_molar_volumes(), -np.array(dpdn) / dpdv, rtol=REL)


def test_total_values_agree_with_thermopack_on_the_same_ideal_gas(cpa_case):
    name, make, peer, x = cpa_case
    for t, p, phase in STATES[name]:
        flag = peer.VAPPH if phase == "vapor" else peer.LIQPH
        _, dhdt, dhdp = peer.enthalpy(t, p, x, flag, dhdt=True, dhdp=True)
        _, dhdt_res = peer.enthalpy(t, p, x, flag, dhdt=True, residual=True)
        cp_ideal = dhdt - dhdt_res
        state = State.tpx(make({"model": "constant", "coefficients": [cp_ideal]}), t, p, x, phase)
        _, dudt = peer.internal_energy_tv(t, 1.0 / state.density, x, dedt=True)
        (w,) = [peer.speed_of_sound(t, state.pressure, x, x, x, float(phase == "vapor"), float(phase != "vapor"),
                                    flag)]
        assert state.isobaric_heat_capacity() == pytest.approx(dhdt, rel=1e-8)
        assert state.isochoric_heat_capacity() == pytest.approx(dudt, rel=1e-8)
        assert state.speed_of_sound() == pytest.approx(w, rel=1e-8)
        assert state.joule_thomson() == pytest.approx(-dhdp / dhdt, rel=1e-8)


def test_cubic_total_values_and_differences_agree_with_thermopack(cubic_case):
    name, make, peer, x = cubic_case
    ours = make([{"model": "constant", "coefficients": [cp]} for cp in CUBIC_CP])
    # thermopack's correlation 8 is a constant Cp/R; set here, since its pseudo components share their
    # ideal-gas data with every other model of pseudo components made since
    for j, cp in enumerate(CUBIC_CP, start=1):
        peer.set_ideal_cp(j, 8, [cp / R])
    values = []
    for t, p, phase in STATES[name]:
        flag = peer.VAPPH if phase == "vapor" else peer.LIQPH
        state = State.tpx(ours, t, p, x, phase)
        _, dhdt, dhdp = peer.enthalpy(t, state.pressure, x, flag, dhdt=True, dhdp=True)
        # a pseudo component's enthalpy of formation is a placeholder of 1e20 J/mol in thermopack, which
        # leaves no digits of its total enthalpy: its residual one plus the ideal gas's exact integral
        (h_residual,) = peer.enthalpy(t, state.pressure, x, flag, residual=True)
        h = h_residual + float(np.dot(x, CUBIC_CP)) * t
        (s,) = peer.entropy(t, state.pressure, x, flag)
        # thermopack's internal_energy_tv leaves a pseudo component's set Cp out: cv from its cp instead,
        # cv = cp + T (dP/dT)_V^2 / (dP/dV)_T
        _, dpdt, dpdv = peer.pressure_tv(t, 1.0 / state.density, x, dpdt=True, dpdv=True)
        w = peer.speed_of_sound(t, state.pressure, x, x, x, float(phase == "vapor"), float(phase != "vapor"), flag)
        assert state.isobaric_heat_capacity() == pytest.approx(dhdt, rel=1e-8)
        assert state.isochoric_heat_capacity() == pytest.approx(dhdt + t * dpdt**2 / dpdv, rel=1e-8)
        assert state.speed_of_sound() == pytest.approx(w, rel=1e-8)
        assert state.joule_thomson() == pytest.approx(-dhdp / dhdt, rel=1e-8)
        values.append((state, h, s))
    # between the gas and the liquid state, at other temperatures and pressures: the ideal-gas parts
    # (the integrals of the same Cp) and the residual parts together
    (a, ha, sa), (b, hb, sb) = values
    assert b.enthalpy() - a.enthalpy() == pytest.approx(hb - ha, rel=1e-8)
    assert b.entropy() - a.entropy() == pytest.approx(sb - sa, rel=1e-8)


def test_enthalpy_and_entropy_differences_agree_with_thermopack(cpa_case):
    name, make, peer, x = cpa_case
    (t1, p1, ph1), (t2, p2, ph2) = STATES[name]
    # the same linear Cp in both: thermopack's ideal Cp is not ours, so compare differences along an
    # isotherm, where the ideal-gas part is -R ln(p2/p1) for the entropy and nothing for the enthalpy
    ours = make({"model": "constant", "coefficients": [30.0]})
    for t in (t1, t2):
        a, b = State.tpx(ours, t, p1, x, ph1), State.tpx(ours, t, p2, x, ph2)
        fa, fb = (peer.VAPPH if ph == "vapor" else peer.LIQPH for ph in (ph1, ph2))
        (ha,), (hb,) = peer.enthalpy(t, a.pressure, x, fa), peer.enthalpy(t, b.pressure, x, fb)
        (sa,), (sb,) = peer.entropy(t, a.pressure, x, fa), peer.entropy(t, b.pressure, x, fb)
        assert b.enthalpy() - a.enthalpy() == pytest.approx(hb - ha, rel=1e-8)
        assert b.entropy() - a.entropy() == pytest.approx(sb - sa, rel=1e-8)


# ---------------------------------------------------------------------------------------------
# Identities on random states


def identity_models():
    gas = GASES["polynomial"]
    methane = dict(name="methane", molar_weight=16.04246, tc=190.56, pc=4599000.0, w=0.011, ideal_gas=gas)
    propane = dict(name="propane", molar_weight=44.1, tc=369.83, pc=4248000.0, w=0.152,
                   ideal_gas=GASES["dippr107"])
    cubic = EquationOfState.cubic(CubicParameters.from_records(
        [CubicPureRecord.new(**methane), CubicPureRecord.new(**propane)],
        [CubicBinaryRecord.new(id1="methane", id2="propane", kij={"a": 0.02, "b": 1e-5})], cubic_model="pr78"))
    cpa = EquationOfState.cpa(CPAParameters.from_records(
        [CPAPureRecord.new(**CPA_WATER, ideal_gas=gas), CPAPureRecord.new(**METHANOL, ideal_gas=GASES["dippr107"])],
        [CPABinaryRecord.new(id1="water", id2="methanol", kij={"a": -0.09}, assoc_rule="cr1")],
        rdf_model="cs", cubic_model="srk"))
    return {"cubic": cubic, "cpa": cpa}


MODELS = identity_models()


@settings(max_examples=40, deadline=None)
@given(model=st.sampled_from(sorted(MODELS)), t=st.floats(280.0, 600.0), p=st.floats(1e4, 2e7),
       x0=st.floats(0.05, 0.95), phase=st.sampled_from(["vapor", "liquid"]))
@example(model="cpa", t=495.0, p=1e4, x0=0.0546875, phase="liquid")  # metastable liquid, curved h(T)
@example(model="cpa", t=280.0, p=1e4, x0=0.05, phase="liquid")  # Z = 1e-5
@example(model="cpa", t=543.0, p=9934459.0, x0=0.875, phase="vapor")  # near critical: cp = 637
def test_identities_on_random_states(model, t, p, x0, phase):
    eos = MODELS[model]
    x = np.array([x0, 1.0 - x0])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            state = State.tpx(eos, t, p, x, phase)
        except RuntimeError:
            return
        h, s, g = state.enthalpy(), state.entropy(), state.gibbs_energy()
        u, a = state.internal_energy(), state.helmholtz_energy()
        cp, cv = state.isobaric_heat_capacity(), state.isochoric_heat_capacity()
        kappa, alpha = state.isothermal_compressibility(), state.isobaric_expansivity()
        if state.dp_drho() <= 0.0:
            return
        # 1e-9, where Z of a liquid at low pressure (as small as 1e-5) comes from 1 - V F_V with the
        # rounding of numbers near 1
        scale = abs(h) + abs(t * s) + R * t
        assert h == pytest.approx(g + t * s, abs=1e-12 * scale)
        assert u == pytest.approx(a + t * s, abs=1e-12 * scale)
        assert h - u == pytest.approx(state.pressure / state.density, rel=1e-9)
        assert cp - cv == pytest.approx(t * alpha**2 / (state.density * kappa), rel=1e-9)
        for residual in (True, False):
            assert state.gibbs_energy(residual) == pytest.approx(
                state.enthalpy(residual) - t * state.entropy(residual), abs=1e-12 * scale)
        assert state.gibbs_energy(residual=True) == pytest.approx(state.gibbs(), abs=1e-9 * scale)
        assert state.entropy(residual=True) == pytest.approx(state.tp_entropy(), rel=1e-9, abs=1e-9 * R)
        assert state.helmholtz_energy(residual=True) == pytest.approx(
            state.helmholtz() - R * t * np.log(state.compressibility()), abs=1e-9 * scale)
        # cp against a central difference of h in T at fixed P (same root branch), Richardson-extrapolated
        # (error O(dt^4)); the step shrinks where h(T) curves strongly (near a critical point)
        def quotient(dt):
            try:
                up, down = (State.tpx(eos, t + k * dt, p, x, phase) for k in (1, -1))
            except RuntimeError:
                return None
            if abs(up.density / state.density - 1.0) > 0.2 or abs(down.density / state.density - 1.0) > 0.2:
                return None  # another root
            return (up.enthalpy() - down.enthalpy()) / (2 * dt)

        dt = 1e-4 * t
        d1, d2 = quotient(dt), quotient(dt / 2)
        while d1 is not None and d2 is not None and abs(d2 - d1) > 1e-6 * abs(d2) and dt > 1e-7 * t:
            dt /= 10
            d1, d2 = quotient(dt), quotient(dt / 2)
        if d1 is None or d2 is None:
            return
        assert cp == pytest.approx((4 * d2 - d1) / 3, rel=1e-6)
        # the Joule-Thomson coefficient is -(dh/dP)_T / cp, with (dh/dP)_T = v (1 - T alpha_p)
        dh_dp = (1.0 - t * alpha) / state.density
        assert state.joule_thomson() == pytest.approx(-dh_dp / cp, rel=1e-12)
        # the partial molar volumes add up to the molar volume
        assert float(np.dot(x, state.partial_molar_volumes())) == pytest.approx(1.0 / state.density, rel=1e-12)


def test_a_total_property_names_the_components_without_ideal_gas_data():
    ours, _, x = cubic_system("srk", ["methane", "n-butane"], 0.0, [0.5, 0.5])
    records = [CubicPureRecord.new(name="methane", molar_weight=16.04, tc=190.56, pc=4599000.0, w=0.011,
                                   ideal_gas=GASES["constant"]),
               CubicPureRecord.new(name="n-butane", molar_weight=58.12, tc=425.12, pc=3796000.0, w=0.2)]
    eos = EquationOfState.cubic(CubicParameters.from_records(records, cubic_model="srk"))
    state = State.tpx(eos, 300.0, 1e5, x, "vapor")
    for method in ("enthalpy", "entropy", "internal_energy", "helmholtz_energy", "gibbs_energy",
                   "isochoric_heat_capacity", "isobaric_heat_capacity", "speed_of_sound", "joule_thomson"):
        with pytest.raises(ValueError, match="no ideal-gas heat capacity for `n-butane`: "):
            getattr(state, method)()
    for method in ("enthalpy", "entropy", "internal_energy", "helmholtz_energy", "gibbs_energy",
                   "isochoric_heat_capacity", "isobaric_heat_capacity"):
        assert np.isfinite(getattr(state, method)(residual=True))
    assert state.isothermal_compressibility() > 0.0 and state.dp_dt() > 0.0


# ---------------------------------------------------------------------------------------------
# The ideal-gas part: total minus residual values of a State
def cp_of(gas):
    c = gas["coefficients"]
    if gas["model"] == "polynomial":
        return lambda t: sum(ci * t**k for k, ci in enumerate(c))
    if gas["model"] == "dippr107":
        a, b, cc, d, e = (mpmath.mpf(v) for v in c)
        return lambda t: a + b * ((cc / t) / mpmath.sinh(cc / t)) ** 2 + d * ((e / t) / mpmath.cosh(e / t)) ** 2
    return lambda t: mpmath.mpf(c[0])


@pytest.mark.parametrize("gas", GASES.values(), ids=GASES)
@pytest.mark.parametrize("t", [150.0, 298.15, 450.0, 1000.0])
def test_closed_form_integrals_agree_with_quadrature(gas, t):
    mpmath.mp.dps = 30
    eos = EquationOfState.cubic(CubicParameters.from_records(
        [CubicPureRecord.new(**WATER, ideal_gas=gas)], cubic_model="srk"))
    p = 2e4
    state = State.tpx(eos, t, p, np.array([1.0]), "vapor")
    cp = cp_of(gas)
    h = float(mpmath.quad(cp, [298.15, t]))
    s = float(mpmath.quad(lambda u: cp(u) / u, [298.15, t]) - R * mpmath.log(p / 1e5))
    tol = dict(rel=1e-12, abs=1e-9)
    assert state.enthalpy() - state.enthalpy(residual=True) == pytest.approx(h, **tol)
    assert state.entropy() - state.entropy(residual=True) == pytest.approx(s, **tol)
    assert state.isobaric_heat_capacity() - state.isobaric_heat_capacity(residual=True) == pytest.approx(
        float(cp(t)), rel=1e-13)


def test_mixing_entropy_and_the_reference_state():
    gas = GASES["constant"]
    eos = EquationOfState.cubic(CubicParameters.from_records(
        [CubicPureRecord.new(**WATER, ideal_gas=gas),
         CubicPureRecord.new(name="methane", molar_weight=16.04, tc=190.56, pc=4599000.0, w=0.011, ideal_gas=gas)],
        cubic_model="srk"))
    x = np.array([0.25, 0.75])
    state = State.tpx(eos, 298.15, 1e5, x, "vapor")
    assert state.enthalpy() == pytest.approx(state.enthalpy(residual=True), abs=1e-12)
    mixing = -R * float(np.sum(x * np.log(x)))
    assert state.entropy() - state.entropy(residual=True) == pytest.approx(mixing, rel=1e-13)


def test_states_outside_the_data_range_warn():
    eos = EquationOfState.cubic(CubicParameters.from_records(
        [CubicPureRecord.new(**WATER, ideal_gas=GASES["constant"])], cubic_model="srk"))
    hot = State.tpx(eos, 1200.0, 1e5, np.array([1.0]), "vapor")
    with pytest.warns(UserWarning, match=r"temperature 1200 K is outside the range of the ideal-gas data of `water` "
                                         r"\(0 K to 1000 K\)"):
        hot.enthalpy()
    with pytest.warns(UserWarning):
        hot.speed_of_sound()
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        hot.enthalpy(residual=True)
        State.tpx(eos, 900.0, 1e5, np.array([1.0]), "vapor").enthalpy()


# ---------------------------------------------------------------------------------------------
# Phase equilibria: the feed's values


def bundled(model, names, **options):
    from flash_peers import PARAMETERS

    cls = CubicParameters if model == "cubic" else CPAParameters
    make = EquationOfState.cubic if model == "cubic" else EquationOfState.cpa
    return make(cls.from_json(names, str(PARAMETERS / model / "pure.json"), str(PARAMETERS / model / "binary.json"),
                              **options))


def test_the_feed_values_of_a_flash_are_the_phase_sums():
    eos = bundled("cubic", ["methane", "n-hexane"], cubic_model="pr78")
    z = np.array([0.6, 0.4])
    equilibrium = State.tp_flash(eos, 300.0, 5e6, z)
    phases, fractions = equilibrium.phases, equilibrium.fractions
    assert len(phases) == 2
    for method in ("enthalpy", "entropy", "internal_energy"):
        for residual in (False, True):
            expected = sum(b * getattr(s, method)(residual) for b, s in zip(fractions, phases))
            assert getattr(equilibrium, method)(residual=residual) == pytest.approx(expected, rel=1e-14, abs=1e-12)
    assert equilibrium.volume() == pytest.approx(sum(b / s.density for b, s in zip(fractions, phases)), rel=1e-14)
    # the lever rule: the feed's amounts of each component are those of the phases
    np.testing.assert_allclose(sum(b * s.composition for b, s in zip(fractions, phases)), z, rtol=1e-9)


@pytest.mark.parametrize("model, name, options", [("cpa", "water", dict(rdf_model="kg", cubic_model="srk")),
                                                  ("cubic", "propane", dict(cubic_model="pr78"))])
def test_the_heat_of_vaporisation_of_a_pure_fluid_is_t_times_its_entropy(model, name, options):
    # equal Gibbs energies at saturation: h_vap - h_liq = T (s_vap - s_liq) (Clapeyron)
    eos = bundled(model, [name], **options)
    equilibrium = State.bubble_point(eos, np.array([1.0]), temperature=330.0)
    vapour, liquid = equilibrium.phases
    latent = vapour.enthalpy() - liquid.enthalpy()
    assert latent > 0.0
    assert latent == pytest.approx(330.0 * (vapour.entropy() - liquid.entropy()), rel=1e-9)
    assert vapour.gibbs_energy() == pytest.approx(liquid.gibbs_energy(), abs=1e-9 * latent)


# ---------------------------------------------------------------------------------------------
# Array forms


RESIDUAL_ARRAYS = ["enthalpy", "entropy", "internal_energy", "helmholtz_energy", "gibbs_energy",
                   "isochoric_heat_capacity", "isobaric_heat_capacity"]
PLAIN_ARRAYS = ["speed_of_sound", "joule_thomson", "isothermal_compressibility", "isobaric_expansivity", "dp_dt",
                "dp_drho"]


@pytest.mark.parametrize("model", sorted(MODELS))
def test_array_forms_equal_the_state_methods_bit_for_bit(model):
    eos = MODELS[model]
    t = np.array([[300.0], [450.0]])
    d = np.array([5.0, 500.0, 15000.0])
    xs = np.array([[0.3, 0.7], [0.6, 0.4], [0.9, 0.1]])
    for name in RESIDUAL_ARRAYS + PLAIN_ARRAYS:
        for residual in ((False, True) if name in RESIDUAL_ARRAYS else (None,)):
            kwargs = {} if residual is None else {"residual": residual}
            values = getattr(eos, name + "_array")(t, d, xs, **kwargs)
            assert values.shape == (2, 3)
            for i in range(2):
                for j in range(3):
                    state = State.tdx(eos, float(t[i, 0]), float(d[j]), xs[j])
                    expected = getattr(state, name)(**kwargs)  # NaN where ln Z of a negative pressure
                    assert np.array_equal(values[i, j], expected, equal_nan=True), (name, residual, i, j)
    volumes = eos.partial_molar_volumes_array(t, d, xs)
    assert volumes.shape == (2, 3, 2)
    for i in range(2):
        for j in range(3):
            state = State.tdx(eos, float(t[i, 0]), float(d[j]), xs[j])
            assert np.array_equal(volumes[i, j], state.partial_molar_volumes()), (i, j)


def test_array_forms_check_the_ideal_gas_data_first():
    records = [CubicPureRecord.new(name="methane", molar_weight=16.04, tc=190.56, pc=4599000.0, w=0.011),
               CubicPureRecord.new(name="n-butane", molar_weight=58.12, tc=425.12, pc=3796000.0, w=0.2,
                                   ideal_gas=GASES["constant"])]
    eos = EquationOfState.cubic(CubicParameters.from_records(records, cubic_model="srk"))
    x = np.array([0.5, 0.5])
    with pytest.raises(ValueError, match="no ideal-gas heat capacity for `methane`"):
        eos.speed_of_sound_array([300.0, 310.0], 10.0, x)
    assert np.isfinite(eos.enthalpy_array([300.0, 310.0], 10.0, x, residual=True)).all()
    assert np.isfinite(eos.dp_dt_array([300.0, 310.0], 10.0, x)).all()
    only_butane = EquationOfState.cubic(CubicParameters.from_records([records[1]], cubic_model="srk"))
    with pytest.warns(UserWarning, match="2 of 3 points lie outside the temperature range"):
        only_butane.enthalpy_array([900.0, 1100.0, 1200.0], 10.0, np.array([1.0]))


def test_amounts_that_do_not_sum_to_one_give_the_values_per_mole_of_mixture():
    eos = MODELS["cubic"]
    one, two = State.tdx(eos, 320.0, 800.0, np.array([0.25, 0.75])), State.tdx(eos, 320.0, 800.0, np.array([0.5, 1.5]))
    for name in RESIDUAL_ARRAYS:
        for residual in (False, True):
            assert getattr(two, name)(residual) == pytest.approx(getattr(one, name)(residual), rel=1e-12, abs=1e-10)
    for name in PLAIN_ARRAYS:
        assert getattr(two, name)() == pytest.approx(getattr(one, name)(), rel=1e-12)
    np.testing.assert_allclose(two.partial_molar_volumes(), one.partial_molar_volumes(), rtol=1e-12)
