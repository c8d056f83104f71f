"""Phase stability by minimisation of the tangent plane distance: State.min_tpd and MinTPD.

The demixing binary is methane + n-hexane (PR78, bundled parameters) at 300 K and 50 bar, where a
mother phase of 25 % to 99 % methane splits into a hexane-rich liquid and a methane-rich vapour, and
water + n-hexane (PR78, no kij) at 300 K and 1 bar, which splits into two liquids.
"""

import functools
import inspect
import math
from pathlib import Path

import numpy as np
import pytest

import ozra
from ozra.cubic import CubicParameters
from ozra.eos import EquationOfState
from ozra.state import State

PARAMETERS = Path(__file__).resolve().parent.parent / "parameters" / "cubic"
T, P = 300.0, 5e6
LIQUID_GUESS = np.array([0.01, 0.99])
VAPOR_GUESS = np.array([0.99, 0.01])
PHASE_MESSAGE = "`density_initialization` must be 'vapor' or 'liquid'."


@functools.cache
def binary(first="methane", second="n-hexane"):
    return EquationOfState.cubic(
        CubicParameters.from_json(
            [first, second], str(PARAMETERS / "pure.json"), str(PARAMETERS / "binary.json"), cubic_model="pr78"
        )
    )


def mother(z1, phase=None, eos=None, t=T, p=P):
    return State.tpx(eos or binary(), t, p, np.array([z1, 1.0 - z1]), phase)


def tangent_plane_distance(incipient, mother_state):
    """dg from the public values of both states: sum w (ln w + ln phi(w) - ln z - ln phi(z))."""
    w, z = incipient.composition, mother_state.composition
    d = np.log(z) + mother_state.lnphi()
    return math.fsum(wi * (math.log(wi) + lp - di) for wi, lp, di in zip(w, incipient.lnphi(), d) if wi != 0.0)


def iterations_needed(state, xphase, guess, tol, top=400):
    """Smallest it_max at which the search converges (it fails with "TPD min" below it)."""
    state.min_tpd(xphase, guess, tol, top)
    lo, hi = 1, top
    while lo < hi:
        mid = (lo + hi) // 2
        try:
            state.min_tpd(xphase, guess, tol, mid)
            hi = mid
        except RuntimeError as error:
            assert str(error) == "TPD min"
            lo = mid + 1
    return lo


# ---------------------------------------------------------------------------------------------
# Results


@pytest.mark.parametrize(
    "z1, phase, t, p, pair",
    [
        (0.1, "liquid", T, P, ("methane", "n-hexane")),
        (0.5, "liquid", T, P, ("methane", "n-hexane")),
        (0.95, "vapor", T, P, ("methane", "n-hexane")),
        (0.5, "liquid", 300.0, 1e5, ("water", "n-hexane")),
    ],
)
def test_a_guess_equal_to_the_mother_composition_on_its_own_branch_gives_zero(z1, phase, t, p, pair):
    state = mother(z1, phase, binary(*pair), t, p)
    result = state.min_tpd(phase, state.composition)
    # zero up to the rounding of the trial density: one ulp of a stiff liquid's density moves its
    # pressure, and dg then equals the relative pressure difference of the incipient phase
    assert abs(result.dg) < 1e-10
    assert result.dg == pytest.approx(1.0 - result.state.pressure / state.pressure, abs=1e-13)
    np.testing.assert_allclose(result.state.composition, state.composition, rtol=0, atol=1e-14)
    assert result.state.density == pytest.approx(state.density, rel=1e-12)


@pytest.mark.parametrize(
    "z1, xphase, guess, pair, p",
    [
        # a liquid of 50 % methane boils: the incipient vapour is nearly pure methane
        (0.5, "vapor", VAPOR_GUESS, ("methane", "n-hexane"), P),
        # a vapour-like mother of 90 % methane condenses a hexane-rich liquid
        (0.9, "liquid", LIQUID_GUESS, ("methane", "n-hexane"), P),
        # equimolar water + n-hexane separates into an aqueous liquid
        (0.5, "liquid", np.array([0.999, 0.001]), ("water", "n-hexane"), 1e5),
    ],
)
def test_an_unstable_mother_phase_gives_a_negative_distance_from_the_other_side(z1, xphase, guess, pair, p):
    state = mother(z1, "liquid" if xphase == "vapor" else None, binary(*pair), T, p)
    result = state.min_tpd(xphase, guess)
    assert result.dg < -0.1
    assert result.phase == xphase
    incipient = result.state
    assert incipient.temperature == T
    # built at the density of the last trial solve, so at P to the density solver's tolerance
    assert incipient.pressure == pytest.approx(p, rel=1e-6)
    assert abs(incipient.composition[0] - z1) > 0.4  # on the other side of the mother phase
    assert math.fsum(incipient.composition) == pytest.approx(1.0, abs=1e-15)
    assert result.dg == pytest.approx(tangent_plane_distance(incipient, state), rel=1e-12, abs=1e-14)


def test_stationary_point_satisfies_the_substitution_to_the_tolerance():
    state = mother(0.5, "liquid")
    result = state.min_tpd("vapor", VAPOR_GUESS, 1e-12, 500)
    w = result.state.composition
    big_w = np.exp(np.log(state.composition) + state.lnphi() - result.state.lnphi())
    np.testing.assert_allclose(big_w / big_w.sum(), w, rtol=0, atol=1e-10)


def test_a_stable_mother_phase_has_no_negative_distance():
    state = mother(0.1)  # hexane-rich liquid below its bubble point
    for xphase, guess in (("liquid", LIQUID_GUESS), ("vapor", VAPOR_GUESS)):
        assert state.min_tpd(xphase, guess).dg > -1e-10


@pytest.mark.parametrize("it_max", [100, 0])
@pytest.mark.parametrize("guess", [[0.5, 0.5], [0.99, 0.01]])
def test_a_component_absent_from_the_mother_phase_is_left_out(guess, it_max):
    # its trial fraction is 0 from the first trial state on; the guess keeps its total amount
    pure_hexane = State.tpx(binary(), T, P, np.array([0.0, 1.0]), "liquid")
    result = pure_hexane.min_tpd("liquid", np.array(guess), it_max=it_max)
    assert list(result.state.composition) == [0.0, 1.0]
    assert result.dg == pytest.approx(1.0 - result.state.pressure / pure_hexane.pressure, abs=1e-13)


@pytest.mark.parametrize("guess", [[0.99, 0.01, 0.0], [0.98, 0.01, 0.01], [0.5, 0.0, 0.5]])
def test_a_ternary_with_an_absent_component_searches_like_the_binary(guess):
    ternary = EquationOfState.cubic(
        CubicParameters.from_json(
            ["methane", "n-hexane", "ethane"], str(PARAMETERS / "pure.json"), str(PARAMETERS / "binary.json"), cubic_model="pr78"
        )
    )
    z = np.array([0.5, 0.5, 0.0])
    result = State.tpx(ternary, T, P, z, "liquid").min_tpd("vapor", np.array(guess), 1e-12, 500)
    reference = mother(0.5, "liquid").min_tpd("vapor", VAPOR_GUESS, 1e-12, 500)
    assert result.state.composition[2] == 0.0
    np.testing.assert_allclose(result.state.composition[:2], reference.state.composition, rtol=0, atol=1e-11)
    assert result.dg == pytest.approx(reference.dg, rel=1e-10)


@pytest.mark.parametrize("it_max", [0, -3])
def test_without_iterations_the_guess_is_evaluated_as_it_is(it_max):
    state = mother(0.5, "liquid")
    guess = np.array([0.3, 0.6])  # not normalised, and kept so
    result = state.min_tpd("liquid", guess, 1e-8, it_max)
    assert list(result.state.composition) == [0.3, 0.6]
    # the search is at the mother phase's (T, P), its pressure the model pressure at its density
    assert result.state.density == State.tpx(binary(), T, state.pressure, guess, "liquid").density
    assert result.dg == pytest.approx(tangent_plane_distance(result.state, state), rel=1e-12)


def test_stable_start_solves_the_first_trial_with_the_stable_rule():
    state = mother(0.5, "liquid")
    stable = state.min_tpd("stable", VAPOR_GUESS)
    vapor = state.min_tpd("vapor", VAPOR_GUESS)
    assert stable.phase == "unkown"
    assert stable.dg == vapor.dg
    assert stable.state.density == vapor.state.density


# ---------------------------------------------------------------------------------------------
# Iteration limit, tolerance and their None rules


def test_the_search_fails_after_exactly_the_iteration_limit():
    state = mother(0.5, "liquid")
    needed = iterations_needed(state, "vapor", VAPOR_GUESS, 1e-10)
    assert needed > 2
    with pytest.raises(RuntimeError, match=r"^TPD min$"):
        state.min_tpd("vapor", VAPOR_GUESS, 1e-10, needed - 1)
    # converging on the last allowed iteration is success, and a larger limit changes nothing
    at_limit = state.min_tpd("vapor", VAPOR_GUESS, 1e-10, needed)
    beyond = state.min_tpd("vapor", VAPOR_GUESS, 1e-10, needed + 50)
    assert at_limit.dg == beyond.dg
    assert list(at_limit.state.composition) == list(beyond.state.composition)


def test_a_tolerance_of_zero_is_refused():
    # it could never be met: the search would run to its iteration limit (2**31 - 1 at most)
    with pytest.raises(ValueError, match=r"^argument 'tol': the tolerance must be positive and finite, not 0$"):
        mother(0.5, "liquid").min_tpd("vapor", VAPOR_GUESS, 0.0, 30)


def test_omitted_and_none_take_different_defaults():
    # a slow case: the hexane-rich liquid trial of a 60 % methane liquid needs between 100 and 200
    # iterations at the tolerance 1e-10
    state = mother(0.6, "liquid")
    needed = iterations_needed(state, "liquid", LIQUID_GUESS, 1e-10)
    assert 100 < needed <= 200
    explicit = state.min_tpd("liquid", LIQUID_GUESS, 1e-10, 200)
    for result in (state.min_tpd("liquid", LIQUID_GUESS, None, None), state.min_tpd("liquid", LIQUID_GUESS, tol=None, it_max=None)):
        assert result.dg == explicit.dg
        assert list(result.state.composition) == list(explicit.state.composition)
    with pytest.raises(RuntimeError, match=r"^TPD min$"):
        state.min_tpd("liquid", LIQUID_GUESS, None)  # it_max omitted: 100
    omitted = state.min_tpd("liquid", LIQUID_GUESS)
    assert omitted.dg == state.min_tpd("liquid", LIQUID_GUESS, 1e-8, 100).dg
    assert omitted.dg != explicit.dg


def test_none_iteration_limit_is_200():
    # the methane-rich vapour trial of a 90 % methane mother phase near 180 bar needs more than 200
    state = mother(0.9, p=1.8e7)
    needed = iterations_needed(state, "vapor", VAPOR_GUESS, 1e-10)
    assert needed > 200
    with pytest.raises(RuntimeError, match=r"^TPD min$"):
        state.min_tpd("vapor", VAPOR_GUESS, None, None)
    assert state.min_tpd("vapor", VAPOR_GUESS, None, needed).dg < 1.0


def test_a_failing_density_solve_is_passed_through():
    # a guess of vanishing amounts: the first pressure of the trial search is NaN
    with pytest.raises(RuntimeError) as excinfo:
        mother(0.5, "liquid").min_tpd("liquid", np.array([1e-300, 1e-300]))
    assert str(excinfo.value) == "density solver: nan at it=1"


@pytest.mark.parametrize(
    "guess, shown",
    [([math.nan, 0.5], "nan"), ([-0.1, 0.5], "-0.1"), ([math.inf, 0.5], "inf"), ([-5e-324, 1.0], "-5e-324")],
)
def test_a_guess_that_is_no_composition_is_refused_as_tp_flash_refuses_z(guess, shown):
    with pytest.raises(ValueError) as excinfo:
        mother(0.5, "liquid").min_tpd("liquid", np.array(guess))
    assert str(excinfo.value) == f"argument 'xguess': mole fractions must be finite and not negative, not {shown}"
    with pytest.raises(ValueError, match=r"^argument 'xguess': the mole fractions sum to zero$"):
        mother(0.5, "liquid").min_tpd("liquid", np.array([0.0, 0.0]))


# ---------------------------------------------------------------------------------------------
# Arguments, texts and the MinTPD class


@pytest.mark.parametrize(
    "xphase, label", [("liquid", "liquid"), ("Liquid", "liquid"), ("VAPOR", "vapor"), ("vapor", "vapor"), ("Stable", "unkown")]
)
def test_phase_names_in_any_letter_case_and_the_label(xphase, label):
    assert mother(0.5, "liquid").min_tpd(xphase, VAPOR_GUESS).phase == label


@pytest.mark.parametrize("xphase", ["gas", "", " liquid", "liquid ", "unkown"])
def test_an_unknown_phase_name_is_a_value_error(xphase):
    with pytest.raises(ValueError) as excinfo:
        mother(0.5, "liquid").min_tpd(xphase, VAPOR_GUESS)
    assert str(excinfo.value) == PHASE_MESSAGE


@pytest.mark.parametrize(
    "guess, message",
    [
        (np.array([1.0]), "argument 'xguess': the guess has 1 mole fractions but the mother phase has 2 components"),
        (np.array([0.2, 0.3, 0.5]), "argument 'xguess': the guess has 3 mole fractions but the mother phase has 2 components"),
    ],
)
def test_a_guess_of_the_wrong_length_is_refused(guess, message):
    with pytest.raises(ValueError) as excinfo:
        mother(0.5, "liquid").min_tpd("vapor", guess)
    assert str(excinfo.value) == message


@pytest.mark.parametrize(
    "kwargs, error",
    [
        (dict(xphase=None), "argument 'xphase': 'NoneType' object cannot be converted to 'PyString'"),
        (dict(xphase=1), "argument 'xphase': 'int' object cannot be converted to 'PyString'"),
        (dict(xguess=[0.5, 0.5]), "argument 'xguess': 'list' object cannot be converted to 'PyArray<T, D>'"),
        (dict(xguess=np.array([1, 0])), "argument 'xguess': 'ndarray' object cannot be converted to 'PyArray<T, D>'"),
        (dict(tol="small"), "argument 'tol': must be real number, not str"),
        (dict(it_max=1.5), "argument 'it_max': 'float' object cannot be interpreted as an integer"),
        (dict(it_max=2**31), "argument 'it_max': Python int too large to convert to C int"),
        (dict(it_max=-(2**31) - 1), "argument 'it_max': Python int too large to convert to C int"),
    ],
)
def test_argument_conversion_errors_name_the_argument(kwargs, error):
    arguments = dict(xphase="vapor", xguess=VAPOR_GUESS) | kwargs
    with pytest.raises(TypeError) as excinfo:
        mother(0.5, "liquid").min_tpd(**arguments)
    assert str(excinfo.value) == error


@pytest.mark.parametrize(
    "args, kwargs, error",
    [
        ((), {}, "State.min_tpd() missing 2 required positional arguments: 'xphase' and 'xguess'"),
        (("vapor", VAPOR_GUESS, 1e-8, 10, 1), {}, "State.min_tpd() takes from 2 to 4 positional arguments but 5 were given"),
        (("vapor", VAPOR_GUESS), {"phase": "vapor"}, "State.min_tpd() got an unexpected keyword argument 'phase'"),
        (("vapor",), {"xphase": "vapor"}, "State.min_tpd() got multiple values for argument 'xphase'"),
    ],
)
def test_wrong_calls(args, kwargs, error):
    with pytest.raises(TypeError) as excinfo:
        mother(0.5, "liquid").min_tpd(*args, **kwargs)
    assert str(excinfo.value) == error


def test_arguments_by_keyword_and_extreme_integers():
    state = mother(0.5, "liquid")
    by_keyword = state.min_tpd(it_max=100, tol=1e-8, xguess=VAPOR_GUESS, xphase="vapor")
    assert by_keyword.dg == state.min_tpd("vapor", VAPOR_GUESS).dg
    assert state.min_tpd("vapor", VAPOR_GUESS, 1e-8, 2**31 - 1).dg == by_keyword.dg
    assert state.min_tpd("vapor", VAPOR_GUESS, 1e-8, -(2**31)).phase == "vapor"
    assert state.min_tpd("vapor", VAPOR_GUESS, 1, np.int32(5)).phase == "vapor"  # any int and any float


def test_the_callers_guess_is_never_changed():
    guess = np.array([0.99, 0.01, 7.0])[:2]  # a view, not normalised by the search
    before = guess.copy()
    mother(0.5, "liquid").min_tpd("vapor", guess)
    assert list(guess) == list(before)
    strided = np.array([0.99, -1.0, 0.01])[::2]
    assert mother(0.5, "liquid").min_tpd("vapor", strided).dg == mother(0.5, "liquid").min_tpd("vapor", VAPOR_GUESS).dg


def test_min_tpd_docstring_and_signature():
    assert str(inspect.signature(State.min_tpd)) == "(self, /, xphase, xguess, tol=1e-08, it_max=100)"
    doc = State.min_tpd.__doc__
    for text in (
        "Min TPD initialization",
        "Create a MinTPD object from the mother phase state at '(T,P,z)' condition.",
        "`dg`: the minimum TPD value, the ΔG of formation of the incipient phase from the mother",
        "`state`: the incipient phase `State` at (T,P,x).",
        "Michelsen (1982)",
        "xphase : str\n    'liquid' or 'vapor'",
        "xguess : numpy.ndarray[float]",
        "tol : float, optional",
        "it_max : int, optional",
        "Returns\n-------\nMinTPD",
    ):
        assert text in doc
    assert doc.startswith("Min TPD initialization\n\n")


def test_min_tpd_class():
    result = mother(0.5, "liquid").min_tpd("vapor", VAPOR_GUESS)
    cls = type(result)
    assert cls.__name__ == "MinTPD" and cls.__module__ == "ozra"
    for name in ozra.__all__:
        assert "MinTPD" not in getattr(getattr(ozra, name), "__all__", [])
        assert not hasattr(getattr(ozra, name), "MinTPD")
    with pytest.raises(TypeError) as excinfo:
        cls()
    assert str(excinfo.value) == "No constructor defined for MinTPD"
    assert isinstance(result.dg, float) and isinstance(result.phase, str)
    first, second = result.state, result.state
    assert first is not second and isinstance(first, State)
    assert (first.temperature, first.density, list(first.composition)) == (
        second.temperature,
        second.density,
        list(second.composition),
    )
    for name in ("dg", "state", "phase"):
        with pytest.raises(AttributeError):
            setattr(result, name, 1)
    assert [name for name in dir(result) if not name.startswith("_")] == ["dg", "phase", "state", "to_dict"]


def test_the_incipient_state_outlives_the_result_and_the_mother():
    state = mother(0.5, "liquid")
    incipient = state.min_tpd("vapor", VAPOR_GUESS).state
    del state
    assert incipient.pressure == pytest.approx(P, rel=1e-6)
    assert str(incipient).startswith("State(t = 300.000 K, p = ")
