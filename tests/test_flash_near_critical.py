"""tp_flash next to a mixture critical point, where the incipient phase lies within a few hundredths in
ln x of the feed and the tangent plane distance is flat: a feed that splits is split."""

import numpy as np
import pytest

from flash_peers import ozra_cubic, thermopack_cubic
from ozra.state import State

CO2_PROPANE = ("carbon dioxide", "propane")
Z = np.array([0.7, 0.3])


def test_the_reported_near_critical_feed_splits_as_thermopack_splits_it():
    eos, peer = ozra_cubic(CO2_PROPANE), thermopack_cubic(CO2_PROPANE)
    result = State.tp_flash(eos, 316.03, 6.4978e6, Z)
    assert len(result.phases) == 2
    expected = peer.two_phase_tpflash(316.03, 6.4978e6, Z)
    assert result.fractions[0] == pytest.approx(expected.betaV, rel=1e-6)
    np.testing.assert_allclose(result.phases[0].composition, expected.y, rtol=1e-6)


def lowest_tpd(state, guesses=()):
    """The lowest dg of State.min_tpd from the feed, started on both roots from compositions around it
    and from the given guesses (infinite where every search fails to converge)."""
    lowest = np.inf
    around = [state.composition + np.array([shift, -shift]) for shift in (-0.05, -0.01, 0.01, 0.05)]
    for guess in around + list(guesses):
        for start in ("liquid", "vapor"):
            try:
                lowest = min(lowest, state.min_tpd(start, guess, 1e-12, 2000).dg)
            except RuntimeError:
                continue
    return lowest


# Feeds near each system's critical point: 12 temperatures and 12 pressures within 0.5 % of it.
NEAR_CRITICAL = {"carbon dioxide + propane": (CO2_PROPANE, [0.7, 0.3]),
                 "hydrogen + methane": (("hydrogen", "methane"), [0.2, 0.8]),
                 "nitrogen + n-decane": (("nitrogen", "n-decane"), [0.5, 0.5])}
T_FACTORS = [0.995, 0.997, 0.998, 0.999, 0.9995, 0.9999, 1.0001, 1.0005, 1.001, 1.002, 1.003, 1.005]
P_FACTORS = [0.98, 0.99, 0.995, 0.998, 0.999, 0.9999, 1.0001, 1.001, 1.002, 1.005, 1.01, 1.02]


def reduced_gibbs(state):
    """g/RT of a phase relative to the pure ideal gases: sum_i x_i (ln x_i + ln phi_i)."""
    x = state.composition
    return float(np.sum(x * (np.log(x) + state.lnphi())))


@pytest.mark.parametrize("system", sorted(NEAR_CRITICAL))
def test_phase_count_agrees_with_the_stability_of_the_feed_around_the_critical_point(system):
    # A split must lie below the feed in Gibbs energy, and a feed left in one phase must be one that no
    # tangent plane search finds unstable. 144 feeds per system.
    names, z = NEAR_CRITICAL[system]
    eos, z = ozra_cubic(names), np.array(z)
    critical = State.critical_point(eos, z)
    splits = 0
    for t in critical.temperature * np.array(T_FACTORS):
        for p in critical.pressure * np.array(P_FACTORS):
            result = State.tp_flash(eos, t, p, z)
            feed = State.tpx(eos, t, p, z)
            # the phases found are starts too: near the critical point a search from elsewhere may
            # not converge within its iterations
            dg = lowest_tpd(feed, [phase.composition for phase in result.phases])
            if len(result.phases) == 2:
                split = sum(f * reduced_gibbs(phase) for f, phase in zip(result.fractions, result.phases))
                assert dg < 0.0 or split < reduced_gibbs(feed), (t, p, dg)
                splits += 1
            else:
                assert np.isfinite(dg) and dg > -1e-9, (t, p, dg)
    assert 30 <= splits <= 114
