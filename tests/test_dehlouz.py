"""Entropy-scaling viscosity: the Rosenfeld reference viscosity, the Dehlouz X and Y variables,
the Python class Dehlouz (constructor, methods, text form)."""

import inspect
import math
import re
from decimal import Decimal, getcontext

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from ozra.cubic import CubicParameters, CubicPureRecord
from ozra.eos import EquationOfState
from ozra.scaling import Dehlouz
from ozra.state import State

R = 8.31446261815324
N_A = 6.02214076e23
K_B = 1.380649e-23
ZERO = [0.0] * 6
WATER_M = 18.01528


def water_eos(molar_weight=WATER_M):
    record = CubicPureRecord.new(name="water", molar_weight=molar_weight, tc=647.14, pc=22.064e6, w=0.344)
    return EquationOfState.cubic(CubicParameters.from_records([record], cubic_model="srk"))


WATER = water_eos()


def water_state(t=300.0, rho=41900.0):
    return State.tdx(WATER, t, rho, np.array([1.0]))


def reference_viscosity(t, rho, molar_weight):
    """(N_A rho)^(2/3) sqrt(m k_B T), m = M / N_A / 1000, in the same order of operations."""
    return (N_A * rho) ** (2.0 / 3.0) * math.sqrt(molar_weight / N_A / 1000.0 * K_B * t)


def reduced_entropy(state):
    return state.tv_entropy() / R


def eta_ref_of(model):
    return float(re.search(r"η_ref=(\S+) Pa\.s", repr(model)).group(1))


def test_zero_parameters_give_the_rosenfeld_reference_viscosity():
    # by hand, in 50-digit decimal arithmetic: water at 300 K and 41900 mol/m3
    getcontext().prec = 50
    n = Decimal("6.02214076e23") * Decimal(41900)
    mass = Decimal("18.01528") / Decimal("6.02214076e23") / Decimal(1000)
    by_hand = float(((n * n).ln() / 3).exp() * (mass * Decimal("1.380649e-23") * Decimal(300)).sqrt())
    model = Dehlouz(water_state(), ZERO)
    for sc in (-0.5, -2.0, -30.0):
        assert model.yscaling(sc) == 0.0
        assert model.viscosity(sc) == pytest.approx(by_hand, rel=1e-12)
    assert model.viscosity(-1.0) == eta_ref_of(model)
    assert eta_ref_of(model) == reference_viscosity(300.0, 41900.0, WATER_M)


@pytest.mark.parametrize("t, rho", [(300.0, 41900.0), (500.0, 30.0), (650.0, 8000.0)])
def test_x_of_the_own_residual_entropy_is_minus_one(t, rho):
    state = water_state(t, rho)
    assert Dehlouz(state, [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]).xscaling(reduced_entropy(state)) == -1.0


@settings(max_examples=60, deadline=None)
@given(
    p=st.lists(st.floats(-5.0, 5.0), min_size=6, max_size=6),
    sc=st.floats(-20.0, -0.01),
    rho=st.sampled_from([20.0, 8000.0, 41000.0]),
)
def test_x_y_and_viscosity_follow_the_correlation(p, sc, rho):
    state = water_state(400.0, rho)
    s = reduced_entropy(state)
    model = Dehlouz(state, p)
    r = s / sc
    x = -r - math.log(r)
    assert model.xscaling(sc) == pytest.approx(x, rel=1e-14, abs=1e-14)
    # exp overflows to inf as in C++ (math.exp raises instead), which makes that term 0
    exp = lambda v: math.inf if v > 709.0 else math.exp(v)  # noqa: E731
    a = (p[0] + p[1] * s) / (exp(p[4] * x) + 1.0)
    b = (p[2] + p[3] * s) / (exp(-p[4] * x) + 1.0)
    y = (a + b) * x + p[5] / sc
    assert model.yscaling(sc) == pytest.approx(y, rel=1e-12, abs=1e-12)
    assert model.viscosity(sc) == pytest.approx(eta_ref_of(model) * exp(model.yscaling(sc)), rel=1e-14)


@pytest.mark.parametrize(
    "p", [[1.0, 0.0, 0.0, 0.0, 0.0, 0.0], [0.3, -1.2, 2.5, 0.7, 0.0, 0.4], [-2.0, 0.5, 1.0, -0.25, 0.0, -3.0]]
)
def test_without_p4_both_terms_take_half(p):
    state = water_state()
    s, sc = reduced_entropy(state), -1.7
    x = Dehlouz(state, p).xscaling(sc)
    expected = x * (p[0] + p[1] * s + p[2] + p[3] * s) / 2 + p[5] / sc
    assert Dehlouz(state, p).yscaling(sc) == pytest.approx(expected, rel=1e-14, abs=1e-15)


def test_mixture_reference_viscosity_uses_the_mean_molar_weight():
    light = CubicPureRecord.new(name="a", molar_weight=16.0, tc=190.56, pc=4.599e6, w=0.011)
    heavy = CubicPureRecord.new(name="b", molar_weight=86.0, tc=507.6, pc=3.025e6, w=0.297)
    eos = EquationOfState.cubic(CubicParameters.from_records([light, heavy], cubic_model="pr78"))
    x = np.array([0.25, 0.75])
    state = State.tdx(eos, 350.0, 6000.0, x)
    model = Dehlouz(state, ZERO)
    mean = 0.25 * 16.0 + 0.75 * 86.0
    assert model.viscosity(-1.0) == pytest.approx(reference_viscosity(350.0, 6000.0, mean), rel=1e-14)
    assert model.viscosity(-1.0) != pytest.approx(reference_viscosity(350.0, 6000.0, 16.0), rel=1e-3)
    # a pure fluid and a "mixture" of it with itself have the same reference viscosity
    pure = Dehlouz(State.tdx(WATER, 350.0, 6000.0, np.array([1.0])), ZERO).viscosity(-1.0)
    assert pure == reference_viscosity(350.0, 6000.0, WATER_M)


def test_non_physical_ratios_give_nan_or_infinity_without_an_exception():
    model = Dehlouz(water_state(), [1.0, 1.0, 1.0, 1.0, 1.0, 1.0])
    assert math.isnan(model.xscaling(1.0))  # s < 0 < sc: ln of a negative ratio
    assert math.isnan(model.viscosity(1.0))
    assert math.isinf(model.xscaling(0.0)) or math.isnan(model.xscaling(0.0))


def test_text_form():
    state = water_state()
    model = Dehlouz(state, [1, 0, 2.5, 0, 0, 0])
    s = reduced_entropy(state)
    eta = reference_viscosity(300.0, 41900.0, WATER_M)
    plain = lambda v: np.format_float_positional(v, unique=True, trim="-")  # noqa: E731
    assert repr(model) == (
        f"ScalingDehlouz(\n\t\tstate={state},\n\t\tη_ref={plain(eta)} Pa.s,\n\t\tS/R={plain(s)},\n\t\t"
        "parameters=[1.0, 0.0, 2.5, 0.0, 0.0, 0.0]"
    )
    assert "e-" not in repr(model).split("parameters")[0]  # plain decimals, no exponent
    assert str(model) == repr(model)
    mixture_state = State.tdx(EquationOfState.cubic(CubicParameters.from_records(
        [CubicPureRecord.new(name=n, molar_weight=m, tc=tc, pc=pc, w=w) for n, m, tc, pc, w in
         (("a", 16.0, 190.56, 4.599e6, 0.011), ("b", 86.0, 507.6, 3.025e6, 0.297))], cubic_model="pr78")),
        300.0, 100.0, np.array([0.5, 0.5]))
    text = repr(Dehlouz(mixture_state, [1.45e-5, -3, 1e16, 0, 0, 300]))
    assert text.startswith("ScalingDehlouz(\n\t\tstate=State(t = 300.000 K, p = ")
    assert "mol/m³), x = [0.500000, 0.500000],\n\t\tη_ref=0.0000" in text
    assert text.endswith(",\n\t\tparameters=[1.45e-5, -3.0, 1e16, 0.0, 0.0, 300.0]")


@pytest.mark.parametrize(
    "parameters", [[1, 2, 3, 4, 5, 6], (1.0, 2.0, 3.0, 4.0, 5.0, 6.0), np.arange(6.0), range(1, 7), [np.float32(1)] * 6]
)
def test_any_sequence_of_six_numbers(parameters):
    model = Dehlouz(water_state(), parameters)
    assert repr(model).endswith("parameters=" + repr([float(v) for v in parameters]))
    assert Dehlouz(state=water_state(), parameters=parameters).yscaling(-1.0) == model.yscaling(-1.0)


@pytest.mark.parametrize(
    "state, parameters, message",
    [
        ("water", ZERO, "argument 'state': 'str' object cannot be converted to 'State'"),
        (None, ZERO, "argument 'state': 'NoneType' object cannot be converted to 'State'"),
        (..., [1.0] * 5, "argument 'parameters': expected a sequence of length 6 (got 5)"),
        (..., [1.0] * 7, "argument 'parameters': expected a sequence of length 6 (got 7)"),
        (..., [], "argument 'parameters': expected a sequence of length 6 (got 0)"),
        (..., 1.0, "argument 'parameters': 'float' object cannot be converted to 'Sequence'"),
        (..., "abcdef", "argument 'parameters': 'str' object cannot be converted to 'Sequence'"),
        (..., (v for v in ZERO), "argument 'parameters': 'generator' object cannot be converted to 'Sequence'"),
        (..., [0, 0, "x", 0, 0, 0], "argument 'parameters': must be real number, not str"),
    ],
)
def test_constructor_errors(state, parameters, message):
    with pytest.raises(TypeError) as excinfo:
        Dehlouz(water_state() if state is ... else state, parameters)
    assert str(excinfo.value) == message


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((), {}, "Dehlouz() missing 2 required positional arguments: 'state' and 'parameters'"),
        ((1, 2, 3), {}, "Dehlouz() takes 2 positional arguments but 3 were given"),
        ((1,), {"state": 1}, "Dehlouz() got multiple values for argument 'state'"),
        ((1, 2), {"sc": 1}, "Dehlouz() got an unexpected keyword argument 'sc'"),
    ],
)
def test_constructor_wrong_calls(args, kwargs, message):
    with pytest.raises(TypeError) as excinfo:
        Dehlouz(*args, **kwargs)
    assert str(excinfo.value) == message


@pytest.mark.parametrize("method", ["viscosity", "xscaling", "yscaling"])
def test_methods_take_sc(method):
    model = Dehlouz(water_state(), [0.1] * 6)
    function = getattr(model, method)
    assert function(sc=-2) == function(-2.0)
    with pytest.raises(TypeError) as excinfo:
        function("x")
    assert str(excinfo.value) == "argument 'sc': must be real number, not str"
    with pytest.raises(TypeError) as excinfo:
        function()
    assert str(excinfo.value) == f"Dehlouz.{method}() missing 1 required positional argument: 'sc'"


@pytest.mark.parametrize(
    "method, first_line",
    [
        ("viscosity", "Computes viscosity [Pa.s]"),
        ("xscaling", "Computes X variable of entropy scaling"),
        ("yscaling", "Computes Y variable of entropy scaling: ln(ηreal/ηref)"),
    ],
)
def test_docstrings(method, first_line):
    function = getattr(Dehlouz, method)
    assert str(inspect.signature(function)) == "(self, /, sc)"
    assert function.__doc__.splitlines()[0] == first_line
    assert "sc : float\n    Residual entropy at (Tc, Pc) from the equation of state" in function.__doc__


def test_class():
    assert Dehlouz.__text_signature__ == "(state, parameters)"
    assert str(inspect.signature(Dehlouz)) == "(state, parameters)"
    assert Dehlouz.__module__ == "ozra.scaling"
    model = Dehlouz(water_state(), ZERO)
    with pytest.raises(AttributeError):
        model.parameters = 1


def test_the_model_keeps_its_state_alive():
    model = Dehlouz(State.tdx(water_eos(), 300.0, 41900.0, np.array([1.0])), ZERO)
    assert "State(t = 300.000 K" in repr(model)
    assert model.viscosity(-1.0) == reference_viscosity(300.0, 41900.0, WATER_M)
