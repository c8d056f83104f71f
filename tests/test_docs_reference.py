"""The API reference (docs/api/*.md) documents every public name of the module tree: the module, each sub-module,
each of its classes, the result classes that only methods return (`ozra.PhaseEquilibrium`, ...), and
every public method and property of each, and every public name of the data package `ozra_data`, and
nothing that does not exist. Read from the sources, so that no documentation build is needed."""

import functools
import importlib.util
import re
from pathlib import Path

import pytest

import ozra
import ozra_data

DOCS = Path(__file__).resolve().parent.parent / "docs"
DIRECTIVE = re.compile(r"^(\s*)\.\. (automodule|autoclass|automethod|autoattribute|autofunction|autodata):: (\S+)\s*$",
                       re.M)


@functools.cache
def documented():
    """The modules, class path → member names, and module-level functions and data, that the reference's
    autodoc directives name."""
    modules, classes, module_level = set(), {}, []
    for page in sorted((DOCS / "api").glob("*.md")):
        current = None
        for indent, directive, name in DIRECTIVE.findall(page.read_text()):
            if directive == "automodule":
                modules.add(name)
            elif directive in ("autofunction", "autodata") and not indent:
                module_level.append(name)
                current = None
            elif directive == "autoclass":
                assert name not in classes, f"{name} is documented twice ({page.name})"
                current = classes[name] = []
            else:
                assert indent and current is not None, f"{name} in {page.name} is outside a class"
                current.append(name)
    return modules, classes, module_level


def result_types():
    spec = importlib.util.spec_from_file_location("result_types", DOCS / "_ext" / "result_types.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.result_types()


@functools.cache
def public_tree():
    """The same, walked from the module: class path → public member names."""
    submodules = {f"ozra.{name}": getattr(ozra, name) for name in ozra.__all__}
    classes = [getattr(module, name) for module in submodules.values() for name in module.__all__]
    classes += result_types().values()
    members = {f"{cls.__module__}.{cls.__qualname__}": sorted(name for name in vars(cls) if not name.startswith("_"))
               for cls in classes}
    return {"ozra", *submodules, "ozra_data"}, members


def test_every_sub_module_and_class_is_in_the_reference():
    modules, classes, _ = documented()
    expected_modules, expected_classes = public_tree()
    assert modules == expected_modules
    assert set(classes) == set(expected_classes)
    assert {"ozra.PhaseEquilibrium", "ozra.MinTPD", "ozra.PhaseEnvelope", "ozra.PhaseDiagram"} <= set(classes)


@pytest.mark.parametrize("path", sorted(public_tree()[1]))
def test_every_public_method_and_property_is_in_the_reference_once(path):
    listed = documented()[1].get(path, [])
    expected = public_tree()[1][path]
    assert sorted(set(listed)) == expected, (
        f"{path}: add to the reference {sorted(set(expected) - set(listed))}, "
        f"remove {sorted(set(listed) - set(expected))}")
    assert len(listed) == len(set(listed)), f"{path}: a member is documented twice"


def test_every_name_of_the_data_package_is_in_the_reference_once():
    listed = documented()[2]
    assert sorted(listed) == sorted(f"ozra_data.{name}" for name in ozra_data.__all__)
