"""Small fixtures shared by the test files.

- ``R``: the gas constant of the system, 8.31446261815324 J/(mol K) (also ``R_GAS`` for module level use).
- ``WATER``: the keyword arguments of the regressed water record of the cubic residual's reference point.
- ``water_record``: ``CubicPureRecord.new(**WATER)``.
- ``water_parameters`` / ``water_eos``: that record alone, assembled with cubic_model srk.
- ``classic_records``: a factory ``classic_records((name, M, tc, pc, w), ...)`` -> list of CubicPureRecord.

ozra is imported lazily, inside the fixtures, so that test files that do not need the module
(tests/test_native.py) still run when it cannot be imported.

Property tests draw new examples on every run; with HYPOTHESIS_PROFILE=ci (set by .ci/run) they draw a
fixed set, so that a CI run is repeatable.
"""

import os

import pytest
from hypothesis import settings

settings.register_profile("ci", derandomize=True, print_blob=True)
settings.load_profile(os.environ.get("HYPOTHESIS_PROFILE", "default"))

R_GAS = 8.31446261815324

WATER = dict(name="water", molar_weight=18.01528, a0=0.12277, b=0.0145e-3, c1=0.6736, tc=647.14)


@pytest.fixture(scope="session")
def R():
    return R_GAS


@pytest.fixture(scope="session")
def water_record():
    from ozra.cubic import CubicPureRecord

    return CubicPureRecord.new(**WATER)


@pytest.fixture(scope="session")
def water_parameters(water_record):
    from ozra.cubic import CubicParameters

    return CubicParameters.from_records([water_record], cubic_model="srk")


@pytest.fixture(scope="session")
def water_eos(water_parameters):
    from ozra.eos import EquationOfState

    return EquationOfState.cubic(water_parameters)


@pytest.fixture(scope="session")
def classic_records():
    from ozra.cubic import CubicPureRecord

    def build(*rows):
        return [
            CubicPureRecord.new(name=name, molar_weight=molar_weight, tc=tc, pc=pc, w=w)
            for name, molar_weight, tc, pc, w in rows
        ]

    return build
