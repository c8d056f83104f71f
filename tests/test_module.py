"""The module `ozra` and the conventions shared by every Python-facing method ."""

import importlib
import importlib.metadata
import inspect
import re
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import ozra
from ozra.consts import Consts
from ozra.cubic import CubicBinaryRecord, CubicParameters, CubicPureRecord
from ozra.eos import EquationOfState
from ozra.state import State

from conftest import R_GAS, WATER

SUBMODULES = ["consts", "state", "cubic", "cpa", "eos", "scaling"]
CLASSES = {
    "consts": ["Consts"],
    "state": ["State"],
    "cubic": ["CubicPureRecord", "CubicBinaryRecord", "CubicParameters"],
    "cpa": ["CPAPureRecord", "CPABinaryRecord", "CPAParameters"],
    "eos": ["EquationOfState"],
    "scaling": ["Dehlouz"],
}
# The sub-modules whose classes exist in this build; the others are still empty shells.
BUILT = ["consts", "state", "cubic", "eos"]

X_METHODS = ["pressure", "helmholtz", "tv_entropy", "compressibility", "lnphi", "chem_pot", "gibbs"]
VECTOR_METHODS = ["lnphi", "chem_pot"]
ARRAY_MESSAGE = "object cannot be converted to 'PyArray<T, D>'"


def run_python(code):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=120)


@pytest.fixture(scope="module")
def mixture_eos():
    """Three components: water (regressed), methane and ethane (classic), one kij."""
    records = [
        CubicPureRecord.new(**WATER),
        CubicPureRecord.new(name="methane", molar_weight=16.04, tc=190.56, pc=4599000.0, w=0.011),
        CubicPureRecord.new(name="ethane", molar_weight=30.07, tc=305.32, pc=4872000.0, w=0.099),
    ]
    binary = [CubicBinaryRecord.new(id1="water", id2="methane", kij={"a": 0.05, "b": 0.0001})]
    return EquationOfState.cubic(CubicParameters.from_records(records, binary, cubic_model="pr78"))


X3 = np.array([0.2, 0.5, 0.3])
POINT3 = (280.0, 3000.0)


# ---------------------------------------------------------------------------------------------
# Module tree
# ---------------------------------------------------------------------------------------------


def test_top_level_all():
    assert ozra.__all__ == SUBMODULES


def test_top_level_holds_only_the_six_submodules():
    public = sorted(name for name in vars(ozra) if not name.startswith("__"))
    assert public == sorted(SUBMODULES)
    assert ozra.__name__ == "ozra"


def test_version_is_the_installed_distribution_version():
    assert ozra.__version__ == importlib.metadata.version("ozra")


def test_module_docstrings_say_what_is_inside():
    # the top level names every sub-module; each sub-module's docstring names its classes or their subject
    assert all(f"`{name}`" in ozra.__doc__ for name in SUBMODULES)
    subjects = {"consts": "Consts", "state": "State", "cubic": "Cubic", "cpa": "CPA", "eos": "EquationOfState",
                "scaling": "Dehlouz"}
    for name, subject in subjects.items():
        assert subject in getattr(ozra, name).__doc__, name


def test_panic_exception_is_not_importable_from_the_top_level():
    assert not hasattr(ozra, "PanicException")
    with pytest.raises(ImportError):
        exec("from ozra import PanicException", {})


@pytest.mark.parametrize("name", SUBMODULES)
def test_submodule_is_attribute_and_in_sys_modules(name):
    submodule = getattr(ozra, name)
    assert inspect.ismodule(submodule)
    assert sys.modules["ozra." + name] is submodule
    assert importlib.import_module("ozra." + name) is submodule
    assert submodule.__name__ == name  # created with its short name


@pytest.mark.parametrize("name", BUILT)
def test_submodule_all_lists_its_classes_in_order(name):
    submodule = getattr(ozra, name)
    assert submodule.__all__ == CLASSES[name]
    for cls in CLASSES[name]:
        assert isinstance(getattr(submodule, cls), type)
    public = sorted(n for n in vars(submodule) if not n.startswith("__"))
    assert public == sorted(CLASSES[name])


@pytest.mark.parametrize("name", ["cpa", "scaling"])
def test_unbuilt_submodules_list_what_they_hold(name):
    # cpa and scaling may still be empty; whatever they hold is listed, in the table's order.
    submodule = getattr(ozra, name)
    present = [cls for cls in CLASSES[name] if hasattr(submodule, cls)]
    assert list(getattr(submodule, "__all__", [])) == present


def test_repeated_import_returns_the_same_module():
    assert importlib.import_module("ozra") is ozra
    import ozra as again

    assert again is ozra


def test_dotted_imports_work_right_after_import_in_a_fresh_interpreter():
    result = run_python(
        """
        import ozra
        import ozra.cubic
        import ozra.state
        from ozra.cubic import CubicPureRecord, CubicBinaryRecord, CubicParameters
        from ozra.state import State
        from ozra.eos import EquationOfState
        from ozra.consts import Consts
        import ozra.cpa, ozra.scaling
        assert ozra.cubic.CubicPureRecord is CubicPureRecord
        print("ok")
        """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "ok"


def test_dotted_import_without_importing_ozra_first():
    result = run_python("from ozra.cubic import CubicPureRecord\nprint(CubicPureRecord.__name__)")
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "CubicPureRecord"


def test_import_from_a_subinterpreter_is_refused():
    pytest.importorskip("_testcapi")
    import _testcapi

    if not hasattr(_testcapi, "run_in_subinterp"):
        pytest.skip("_testcapi.run_in_subinterp is not available")
    inner = textwrap.dedent(
        """
        try:
            import ozra
        except ImportError as error:
            print("refused:ImportError")
        except BaseException as error:
            print("refused:" + type(error).__name__)
        else:
            print("imported")
        """
    )
    for main_first in (False, True):
        code = f"""
            import sys, _testcapi
            {"import ozra" if main_first else ""}
            sys.stdout.flush()
            rc = _testcapi.run_in_subinterp({inner!r})
            sys.stdout.flush()
            import ozra
            from ozra.consts import Consts
            assert Consts.ideal_gas_const() == 8.31446261815324
            print("main ok")
        """
        result = run_python(code)
        assert result.returncode == 0, result.stderr
        lines = result.stdout.splitlines()
        assert lines == ["refused:ImportError", "main ok"], result.stdout


# ---------------------------------------------------------------------------------------------
# Classes: no constructors, immutability
# ---------------------------------------------------------------------------------------------

CONSTRUCTORLESS = [
    ("consts", "Consts"),
    ("state", "State"),
    ("cubic", "CubicPureRecord"),
    ("cubic", "CubicBinaryRecord"),
    ("cubic", "CubicParameters"),
    ("eos", "EquationOfState"),
]


@pytest.mark.parametrize("module, name", CONSTRUCTORLESS)
@pytest.mark.parametrize("args, kwargs", [((), {}), ((1, 2), {}), ((), {"name": "water"})])
def test_classes_cannot_be_constructed(module, name, args, kwargs):
    cls = getattr(getattr(ozra, module), name)
    with pytest.raises(TypeError) as excinfo:
        cls(*args, **kwargs)
    assert str(excinfo.value) == f"No constructor defined for {name}"


def test_properties_class_cannot_be_constructed(water_eos):
    properties = State.tdx(water_eos, 300.0, 1000.0, np.array([1.0])).get_properties()
    with pytest.raises(TypeError) as excinfo:
        type(properties)()
    assert str(excinfo.value) == "No constructor defined for Properties"


def test_instances_are_immutable(water_eos, water_record, water_parameters):
    for obj in (water_eos, water_record, water_parameters):
        with pytest.raises((AttributeError, TypeError)):
            obj.anything = 1
    with pytest.raises((AttributeError, TypeError)):
        water_eos.pressure = 1


# ---------------------------------------------------------------------------------------------
# Text signatures and docstrings
# ---------------------------------------------------------------------------------------------

SIGNATURES = [
    (EquationOfState, "ideal_gas_pressure", "(self, /, t, d)"),
    (EquationOfState, "pressure", "(self, /, t, d, x)"),
    (EquationOfState, "helmholtz", "(self, /, t, d, x)"),
    (EquationOfState, "tv_entropy", "(self, /, t, d, x)"),
    (EquationOfState, "compressibility", "(self, /, t, d, x)"),
    (EquationOfState, "lnphi", "(self, /, t, d, x)"),
    (EquationOfState, "chem_pot", "(self, /, t, d, x)"),
    (EquationOfState, "gibbs", "(self, /, t, d, x)"),
    (EquationOfState, "cubic", "(parameters)"),
    (Consts, "ideal_gas_const", "()"),
    (CubicPureRecord, "new", "(**data)"),
    (CubicBinaryRecord, "new", "(**data)"),
    (CubicParameters, "from_records", "(pure_records, binary_records=[], **opt)"),
    (CubicParameters, "from_json", "(names, ppath, bpath=None, **opt)"),
    (State, "tpx", "(eos, temperature, pressure, x, phase=None)"),
    (State, "tdx", "(eos, temperature, density, x)"),
    (State, "pure_tp", "(eos, temperature, pressure, phase=None)"),
    (State, "lnphi", "(self, /)"),
    (State, "max_density", "(self, /)"),
    (State, "compressibility", "(self, /)"),
    (State, "gibbs", "(self, /)"),
    (State, "tp_entropy", "(self, /)"),
    (State, "tv_entropy", "(self, /)"),
    (State, "helmholtz", "(self, /)"),
    (State, "get_properties", "(self, /)"),
]


@pytest.mark.parametrize("cls, name, expected", SIGNATURES, ids=[f"{c.__name__}.{n}" for c, n, _ in SIGNATURES])
def test_text_signatures(cls, name, expected):
    assert str(inspect.signature(getattr(cls, name))) == expected


def test_bound_method_signature(water_eos):
    assert str(inspect.signature(water_eos.pressure)) == "(t, d, x)"
    assert str(inspect.signature(water_eos.ideal_gas_pressure)) == "(t, d)"


def test_from_multiple_jsons_signature_parses_and_the_docstring_shows_the_shapes():
    # The illustrative form with list placeholders is no Python signature: it opens the docstring,
    # and the text signature is one that inspect can read.
    method = CubicParameters.from_multiple_jsons
    assert str(inspect.signature(method)) == "(sets, ppaths, bpaths=None, opt=None)"
    assert method.__doc__.startswith(
        "from_multiple_jsons(sets = [names1, names2, ...], ppaths = [ppath1, ppath2, ...], bpaths = None, opt = None)\n"
    )


DOCS = [
    ("ideal_gas_pressure", "Calculate the ideal gas pressure:", "Pⁱᵍ(T,ρ) = ρ R T"),
    ("pressure", "Pressure `[Pa]`, defined as:", "P(T,ρ,x) = ZρRT"),
    ("helmholtz", "Residual Helmholtz free energy `[J / mol]`, defined as:", "Aʳ(T,ρ,x) = RT ⋅ F"),
    ("tv_entropy", "Residual TV Entropy `[J / mol / K]`, defined as:", "Sʳ(T,ρ,x) = R(- F - T∂F/∂T)"),
    ("compressibility", "Compressibility factor, defined as:", "Z(T,ρ,x) = Zⁱᵍ + Zʳ = 1 - V∂F/∂V"),
    ("lnphi", "Natural logarithm of the fugacity coefficient, defined as:", "ln(ϕᵢ) = ∂F/∂nᵢ - ln(Z)"),
    ("chem_pot", "Residual TP Chemical potential in `[J / mol]`, defined as:", "μᵢʳ(T,P,x) = RTln(ϕᵢ)"),
    ("gibbs", "Residual Gibbs energy in `[J / mol]`, defined as:", "Gʳ(T,P,x) = Aʳ + RTZʳ - RTln(Z)"),
]


@pytest.mark.parametrize("name, description, formula", DOCS, ids=[d[0] for d in DOCS])
def test_eos_method_docstrings(name, description, formula):
    doc = getattr(EquationOfState, name).__doc__
    assert doc.startswith(description)
    assert f"`{formula}`" in doc
    assert "Parameters" in doc and "Returns" in doc
    assert "Temperature [K]" in doc and "Density [mol/m3]" in doc
    if name != "ideal_gas_pressure":
        assert "Mole fractions" in doc


def test_class_docstrings():
    assert EquationOfState.__doc__ == "A Equation of State.\n\nCan be used individually or to create a `State` object."
    assert Consts.ideal_gas_const.__doc__ == "Ideal gas constant [J/(mol K)]"


# ---------------------------------------------------------------------------------------------
# Argument parser
# ---------------------------------------------------------------------------------------------

X = object()  # placeholder for the composition of the equation of state under test
E = "EquationOfState"

WRONG_CALLS = [
    # (method, args, kwargs, message)
    ("pressure", (), {}, f"{E}.pressure() missing 3 required positional arguments: 't', 'd', and 'x'"),
    ("pressure", (300.0,), {}, f"{E}.pressure() missing 2 required positional arguments: 'd' and 'x'"),
    ("pressure", (300.0, 1000.0), {}, f"{E}.pressure() missing 1 required positional argument: 'x'"),
    ("pressure", (300.0,), {"x": X}, f"{E}.pressure() missing 1 required positional argument: 'd'"),
    ("pressure", (), {"x": X}, f"{E}.pressure() missing 2 required positional arguments: 't' and 'd'"),
    ("pressure", (300.0, 1000.0, X, 1.0), {}, f"{E}.pressure() takes 3 positional arguments but 4 were given"),
    ("pressure", (300.0, 1000.0, X), {"t": 1.0}, f"{E}.pressure() got multiple values for argument 't'"),
    ("pressure", (300.0, 1000.0), {"x": X, "d": 1.0}, f"{E}.pressure() got multiple values for argument 'd'"),
    ("pressure", (300.0, 1000.0, X), {"x": X}, f"{E}.pressure() got multiple values for argument 'x'"),
    (
        "pressure",
        (300.0, 1000.0, X),
        {"temperature": 1.0},
        f"{E}.pressure() got an unexpected keyword argument 'temperature'",
    ),
    (
        "pressure",
        (),
        {"temperature": 300.0, "density": 1000.0, "x": X},
        f"{E}.pressure() got an unexpected keyword argument 'temperature'",
    ),
    ("helmholtz", (), {}, f"{E}.helmholtz() missing 3 required positional arguments: 't', 'd', and 'x'"),
    ("tv_entropy", (1.0,), {}, f"{E}.tv_entropy() missing 2 required positional arguments: 'd' and 'x'"),
    ("compressibility", (1.0, 2.0), {}, f"{E}.compressibility() missing 1 required positional argument: 'x'"),
    ("lnphi", (1.0, 2.0, X, 4, 5), {}, f"{E}.lnphi() takes 3 positional arguments but 5 were given"),
    ("chem_pot", (1.0, 2.0, X), {"d": 2.0}, f"{E}.chem_pot() got multiple values for argument 'd'"),
    ("gibbs", (1.0, 2.0, X), {"y": 2.0}, f"{E}.gibbs() got an unexpected keyword argument 'y'"),
    ("ideal_gas_pressure", (), {}, f"{E}.ideal_gas_pressure() missing 2 required positional arguments: 't' and 'd'"),
    ("ideal_gas_pressure", (1.0,), {}, f"{E}.ideal_gas_pressure() missing 1 required positional argument: 'd'"),
    (
        "ideal_gas_pressure",
        (1.0, 2.0, X),
        {},
        f"{E}.ideal_gas_pressure() takes 2 positional arguments but 3 were given",
    ),
    (
        "ideal_gas_pressure",
        (1.0, 2.0),
        {"x": X},
        f"{E}.ideal_gas_pressure() got an unexpected keyword argument 'x'",
    ),
]


def _substitute(values, x):
    return tuple(x if v is X else v for v in values)


@pytest.mark.parametrize("method, args, kwargs, message", WRONG_CALLS)
def test_argument_parser_wording(water_eos, method, args, kwargs, message):
    x = np.array([1.0])
    args = _substitute(args, x)
    kwargs = {k: (x if v is X else v) for k, v in kwargs.items()}
    with pytest.raises(TypeError) as excinfo:
        getattr(water_eos, method)(*args, **kwargs)
    assert str(excinfo.value) == message


def _cpython_message(qualname, parameters, args, kwargs):
    """The interpreter's own message for the same wrong call of a Python function."""
    namespace = {}
    exec(f"def f({', '.join(parameters)}): pass", namespace)
    function = namespace["f"]
    function.__qualname__ = qualname
    with pytest.raises(TypeError) as excinfo:
        function(*args, **kwargs)
    return str(excinfo.value)


@pytest.mark.parametrize("method, args, kwargs, message", WRONG_CALLS)
def test_argument_parser_matches_the_interpreter(water_eos, method, args, kwargs, message):
    parameters = ["t", "d"] if method == "ideal_gas_pressure" else ["t", "d", "x"]
    x = np.array([1.0])
    args = _substitute(args, x)
    kwargs = {k: (x if v is X else v) for k, v in kwargs.items()}
    expected = _cpython_message(f"{E}.{method}", parameters, args, kwargs)
    with pytest.raises(TypeError) as excinfo:
        getattr(water_eos, method)(*args, **kwargs)
    # Newer interpreters may append suggestions ("Did you mean ...?") to their own message.
    assert str(excinfo.value) == expected.split(". Did you mean")[0]


STATIC_WRONG_CALLS = [
    (
        lambda p, r: EquationOfState.cubic(),
        "EquationOfState.cubic() missing 1 required positional argument: 'parameters'",
    ),
    (
        lambda p, r: EquationOfState.cubic(p, p),
        "EquationOfState.cubic() takes 1 positional argument but 2 were given",
    ),
    (
        lambda p, r: EquationOfState.cubic(p, parameters=p),
        "EquationOfState.cubic() got multiple values for argument 'parameters'",
    ),
    (
        lambda p, r: EquationOfState.cubic(params=p),
        "EquationOfState.cubic() got an unexpected keyword argument 'params'",
    ),
    (
        lambda p, r: Consts.ideal_gas_const(1),
        "Consts.ideal_gas_const() takes 0 positional arguments but 1 was given",
    ),
    (
        lambda p, r: Consts.ideal_gas_const(a=1),
        "Consts.ideal_gas_const() got an unexpected keyword argument 'a'",
    ),
    (
        lambda p, r: CubicPureRecord.new(1),
        "CubicPureRecord.new() takes 0 positional arguments but 1 was given",
    ),
    (
        lambda p, r: CubicBinaryRecord.new("a", "b"),
        "CubicBinaryRecord.new() takes 0 positional arguments but 2 were given",
    ),
    (
        lambda p, r: CubicParameters.from_records(),
        "CubicParameters.from_records() missing 1 required positional argument: 'pure_records'",
    ),
    (
        lambda p, r: CubicParameters.from_records([r], [], [], cubic_model="srk"),
        "CubicParameters.from_records() takes from 1 to 2 positional arguments but 3 were given",
    ),
    (
        lambda p, r: CubicParameters.from_records([r], pure_records=[r], cubic_model="srk"),
        "CubicParameters.from_records() got multiple values for argument 'pure_records'",
    ),
    (
        lambda p, r: CubicParameters.from_records([r], [], binary_records=[], cubic_model="srk"),
        "CubicParameters.from_records() got multiple values for argument 'binary_records'",
    ),
]


@pytest.mark.parametrize("call, message", STATIC_WRONG_CALLS)
def test_static_method_argument_parser_wording(water_parameters, water_record, call, message):
    with pytest.raises(TypeError) as excinfo:
        call(water_parameters, water_record)
    assert str(excinfo.value) == message


def test_keywords_are_accepted(water_eos):
    x = np.array([1.0])
    assert water_eos.pressure(t=300.0, d=1000.0, x=x) == water_eos.pressure(300.0, 1000.0, x)
    assert water_eos.pressure(300.0, x=x, d=1000.0) == water_eos.pressure(300.0, 1000.0, x)
    assert water_eos.ideal_gas_pressure(d=1000.0, t=300.0) == water_eos.ideal_gas_pressure(300.0, 1000.0)
    np.testing.assert_array_equal(water_eos.lnphi(x=x, t=300.0, d=1000.0), water_eos.lnphi(300.0, 1000.0, x))


# ---------------------------------------------------------------------------------------------
# Argument conversion
# ---------------------------------------------------------------------------------------------

BAD_COMPOSITIONS = [
    ("list", lambda: [1.0], r"'list'"),
    ("tuple", lambda: (1.0,), r"'tuple'"),
    ("None", lambda: None, r"'NoneType'"),
    ("float", lambda: 1.0, r"'float'"),
    ("int array", lambda: np.array([1]), r"'(numpy\.)?ndarray'"),
    ("float32 array", lambda: np.array([1.0], dtype=np.float32), r"'(numpy\.)?ndarray'"),
    ("complex array", lambda: np.array([1.0 + 0j]), r"'(numpy\.)?ndarray'"),
    ("2-D array", lambda: np.array([[1.0]]), r"'(numpy\.)?ndarray'"),
    ("0-D array", lambda: np.array(1.0), r"'(numpy\.)?ndarray'"),
]


@pytest.mark.parametrize("method", X_METHODS)
@pytest.mark.parametrize("label, make, type_name", BAD_COMPOSITIONS, ids=[b[0] for b in BAD_COMPOSITIONS])
def test_composition_conversion_failures(water_eos, method, label, make, type_name):
    with pytest.raises(TypeError) as excinfo:
        getattr(water_eos, method)(300.0, 1000.0, make())
    assert re.fullmatch(f"argument 'x': {type_name} object cannot be converted to 'PyArray<T, D>'", str(excinfo.value))


def test_list_composition_message_exact(water_eos):
    with pytest.raises(TypeError) as excinfo:
        water_eos.pressure(300.0, 1000.0, [1.0])
    assert str(excinfo.value) == "argument 'x': 'list' object cannot be converted to 'PyArray<T, D>'"
    with pytest.raises(TypeError) as excinfo:
        water_eos.pressure(t=300.0, d=1000.0, x=[1.0])
    assert str(excinfo.value) == "argument 'x': 'list' object cannot be converted to 'PyArray<T, D>'"


@pytest.mark.parametrize("factory", ["tdx", "tpx"])
def test_state_factories_refuse_lists_too(water_eos, factory):
    with pytest.raises(TypeError) as excinfo:
        getattr(State, factory)(water_eos, 300.0, 1000.0, [1.0])
    assert str(excinfo.value) == "argument 'x': 'list' object cannot be converted to 'PyArray<T, D>'"


@pytest.mark.parametrize("method", X_METHODS)
@pytest.mark.parametrize("bad", ["300", None, [300.0], object()])
def test_temperature_conversion_failure(water_eos, method, bad):
    with pytest.raises(TypeError) as excinfo:
        getattr(water_eos, method)(bad, 1000.0, np.array([1.0]))
    message = str(excinfo.value)
    assert message.startswith("argument 't': ")
    assert type(bad).__name__ in message


@pytest.mark.parametrize("method", X_METHODS)
def test_density_conversion_failure(water_eos, method):
    with pytest.raises(TypeError) as excinfo:
        getattr(water_eos, method)(300.0, "1000", np.array([1.0]))
    assert str(excinfo.value).startswith("argument 'd': ")
    assert "str" in str(excinfo.value)


def test_arguments_are_converted_in_order(water_eos):
    # t, d, x: the first failure is the one reported.
    with pytest.raises(TypeError, match=r"^argument 't': "):
        water_eos.pressure("t", "d", [1.0])
    with pytest.raises(TypeError, match=r"^argument 'd': "):
        water_eos.pressure(300.0, "d", [1.0])
    with pytest.raises(TypeError, match=r"^argument 'x': "):
        water_eos.pressure(300.0, 1000.0, [1.0])
    with pytest.raises(TypeError, match=r"^argument 'd': "):
        water_eos.ideal_gas_pressure(300.0, "d")


def test_conversion_error_of_parameters_argument():
    with pytest.raises(TypeError) as excinfo:
        EquationOfState.cubic(1)
    assert str(excinfo.value).startswith("argument 'parameters': ")


def test_float_arguments_accept_what_float_accepts(water_eos):
    class Floaty:
        def __float__(self):
            return 300.0

    x = np.array([1.0])
    reference = water_eos.pressure(300.0, 1000.0, x)
    assert water_eos.pressure(300, 1000, x) == reference
    assert water_eos.pressure(np.float64(300.0), np.int64(1000), x) == reference
    assert water_eos.pressure(Floaty(), 1000.0, x) == reference
    assert water_eos.ideal_gas_pressure(300, 1000) == water_eos.ideal_gas_pressure(300.0, 1000.0)


def test_results_are_python_floats_and_new_arrays(water_eos):
    x = np.array([1.0])
    for method in X_METHODS:
        value = getattr(water_eos, method)(300.0, 1000.0, x)
        if method in VECTOR_METHODS:
            assert type(value) is np.ndarray
            assert value.dtype == np.float64 and value.ndim == 1 and value.shape == (1,)
            assert value.flags.owndata and value.flags.writeable and value.flags.c_contiguous
        else:
            assert type(value) is float
    assert type(water_eos.ideal_gas_pressure(300.0, 1000.0)) is float


def _all_results(eos, t, d, x):
    return {method: getattr(eos, method)(t, d, x) for method in X_METHODS}


def _assert_same(a, b):
    assert a.keys() == b.keys()
    for key in a:
        np.testing.assert_array_equal(a[key], b[key], err_msg=key)


@pytest.mark.parametrize("layout", ["every second", "reversed", "column", "offset"])
def test_non_contiguous_views_give_the_same_result(mixture_eos, layout):
    t, d = POINT3
    if layout == "every second":
        base = np.zeros(2 * len(X3))
        base[::2] = X3
        view = base[::2]
    elif layout == "reversed":
        base = X3[::-1].copy()
        view = base[::-1]
    elif layout == "column":
        base = np.zeros((len(X3), 4))
        base[:, 2] = X3
        view = base[:, 2]
    else:
        base = np.zeros(len(X3) * 3 + 1)
        base[1::3] = X3
        view = base[1::3]
    assert view.ndim == 1 and np.array_equal(view, X3)
    assert not view.flags.c_contiguous
    _assert_same(_all_results(mixture_eos, t, d, view), _all_results(mixture_eos, t, d, np.ascontiguousarray(view)))
    state_view = State.tdx(mixture_eos, t, d, view)
    state_copy = State.tdx(mixture_eos, t, d, view.copy())
    np.testing.assert_array_equal(state_view.composition, X3)
    assert state_view.pressure == state_copy.pressure


def test_read_only_arrays_are_accepted(mixture_eos):
    t, d = POINT3
    x = X3.copy()
    x.setflags(write=False)
    _assert_same(_all_results(mixture_eos, t, d, x), _all_results(mixture_eos, t, d, X3.copy()))
    view = np.repeat(X3, 2)[::2]
    view.setflags(write=False)
    _assert_same(_all_results(mixture_eos, t, d, view), _all_results(mixture_eos, t, d, X3.copy()))
    State.tdx(mixture_eos, t, d, x)


def test_the_callers_array_is_never_modified_nor_retained(mixture_eos):
    t, d = POINT3
    x = X3.copy()
    before = x.copy()
    refcount = sys.getrefcount(x)
    results = _all_results(mixture_eos, t, d, x)
    state = State.tdx(mixture_eos, t, d, x)
    assert np.array_equal(x, before)
    assert sys.getrefcount(x) == refcount
    for key in VECTOR_METHODS:
        assert not np.shares_memory(results[key], x)
    # Changing the array afterwards changes neither the state nor later results.
    x[:] = [0.9, 0.05, 0.05]
    np.testing.assert_array_equal(state.composition, before)
    assert not np.shares_memory(state.composition, x)


def test_returned_arrays_are_independent(mixture_eos):
    t, d = POINT3
    first = mixture_eos.lnphi(t, d, X3)
    again = mixture_eos.lnphi(t, d, X3)
    assert first is not again and not np.shares_memory(first, again)
    first[:] = 123.0
    np.testing.assert_array_equal(mixture_eos.lnphi(t, d, X3), again)
    chem = mixture_eos.chem_pot(t, d, X3)
    chem[0] = -1.0
    assert mixture_eos.chem_pot(t, d, X3)[0] != -1.0

    state = State.tdx(mixture_eos, t, d, X3)
    for getter in (lambda: state.lnphi(), lambda: state.composition, lambda: state.molar_weight):
        a = getter()
        b = getter()
        assert not np.shares_memory(a, b)
        kept = b.copy()
        a[:] = -7.0
        np.testing.assert_array_equal(getter(), kept)
    props = state.get_properties()
    weights = props.molar_weight
    weights[:] = 0.0
    np.testing.assert_array_equal(props.molar_weight, [18.01528, 16.04, 30.07])
    names = props.components
    names.append("extra")
    assert props.components == ["water", "methane", "ethane"]


# ---------------------------------------------------------------------------------------------
# Composition length
# ---------------------------------------------------------------------------------------------


def _names_both_lengths(message, given, expected):
    return re.search(rf"\b{given}\b", message) and re.search(rf"\b{expected}\b", message)


@pytest.mark.parametrize("method", X_METHODS)
@pytest.mark.parametrize("length", [0, 2, 4, 5])
def test_composition_length_mismatch_raises_value_error(mixture_eos, method, length):
    x = np.full(length, 1.0 / max(length, 1))
    with pytest.raises(ValueError) as excinfo:
        getattr(mixture_eos, method)(300.0, 1000.0, x)
    assert _names_both_lengths(str(excinfo.value), length, 3), str(excinfo.value)


@pytest.mark.parametrize("method", X_METHODS)
def test_composition_length_mismatch_on_a_pure_model(water_eos, method):
    with pytest.raises(ValueError) as excinfo:
        getattr(water_eos, method)(300.0, 1000.0, np.array([0.25, 0.25, 0.5]))
    assert _names_both_lengths(str(excinfo.value), 3, 1), str(excinfo.value)


def test_composition_length_mismatch_in_state_factories(mixture_eos):
    x = np.array([0.5, 0.5])
    with pytest.raises(ValueError) as excinfo:
        State.tdx(mixture_eos, 300.0, 1000.0, x)
    assert _names_both_lengths(str(excinfo.value), 2, 3), str(excinfo.value)
    with pytest.raises(ValueError) as excinfo:
        State.tpx(mixture_eos, 300.0, 1e5, x)
    assert _names_both_lengths(str(excinfo.value), 2, 3), str(excinfo.value)


def test_length_error_is_an_ordinary_exception(water_eos):
    # Not a PanicException (BaseException only): an `except Exception` clause catches it.
    try:
        water_eos.pressure(300.0, 1000.0, np.array([0.5, 0.5]))
    except Exception as error:  # noqa: BLE001
        assert isinstance(error, ValueError)
    else:
        pytest.fail("no error raised")


# ---------------------------------------------------------------------------------------------
# Consts
# ---------------------------------------------------------------------------------------------


def test_ideal_gas_const_is_exact():
    value = Consts.ideal_gas_const()
    assert type(value) is float
    assert value == 8.31446261815324 == R_GAS
    assert 1.0 / value == pytest.approx(0.12027235504272604, rel=1e-16)


def test_ideal_gas_pressure_uses_the_constant(water_eos):
    for t, d in [(300.0, 1000.0), (1.0, 1.0), (647.14, 12345.678)]:
        assert water_eos.ideal_gas_pressure(t, d) == d * (t * R_GAS)
