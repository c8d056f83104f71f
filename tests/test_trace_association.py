"""A trace associating component: the mass-action equations are solved with each row scaled by its
own amount, so that ln phi of the trace component tends continuously to its x = 0 limit, also for
subnormal x, on the two-site closed form (water in n-hexane) and on the iterative path (water in
ethanol); the two-site closed form stays finite at large association energies."""

import numpy as np
import pytest

from cpa_systems import ETHANOL, HEXANE, WATER
from ozra.cpa import CPAParameters, CPAPureRecord
from ozra.eos import EquationOfState
from ozra.state import State

T = 300.0
TRACES = [5e-324, 1e-300, 1e-160, 1e-100, 1e-41, 1e-32, 1e-20]


def cpa(*records, rdf_model="kg"):
    return EquationOfState.cpa(CPAParameters.from_records([CPAPureRecord.new(**r) for r in records],
                                                          cubic_model="srk", rdf_model=rdf_model))


SOLVENTS = {"n-hexane (two-site closed form)": HEXANE, "ethanol (iteration)": ETHANOL}


@pytest.mark.parametrize("solvent", sorted(SOLVENTS))
@pytest.mark.parametrize("rdf_model", ["kg", "cs"])
def test_lnphi_of_trace_water_is_its_dilute_limit(solvent, rdf_model):
    eos = cpa(WATER, SOLVENTS[solvent], rdf_model=rdf_model)
    d = State.tpx(eos, T, 1e5, np.array([0.0, 1.0]), "liquid").density
    limit = eos.lnphi(T, d, np.array([0.0, 1.0]))
    assert np.all(np.isfinite(limit))
    for x in TRACES:
        lnphi = eos.lnphi(T, d, np.array([x, 1.0]))
        np.testing.assert_allclose(lnphi, limit, rtol=0, atol=1e-10, err_msg=f"x_water = {x}")
        assert eos.pressure(T, d, np.array([x, 1.0])) == pytest.approx(eos.pressure(T, d, np.array([0.0, 1.0])),
                                                                       rel=1e-12)
    # and it joins the values at small but ordinary amounts: a change in proportion to x (at this
    # liquid density the slope is of order 1e4), no jump
    for x in (1e-12, 1e-10, 1e-8):
        np.testing.assert_allclose(eos.lnphi(T, d, np.array([x, 1.0])), limit, rtol=0, atol=1e5 * x)


@pytest.mark.parametrize("solvent", sorted(SOLVENTS))
def test_flash_of_a_trace_of_water_is_one_phase(solvent):
    eos = cpa(WATER, SOLVENTS[solvent])
    result = State.tp_flash(eos, T, 1e5, np.array([1e-300, 1.0]))
    assert len(result.phases) == 1
    assert result.phases[0].composition[0] == pytest.approx(1e-300, rel=1e-12)


def test_two_site_closed_form_at_a_large_association_energy():
    # exp(eps/RT) ~ 8e20 at 300 K: the former form cancelled to X = [0, inf] and an infinite pressure
    strong = dict(WATER, na=1, nb=2, epsilon=1.2e5)
    eos = cpa(strong)
    rho, x = 5e4, np.array([1.0])
    calcs = eos.get_assoc_calcs(T, rho, x)
    big_x, delta = calcs["X"], calcs["Delta"]
    assert np.all((big_x > 0.0) & (big_x <= 1.0))
    k = rho * delta[0, 1]
    # the mass-action equations, each site against the other's unbonded sites (multiplicities 1 and 2)
    assert big_x[0] * (1.0 + k * 2.0 * big_x[1]) == pytest.approx(1.0, rel=1e-12)
    assert big_x[1] * (1.0 + k * 1.0 * big_x[0]) == pytest.approx(1.0, rel=1e-12)
    assert np.isfinite(eos.pressure(T, rho, x))
    assert np.all(np.isfinite(eos.lnphi(T, rho, x)))


def test_a_mass_action_solve_that_does_not_converge_is_a_runtime_error():
    # at a negative density the iteration finds no fractions in (0, 1]: an error, no longer NaN values
    eos, x = cpa(WATER, ETHANOL), np.array([0.5, 0.5])
    for call in (lambda: eos.pressure(T, -1000.0, x), lambda: eos.lnphi(T, -1000.0, x),
                 lambda: eos.get_assoc_calcs(T, -1000.0, x)):
        with pytest.raises(RuntimeError, match=r"^Unbonded fraction$"):
            call()
