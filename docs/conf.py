"""Sphinx configuration of ozra's documentation: the API reference from the module's docstrings, the user
guide and the tutorials (MyST notebooks, executed on every build so that a stale one fails)."""

import re
import sys
from pathlib import Path

import ozra
from sphinx.ext.napoleon import Config as NapoleonConfig
from sphinx.ext.napoleon.docstring import NumpyDocstring

sys.path.insert(0, str(Path(__file__).resolve().parent / "_ext"))
from result_types import result_types  # noqa: E402

# autodoc finds a class by its dotted name; the result classes are `ozra.PhaseEquilibrium` and so on
# by their own names, but no module exports them. Within this build only, they are made attributes
# of the module object so that `autoclass:: ozra.PhaseEquilibrium` finds them.
for name, cls in result_types().items():
    setattr(ozra, name, cls)

project = "ozra"
author = "the ozra developers"
copyright = "the ozra developers, MIT licence"
release = getattr(ozra, "__version__", "")

extensions = ["myst_nb", "sphinx.ext.autodoc", "sphinx.ext.mathjax"]
source_suffix = {".md": "myst-nb"}
exclude_patterns = ["_build", "jupyter_execute", ".jupyter_cache"]
html_theme = "furo"
html_title = "ozra"

# The docstrings are NumPy style, with names and formulas in single backquotes and examples in
# Markdown code fences.
default_role = "code"
autodoc_member_order = "bysource"  # the order of the `:members:` lists
autodoc_typehints = "signature"

myst_enable_extensions = ["dollarmath", "colon_fence"]
myst_heading_anchors = 3
# Every tutorial runs on every build; an error in a cell fails it.
nb_execution_mode = "force"
nb_execution_raise_on_error = True
nb_execution_timeout = 300
nb_execution_show_tb = True

FENCE = re.compile(r"^```(\w*)\n(.*?)^```\n?", re.M | re.S)
NUMPY_STYLE = NapoleonConfig(napoleon_google_docstring=False, napoleon_use_rtype=False)


def numpy_docstring_to_rest(app, what, name, obj, options, lines):
    """Turns a docstring's Markdown code fences into code blocks and its NumPy sections into fields.

    Napoleon's own handler would read the first line of a property's (or module-level datum's) docstring
    as "type: description", which these prose docstrings are not ("Temperature. Unit: K."); every
    docstring is read here as a method's is."""
    text = "\n".join(lines) + "\n"

    def block(match):
        body = "".join("    " + line + "\n" if line else "\n" for line in match.group(2).splitlines())
        return f".. code-block:: {match.group(1) or 'text'}\n\n{body}\n"

    text = FENCE.sub(block, text)
    kind = "method" if what in ("attribute", "property", "data") else what
    lines[:] = NumpyDocstring(text.splitlines(), NUMPY_STYLE, app, kind, name, obj, options).lines()


def setup(app):
    app.connect("autodoc-process-docstring", numpy_docstring_to_rest)
