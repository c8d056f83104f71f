"""The classes of ozra's results that no module exports (`ozra.PhaseEquilibrium`, `ozra.MinTPD`, ...),
found as the types of results of a small calculation: the API reference documents them and its test
checks them, and neither may import them by name."""

import numpy as np


def result_types():
    """Name → class of every result type that only a method's result gives."""
    from ozra.cubic import CubicParameters, CubicPureRecord
    from ozra.eos import EquationOfState
    from ozra.state import State

    methane = CubicPureRecord.new(name="methane", molar_weight=16.04246, tc=190.56, pc=4599000.0, w=0.011)
    ethane = CubicPureRecord.new(name="ethane", molar_weight=30.06904, tc=305.32, pc=4872000.0, w=0.0995)
    eos = EquationOfState.cubic(CubicParameters.from_records([methane, ethane], cubic_model="pr78"))
    z = np.array([0.5, 0.5])
    liquid = State.tpx(eos, 200.0, 3e6, z, phase="liquid")
    results = [liquid.get_properties(), liquid.min_tpd("vapor", np.array([0.9, 0.1])),
               State.tp_flash(eos, 200.0, 3e6, z), State.phase_envelope(eos, z),
               State.binary_diagram(eos, temperature=200.0)]
    types = {type(result).__name__: type(result) for result in results}
    assert all(cls.__module__ == "ozra" for cls in types.values()), types
    return types
