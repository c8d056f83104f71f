"""The parameter files that ship with ozra, found wherever ozra is installed.

ozra installs its bundled parameter files (the sources, units and reference states of every value are
in the README.md beside them) in this package, so that scripts find them from any folder:

>>> import ozra_data
>>> from ozra.cubic import CubicParameters
>>> parameters = CubicParameters.from_json(
...     ["methane", "carbon dioxide"], ozra_data.path("cubic", "pure"), ozra_data.path("cubic", "binary"),
...     cubic_model="pr78")

`path(model, kind)` gives the file of a model family ("cubic" or "cpa") and a kind of record ("pure" or
"binary"), `dehlouz()` the fitted entropy-scaling viscosity parameters; `DIRECTORY` is the folder that holds
them, one sub-folder per model family, and the README.md.
"""

from pathlib import Path
from typing import Final, Literal, get_args

__all__ = ["DIRECTORY", "Kind", "Model", "dehlouz", "path"]

Model = Literal["cubic", "cpa"]
Kind = Literal["pure", "binary"]


def _directory() -> Path:
    here = Path(__file__).resolve().parent
    # An editable install writes the source tree's folder here instead of copying it, so that an edit of a
    # parameter file shows at once, as an edit of the source does.
    source = here / "source"
    return Path(source.read_text(encoding="utf-8").strip()) if source.is_file() else here / "parameters"


DIRECTORY: Final[Path] = _directory()
"""The folder of the bundled parameter files: ``cubic/`` and ``cpa/``, each with ``pure.json`` and
``binary.json``, ``scaling/dehlouz.json``, and ``README.md`` with the sources."""


def path(model: Model, kind: Kind) -> Path:
    """The bundled parameter file of a model family and a kind of record.

    Parameters
    ----------
    model : str
        The model family: "cubic" (srk, pr76, pr78) or "cpa".
    kind : str
        "pure" for the pure-component records, "binary" for the binary interaction records.

    Returns
    -------
    pathlib.Path
        The JSON file, to pass to ``from_json`` of ``CubicParameters`` or ``CPAParameters``.

    Raises
    ------
    ValueError
        For a model or kind that is none of those above; the message lists those that exist.
    FileNotFoundError
        If the installation lacks the file.
    """
    for name, value, known in (("model", model, get_args(Model)), ("kind", kind, get_args(Kind))):
        if value not in known:
            raise ValueError(f"no bundled parameter files of {name} {value!r}: {name} is one of "
                             + ", ".join(repr(k) for k in known))
    found = DIRECTORY / model / f"{kind}.json"
    if not found.is_file():
        raise FileNotFoundError(f"the bundled parameter file {found} is missing: reinstall ozra")
    return found


def dehlouz() -> Path:
    """The bundled entropy-scaling viscosity parameters (Dehlouz et al., 2021).

    A JSON array of records, one per fluid and cubic model ("pr78" or "srk", Soave alpha, no volume shift,
    the bundled cubic records): ``name``, ``cubic_model``, ``parameters`` (p0 ... p5, for
    ``ozra.scaling.Dehlouz``), ``sc`` (S_res/R at the model's critical point), the fitted ranges and the
    deviations from the reference correlations (see the README.md beside it).

    Returns
    -------
    pathlib.Path
        The JSON file.

    Raises
    ------
    FileNotFoundError
        If the installation lacks the file.
    """
    found = DIRECTORY / "scaling" / "dehlouz.json"
    if not found.is_file():
        raise FileNotFoundError(f"the bundled parameter file {found} is missing: reinstall ozra")
    return found
