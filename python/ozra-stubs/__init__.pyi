# Type stubs of the extension module ozra and its sub-modules (a PEP 561 stub package, installed
# beside the module). tests/test_stubs.py checks them against the built module with mypy's stubtest;
# README.md beside this file says how to keep them up to date.

from . import consts as consts
from . import cpa as cpa
from . import cubic as cubic
from . import eos as eos
from . import scaling as scaling
from . import state as state

__all__ = ["consts", "state", "cubic", "cpa", "eos", "scaling"]

__version__: str
