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


def lowest_tpd(state):
    """The lowest dg of State.min_tpd from the feed, started on both roots from compositions around it."""
    lowest = np.inf
    for shift in (-0.05, -0.01, 0.01, 0.05):
        guess = state.composition + np.array([shift, -shift])
        for start in ("liquid", "vapor"):
            try:
                lowest = min(lowest, state.min_tpd(start, guess, 1e-12, 2000).dg)
            except RuntimeError:
                continue
    return lowest


def test_phase_count_agrees_with_the_stability_of_the_feed_around_the_critical_point():
    eos = ozra_cubic(CO2_PROPANE)
    critical = State.critical_point(eos, Z)
    checked = 0
    for t in critical.temperature * np.array([0.995, 0.998, 0.999, 1.0005, 1.001, 1.003]):
        for p in critical.pressure * np.array([0.98, 0.99, 0.995, 0.999, 1.001, 1.01]):
            count = len(State.tp_flash(eos, t, p, Z).phases)
            dg = lowest_tpd(State.tpx(eos, t, p, Z))
            if abs(dg) < 1e-9:
                continue  # at the phase boundary to the resolution of the search
            assert count == (2 if dg < 0.0 else 1), (t, p, dg)
            checked += 1
    assert checked >= 15
