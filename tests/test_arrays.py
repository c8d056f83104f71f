"""EquationOfState methods over arrays of points: broadcasting, bit-for-bit equality with the scalar
methods at every point (densities at (T, P), whose searches follow the previous point's root: the scalar
solve's root to 1e-12), the density solve's NaN and warning for points it cannot solve, and errors."""

import threading
import warnings

import numpy as np
import pytest

from ozra.cpa import CPAParameters, CPAPureRecord
from ozra.cubic import CubicBinaryRecord, CubicParameters, CubicPureRecord
from ozra.eos import EquationOfState
from ozra.state import State

from cpa_systems import ETHANOL, WATER

SCALAR = ["pressure", "compressibility", "helmholtz", "tv_entropy", "gibbs"]
PER_COMPONENT = ["lnphi", "chem_pot"]


def _cubic(n):
    pure = [CubicPureRecord.new(name=f"c{i}", molar_weight=16.0 + 10 * i, tc=190.0 + 60.0 * i, pc=4.6e6 - 3e5 * i,
                                w=0.01 + 0.08 * i, c=1e-6 * i) for i in range(n)]
    binary = [CubicBinaryRecord.new(id1="c0", id2=f"c{i}", kij={"a": 0.03, "b": 1e-4}) for i in range(1, n)]
    return EquationOfState.cubic(CubicParameters.from_records(pure, binary, cubic_model="pr78"))


def _cpa():
    pure = [CPAPureRecord.new(**ETHANOL), CPAPureRecord.new(**WATER)]
    return EquationOfState.cpa(CPAParameters.from_records(pure, rdf_model="kg", cubic_model="srk"))


EOS = {"cubic 1": (_cubic(1), np.array([1.0])), "cubic 4": (_cubic(4), np.array([0.4, 0.3, 0.2, 0.1])),
       "cpa 2": (_cpa(), np.array([0.3, 0.7]))}


def _same(a, b):
    return np.array_equal(np.asarray(a), np.asarray(b), equal_nan=True)


def _scalar_density(eos, t, p, x, phase):
    try:
        return State.tpx(eos, t, p, x, phase).density
    except RuntimeError:
        return np.nan


def _same_root(a, b):
    """The same root to 1e-12 of it, or no root on either side."""
    return (np.isnan(a) and np.isnan(b)) or abs(a - b) <= 1e-12 * abs(b)


@pytest.mark.parametrize("label", sorted(EOS))
@pytest.mark.parametrize("name", SCALAR + PER_COMPONENT)
def test_every_point_equals_the_scalar_method(label, name):
    eos, x = EOS[label]
    rng = np.random.default_rng(7)
    t = np.linspace(250.0, 500.0, 5)[:, None]
    d = np.array([1.0, 300.0, 3000.0, 15000.0])
    xs = rng.dirichlet(np.ones(len(x)), size=(5, 4))
    for composition in (x, xs, xs[:, :, ::-1][:, :, ::-1].copy(order="F")):
        result = getattr(eos, f"{name}_array")(t, d, composition)
        per_point = composition if composition.ndim == 1 else None
        shape = (5, 4) + ((len(x),) if name in PER_COMPONENT else ())
        assert result.shape == shape
        for i in range(5):
            for j in range(4):
                xij = per_point if per_point is not None else composition[i, j]
                assert _same(result[i, j], getattr(eos, name)(float(t[i, 0]), float(d[j]), xij))


@pytest.mark.parametrize("label", sorted(EOS))
@pytest.mark.parametrize("name", SCALAR + PER_COMPONENT)
def test_a_new_temperature_at_every_point_equals_the_scalar_method(label, name):
    # one composition: the mixture's composition part is kept and its temperature part redone
    eos, x = EOS[label]
    t = np.array([250.0, 251.0, 251.0, 480.0, 300.0, 250.0])
    d = np.array([10.0, 20.0, 20.0, 5000.0, 12000.0, 10.0])
    result = getattr(eos, f"{name}_array")(t, d, x)
    for k in range(len(t)):
        assert _same(result[k], getattr(eos, name)(float(t[k]), float(d[k]), x))


@pytest.mark.parametrize("label", sorted(EOS))
@pytest.mark.parametrize("phase", [None, "vapor", "liquid", "stable"])
def test_density_array_equals_state_tpx(label, phase):
    eos, x = EOS[label]
    t = np.array([[280.0], [330.0], [400.0]])
    p = np.array([1e4, 1e5, 2e6, 1e7])
    rho = eos.density_array(t, p, x) if phase is None else eos.density_array(t, p, x, phase)
    assert rho.shape == (3, 4)
    for i in range(3):
        for j in range(4):
            expected = State.tpx(eos, float(t[i, 0]), float(p[j]), x, phase).density
            assert _same_root(rho[i, j], expected)


@pytest.mark.parametrize("label, t_range", [("cubic 1", (100.0, 400.0)), ("cubic 4", (150.0, 600.0)),
                                            ("cpa 2", (280.0, 700.0))])
@pytest.mark.parametrize("phase", [None, "vapor", "liquid"])
def test_density_array_follows_roots_across_the_phase_boundaries(label, t_range, phase):
    # A grid through gas, liquid, two-phase and supercritical states, walked along T and along P: each
    # search starts from the previous point's root and must still end at the scalar solve's root, of
    # the same phase, and fail where it fails.
    eos, x = EOS[label]
    t, p = np.meshgrid(np.linspace(*t_range, 30), np.geomspace(1e3, 5e7, 30))
    for order in ("C", "F"):
        ts, ps = t.ravel(order), p.ravel(order)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", RuntimeWarning)
            rho = eos.density_array(ts, ps, x, phase)
        for k in range(len(ts)):
            expected = _scalar_density(eos, float(ts[k]), float(ps[k]), x, phase)
            assert _same_root(rho[k], expected), (order, ts[k], ps[k], rho[k], expected)


def test_density_array_gives_nan_and_counts_the_points_it_cannot_solve():
    eos, x = EOS["cubic 4"]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        rho = eos.density_array(300.0, np.array([1e5, np.nan, 2e5, np.inf]), x)
    assert np.isnan(rho[1]) and np.isnan(rho[3]) and np.isfinite(rho[[0, 2]]).all()
    assert [str(w.message) for w in caught] == [
        "density_array: 2 of 4 points could not be solved; their densities are NaN"]
    assert caught[0].category is RuntimeWarning


def test_density_array_refuses_an_unknown_phase_before_solving():
    eos, x = EOS["cubic 1"]
    with pytest.raises(RuntimeError, match="Phase must be 'liquid', 'vapor' or 'stable'"):
        eos.density_array(300.0, 1e5, x, "gas")


def test_broadcasting_follows_numpy():
    eos, x = EOS["cubic 4"]
    t = np.full((2, 1, 3), 300.0)
    d = np.linspace(10.0, 100.0, 4)[:, None]
    assert eos.pressure_array(t, d, x).shape == (2, 4, 3)
    assert eos.pressure_array(300.0, 10.0, x).shape == ()
    assert eos.lnphi_array([300.0, 310.0], 10.0, x).shape == (2, 4)
    xs = np.tile(x, (3, 1))
    assert eos.pressure_array(300.0, [[10.0], [20.0]], xs).shape == (2, 3)
    with pytest.raises(ValueError, match=r"operands could not be broadcast together with shapes \(2,\) \(3,\) \(\)"):
        eos.pressure_array(np.ones(2), np.ones(3), x)


def test_strided_inputs_give_the_same_results():
    eos, x = EOS["cubic 4"]
    t = np.linspace(250.0, 400.0, 20)
    d = np.linspace(10.0, 9000.0, 20)
    xs = np.random.default_rng(3).dirichlet(np.ones(4), size=20)
    strided = np.zeros((20, 8))
    strided[:, ::2] = xs
    wide = np.zeros(40)
    wide[::2] = t
    assert _same(eos.pressure_array(wide[::2], d, strided[:, ::2]), eos.pressure_array(t, d, xs))


@pytest.mark.parametrize("x, error, message", [
    ([0.4, 0.3, 0.2, 0.1], TypeError, "argument 'x': 'list' object cannot be converted to 'PyArray<T, D>'"),
    (np.array([1, 2, 3, 4]), TypeError, "argument 'x': 'ndarray' object cannot be converted to 'PyArray<T, D>'"),
    (np.array(1.0), TypeError, "argument 'x': 'ndarray' object cannot be converted to 'PyArray<T, D>'"),
    (np.ones(3), ValueError,
     "argument 'x': compositions have 3 mole fractions but the equation of state has 4 components"),
])
def test_compositions_are_checked_as_for_the_scalar_methods(x, error, message):
    eos, _ = EOS["cubic 4"]
    with pytest.raises(error) as raised:
        eos.pressure_array(300.0, 10.0, x)
    assert str(raised.value) == message


def test_temperatures_that_are_no_numbers_name_their_argument():
    eos, x = EOS["cubic 4"]
    with pytest.raises(TypeError, match="^argument 't': "):
        eos.pressure_array(object(), 10.0, x)
    with pytest.raises(TypeError, match=r"missing 1 required positional argument: 'x'"):
        eos.pressure_array(300.0, 10.0)


@pytest.mark.parametrize("value", [None, "250", b"250"])
@pytest.mark.parametrize("name, position", [("t", 0), ("d", 1)])
def test_none_and_text_are_refused_as_the_scalar_methods_refuse_them(value, name, position):
    # NumPy would read None as NaN and parse the text
    eos, x = EOS["cubic 4"]
    args = [300.0, 10.0, x]
    args[position] = value
    with pytest.raises(TypeError) as scalar:
        eos.pressure(*args)
    with pytest.raises(TypeError) as batch:
        eos.pressure_array(*args)
    assert str(batch.value) == str(scalar.value)
    assert str(batch.value).startswith(f"argument '{name}': ")


def test_masked_arrays_are_refused_with_the_scalar_methods_message():
    eos, x = EOS["cubic 4"]
    masked = np.ma.masked_array([300.0, 310.0], mask=[False, True])
    with pytest.raises(TypeError) as scalar:
        eos.pressure(300.0, 10.0, np.ma.masked_array(x, mask=[False, True, False, False]))
    for args, name in (((masked, 10.0, x), "t"), ((300.0, masked, x), "d"),
                       ((300.0, 10.0, np.ma.masked_array(x, mask=[False, True, False, False])), "x")):
        with pytest.raises(TypeError) as batch:
            eos.pressure_array(*args)
        assert str(batch.value) == str(scalar.value).replace("argument 'x'", f"argument '{name}'")


def test_large_batches_run_in_threads_with_the_same_results():
    eos, x = EOS["cubic 4"]
    t = np.linspace(250.0, 400.0, 20000)
    d = np.linspace(10.0, 9000.0, 20000)
    expected = eos.pressure_array(t, d, x)
    results = [None] * 4

    def work(k):
        results[k] = eos.pressure_array(t, d, x)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(_same(r, expected) for r in results)
    assert _same(expected[::997], [eos.pressure(a, b, x) for a, b in zip(t[::997], d[::997])])


def test_docstrings_carry_text_signatures():
    import inspect

    assert str(inspect.signature(EquationOfState.pressure_array)) == "(self, /, t, d, x)"
    assert str(inspect.signature(EquationOfState.density_array)) == "(self, /, t, p, x, phase=None)"


def test_every_property_at_a_point_has_an_array_form():
    import inspect

    point = [name for name, member in vars(EquationOfState).items()
             if callable(member) and str(inspect.signature(member)).startswith("(self, /, t, d, x")]
    assert set(SCALAR + PER_COMPONENT) <= set(point)
    for name in point:
        if name.endswith("_array"):
            continue
        array_form = getattr(EquationOfState, f"{name}_array", None)
        assert array_form is not None, f"EquationOfState.{name} has no array form"
        assert inspect.signature(array_form) == inspect.signature(getattr(EquationOfState, name))
