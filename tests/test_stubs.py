"""The type stubs (the ozra-stubs package installed beside the module) agree with the built module,
their types with the docstrings, and every method's signature is one that `inspect` reads and the
method honours."""

import ast
import inspect
import re
import subprocess
import sys
import textwrap
from pathlib import Path

import numpy as np
import pytest

import ozra

SUBMODULES = [getattr(ozra, name) for name in ozra.__all__]
CLASSES = [getattr(module, name) for module in SUBMODULES for name in getattr(module, "__all__", [])]
# Static and instance methods; slot wrappers such as __repr__ take no arguments of their own.
METHODS = [(cls, name) for cls in CLASSES for name, member in vars(cls).items()
           if isinstance(member, staticmethod) or type(member).__name__ == "method_descriptor"]


def run(*command, cwd):
    return subprocess.run([sys.executable, "-m", *command], capture_output=True, text=True, cwd=cwd)


@pytest.mark.slow  # mypy
def test_stubtest_finds_no_difference(tmp_path):
    # No allowlist: every difference between the stubs and the module fails the test.
    result = run("mypy.stubtest", "ozra", cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr


@pytest.mark.slow  # mypy
def test_type_checkers_see_the_stubs(tmp_path):
    (tmp_path / "use.py").write_text(textwrap.dedent("""
        import numpy as np
        from ozra.cubic import CubicParameters, CubicPureRecord
        from ozra.eos import EquationOfState
        from ozra.state import State

        water = CubicPureRecord.new(name="water", tc=647.14, pc=22064000.0, w=0.344)
        eos = EquationOfState.cubic(CubicParameters.from_records([water], cubic_model="srk"))
        state = State.tpx(eos, temperature=300.0, pressure=1e5, x=np.array([1.0]))
        density: float = state.density
        names: list[str] = state.get_properties().components
        wrong: str = state.compressibility()
        State.tdx(eos, 300.0, 1e3, [1.0])
    """))
    result = run("mypy", "--no-incremental", "--strict", "use.py", cwd=tmp_path)
    errors = [line for line in result.stdout.splitlines() if ": error:" in line]
    assert len(errors) == 2, result.stdout
    assert 'use.py:12: error: Incompatible types in assignment (expression has type "float", variable has type "str")' \
        in errors[0]
    assert 'use.py:13: error: Argument 4 to "tdx" of "State" has incompatible type "list[float]"' in errors[1]


@pytest.mark.slow  # mypy
def test_type_checkers_see_the_data_package(tmp_path):
    (tmp_path / "use.py").write_text(textwrap.dedent("""
        from pathlib import Path

        import ozra_data
        from ozra.cubic import CubicParameters

        pure: Path = ozra_data.path("cubic", "pure")
        folder: Path = ozra_data.DIRECTORY
        CubicParameters.from_json(["methane"], pure, ozra_data.path("cubic", "binary"), cubic_model="pr78")
        ozra_data.path("cubic", "mixture")
    """))
    result = run("mypy", "--no-incremental", "--strict", "use.py", cwd=tmp_path)
    errors = [line for line in result.stdout.splitlines() if ": error:" in line]
    assert len(errors) == 1, result.stdout
    assert 'use.py:10: error: Argument 2 to "path" has incompatible type "Literal[\'mixture\']"' in errors[0]


@pytest.fixture(scope="module")
def samples(water_eos, water_record, water_parameters):
    """One instance of each class that has instances."""
    from ozra.cpa import CPABinaryRecord, CPAParameters, CPAPureRecord
    from ozra.cubic import CubicBinaryRecord
    from ozra.scaling import Dehlouz
    from ozra.state import State

    state = State.tdx(water_eos, 300.0, 1e3, np.array([1.0]))
    cpa_water = CPAPureRecord.new(**water_record.to_dict(), epsilon=16655.0, kappa=0.0692, na=2, nb=2)
    objects = [water_eos, water_record, water_parameters, state, CubicBinaryRecord.new(id1="a", id2="b", kij=[0.1]),
               Dehlouz(state, [0.1] * 6), cpa_water, CPABinaryRecord.new(id1="a", id2="b", assoc_rule="cr1"),
               CPAParameters.from_records([cpa_water], rdf_model="kg", cubic_model="srk")]
    return {type(obj): obj for obj in objects}


@pytest.mark.parametrize("cls, name", METHODS, ids=[f"{c.__name__}.{n}" for c, n in METHODS])
def test_every_method_has_a_signature_whose_keywords_it_takes(samples, cls, name):
    static = isinstance(vars(cls)[name], staticmethod)
    method = getattr(cls if static else samples[cls], name)
    signature = inspect.signature(method)
    # Every parameter given by keyword, with a value that no conversion accepts: the call must get as
    # far as converting the values, so the method knows each keyword that its signature names.
    keywords = {p.name: object() for p in signature.parameters.values()
                if p.kind in (p.POSITIONAL_OR_KEYWORD, p.KEYWORD_ONLY)}
    try:
        method(**keywords)
    except TypeError as error:
        assert not any(words in str(error) for words in ("unexpected keyword", "missing", "positional", "multiple")), error
    except ValueError:
        pass


# The types the docstrings' NumPy-style sections name, and the stubs' annotations that say the same.
STUB_TYPES = {"float": "float", "numpy.ndarray[float]": "_Array", "array_like[float]": "npt.ArrayLike",
              "int": "int", "str": "str", "float, optional": "float | None", "int, optional": "int | None",
              "str, optional": "str | None"}
STUBS = Path(__file__).resolve().parent.parent / "python" / "ozra-stubs"


def stub_definitions():
    """(class name, member name) → the stub's function definition, for every class of the stubs."""
    found = {}
    for path in STUBS.glob("*.pyi"):
        for node in ast.parse(path.read_text()).body:
            if isinstance(node, ast.ClassDef):
                for member in node.body:
                    if isinstance(member, ast.FunctionDef):
                        found[node.name, member.name] = member
    return found


def documented_types(doc):
    """The parameters' and the result's types that a NumPy-style docstring names."""
    parameters = dict(re.findall(r"^(\w+) : (.*)$", doc.partition("Returns\n-------\n")[0], re.M))
    returns = re.search(r"^Returns\n-------\n(.*)$", doc, re.M)
    return parameters, returns.group(1) if returns else None


DOCUMENTED = [(cls, name, member) for cls in CLASSES for name, member in vars(cls).items()
              if documented_types(getattr(member, "__doc__", None) or "")[1] in STUB_TYPES]


@pytest.mark.parametrize("cls, name, member", DOCUMENTED, ids=[f"{c.__name__}.{n}" for c, n, _ in DOCUMENTED])
def test_stub_types_are_those_of_the_docstrings(cls, name, member):
    # stubtest compares names and parameters, not types: a property method's stub that returns a float
    # where the method returns an array of one value per component passes it, and fails here.
    parameters, returns = documented_types(member.__doc__)
    stub = stub_definitions()[cls.__name__, name]
    annotations = {a.arg: ast.unparse(a.annotation) for a in stub.args.args if a.annotation}
    expected = {n: STUB_TYPES[t] for n, t in parameters.items() if t in STUB_TYPES}
    line = ", ".join(["self"] + [f"{n}: {expected.get(n, annotations.get(n))}" for n in parameters])
    message = f"the stub of {cls.__name__}.{name} should read: def {name}({line}) -> {STUB_TYPES[returns]}"
    assert ast.unparse(stub.returns) == STUB_TYPES[returns], message
    assert {n: annotations.get(n) for n in expected} == expected, message
