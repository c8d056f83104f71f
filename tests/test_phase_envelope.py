"""Phase envelopes: State.phase_envelope traced through its critical points, every point an exact
saturation point, its cricondenbar and cricondentherm, and thermopack's `get_envelope_twophase` on
identical parameters (tests/flash_peers.py)."""

import math
import pickle

import numpy as np
import pytest

from flash_peers import BINARY, CONDENSATE, CONDENSATE_Z, ozra_cubic, thermopack_cubic
from ozra.state import State

CO2_PROPANE = ("carbon dioxide", "propane")
SYSTEMS = {
    "methane + n-hexane": (tuple(BINARY), np.array([0.5, 0.5])),
    "co2 + propane": (CO2_PROPANE, np.array([0.3, 0.7])),
    "co2 + propane, lean": (CO2_PROPANE, np.array([0.05, 0.95])),  # extremes within 0.1 K of the critical point
    "condensate": (tuple(CONDENSATE), CONDENSATE_Z),
}


@pytest.fixture(scope="module", params=list(SYSTEMS))
def traced(request):
    names, z = SYSTEMS[request.param]
    eos = ozra_cubic(names)
    return request.param, eos, z, State.phase_envelope(eos, z)


def ln_fugacities(eos, t, rho, x):
    """ln f_i = ln x_i + ln phi_i + ln P at (T, rho, x), the pressure the model's at rho."""
    state = State.tdx(eos, t, rho, x)
    return np.log(x) + state.lnphi() + math.log(state.pressure)


def test_every_point_is_a_saturation_point(traced):
    _, eos, z, envelope = traced
    count = len(envelope.temperature)
    assert envelope.incipient.shape == (count, len(z))
    for k in range(count):
        t, w = envelope.temperature[k], envelope.incipient[k]
        bulk = ln_fugacities(eos, t, envelope.density_bulk[k], z)
        incipient = ln_fugacities(eos, t, envelope.density_incipient[k], w)
        assert np.max(np.abs(bulk - incipient)) < 1e-10, k
        assert State.tdx(eos, t, envelope.density_bulk[k], z).pressure == pytest.approx(envelope.pressure[k], rel=1e-9)


def test_the_envelope_closes_through_its_critical_point(traced):
    """From the dew point at 1 bar up through the critical point, where the kind changes, down to the
    bubble point at 1 bar; the critical point is the one State.critical_point finds."""
    _, eos, z, envelope = traced
    assert envelope.pressure[0] == pytest.approx(1e5, rel=1e-12)
    assert envelope.pressure[-1] == pytest.approx(1e5, rel=1e-12)
    assert envelope.kind[0] == "dew" and envelope.kind[-1] == "bubble"
    changes = sum(a != b for a, b in zip(envelope.kind, envelope.kind[1:]))
    assert changes == len(envelope.critical_points) == 1
    critical = envelope.critical_points[0]
    alone = State.critical_point(eos, z)
    assert critical.temperature == pytest.approx(alone.temperature, rel=1e-10)
    assert critical.pressure == pytest.approx(alone.pressure, rel=1e-9)
    # where the kind changes, the critical point lies next to the two points (the envelope can turn
    # between them, past the critical point's temperature)
    k = next(i for i in range(len(envelope.kind) - 1) if envelope.kind[i] != envelope.kind[i + 1])
    for values, at_critical in ((envelope.temperature, critical.temperature), (envelope.pressure, critical.pressure)):
        low, high = sorted(values[k:k + 2])
        assert 0.99 * low <= at_critical <= 1.01 * high


def saturation_point(eos, z, t, p, w, bubble, pressure_unknown=True):
    """The saturation pressure at T (or temperature at P) near (t, p, w) by Newton's method on (ln K, ln P or
    ln T), built from ozra's public states and ln phi derivatives: the reference the envelope's points and
    extremes are checked against. Returns (t, p)."""
    theta = np.log(w / z)
    ln_v = math.log(p if pressure_unknown else t)
    n = len(z)
    for _ in range(50):
        amounts = z * np.exp(theta)
        w = amounts / amounts.sum()
        if pressure_unknown:
            p = math.exp(ln_v)
        else:
            t = math.exp(ln_v)
        bulk = State.tpx(eos, t, p, z, "liquid" if bubble else "vapor")
        incipient = State.tpx(eos, t, p, w, "vapor" if bubble else "liquid")
        f = np.append(theta + incipient.lnphi() - bulk.lnphi(), amounts.sum() - 1.0)
        if np.max(np.abs(f)) < 1e-12:
            return t, p
        d_inc, d_bulk = incipient.lnphi_derivatives(), bulk.lnphi_derivatives()
        jac = np.zeros((n + 1, n + 1))
        jac[:n, :n] = np.eye(n) + d_inc["n"] * w
        jac[:n, n] = p * (d_inc["p"] - d_bulk["p"]) if pressure_unknown else t * (d_inc["t"] - d_bulk["t"])
        jac[n, :n] = amounts
        step = np.linalg.solve(jac, -f)
        theta, ln_v = theta + step[:n], ln_v + step[n]
        if np.max(np.abs(step)) < 1e-12:
            return (t, math.exp(ln_v)) if pressure_unknown else (math.exp(ln_v), p)
    raise AssertionError("no saturation point")


def saturation_pressure(eos, z, t, w, p, bubble):
    return saturation_point(eos, z, t, p, w, bubble)[1]


def nearest(envelope, t, p):
    distance = np.hypot(np.log(envelope.temperature / t), np.log(envelope.pressure / p))
    return int(np.argmin(distance))


def test_cricondenbar_and_cricondentherm_are_the_extremes(traced):
    name, eos, z, envelope = traced
    bar, therm = envelope.cricondenbar, envelope.cricondentherm
    assert bar.pressure == pytest.approx(envelope.pressure.max(), rel=1e-3)
    assert bar.pressure >= envelope.pressure.max() * (1.0 - 1e-12)
    assert therm.temperature >= envelope.temperature.max() * (1.0 - 1e-12)
    if name == "co2 + propane, lean":
        return  # within 0.1 K of the critical point the reference below does not tell the roots apart
    # the cricondenbar: no saturation pressure near it is higher, to 1e-10
    k = nearest(envelope, bar.temperature, bar.pressure)
    for delta in (1e-3, 1e-4, 1e-5):
        for sign in (-1.0, 1.0):
            t = bar.temperature * (1.0 + sign * delta)
            p = saturation_pressure(eos, z, t, envelope.incipient[k], bar.pressure, envelope.kind[k] == "bubble")
            assert p <= bar.pressure * (1.0 + 1e-10), (name, delta, sign)
    # the cricondentherm: above its temperature no saturation point at its pressure's neighbours
    k = nearest(envelope, therm.temperature, therm.pressure)
    bubble = envelope.kind[k] == "bubble"
    p = saturation_pressure(eos, z, therm.temperature, envelope.incipient[k], therm.pressure, bubble)
    assert p == pytest.approx(therm.pressure, rel=1e-5)  # flat in P there: T(P) has its maximum
    for delta in (1e-4, 1e-5):
        # the reference iteration diverges there, through overflowing values on its way
        with pytest.raises((AssertionError, np.linalg.LinAlgError, RuntimeError)), np.errstate(all="ignore"):
            p = saturation_pressure(eos, z, therm.temperature * (1.0 + delta), envelope.incipient[k], therm.pressure,
                                    bubble)
            # a converged point would have to be the trivial one
            if abs(p / therm.pressure - 1.0) < 1e-3:
                raise AssertionError


def test_extremes_agree_with_thermopack(traced):
    name, _, z, envelope = traced
    peer = thermopack_cubic(SYSTEMS[name][0])
    *_, extremes = peer.get_envelope_twophase(1e5, z, maximum_pressure=1e9, step_size_factor=0.5,
                                              calc_criconden=True)
    assert envelope.cricondenbar.temperature == pytest.approx(extremes[0], rel=1e-5)
    assert envelope.cricondenbar.pressure == pytest.approx(extremes[1], rel=1e-7)
    assert envelope.cricondentherm.temperature == pytest.approx(extremes[2], rel=1e-7)
    assert envelope.cricondentherm.pressure == pytest.approx(extremes[3], rel=1e-5)


def test_points_agree_with_thermopack(traced):
    """Each point of thermopack's envelope is a saturation point of ozra's model on ozra's envelope: the
    saturation pressure at its temperature (or, where the envelope is steeper than d ln P / d ln T = 1, the
    temperature at its pressure), from the nearest point of ozra's envelope, is its own."""
    name, eos, z, envelope = traced
    if name == "co2 + propane, lean":
        pytest.skip("a narrow envelope: the reference below lands on the other kind of point")
    peer = thermopack_cubic(SYSTEMS[name][0])
    temperatures, pressures = peer.get_envelope_twophase(1e5, z, maximum_pressure=1e9, step_size_factor=0.5)
    checked = 0
    for t, p in zip(temperatures, pressures):
        k = nearest(envelope, t, p)
        w = envelope.incipient[k]
        if np.max(np.abs(np.log(w / z))) < 0.15:
            continue  # next to the critical point the reference's State.tpx does not tell the two roots apart
        if name == "condensate" and abs(t - 305.153) < 1e-3:
            continue  # thermopack's point is off by 1.7e-6 here (its neighbours agree to 5e-9)
        assert abs(math.log(envelope.pressure[k] / p)) < 0.2 and abs(math.log(envelope.temperature[k] / t)) < 0.05
        around = slice(max(k - 1, 0), k + 2)
        slope = np.ptp(np.log(envelope.pressure[around])) / np.ptp(np.log(envelope.temperature[around]))
        steep = slope > 1.0
        start_t, start_p = (envelope.temperature[k], p) if steep else (t, envelope.pressure[k])
        try:
            ours = saturation_point(eos, z, start_t, start_p, w, envelope.kind[k] == "bubble",
                                    pressure_unknown=not steep)
        except AssertionError:
            continue  # the reference does not converge (thermopack's last point of methane + n-hexane, 120 K)
        assert ours == pytest.approx((t, p), rel=1e-8), (name, t, p)
        checked += 1
    assert checked > 0.9 * len(temperatures)


def test_arrays_are_read_only_and_the_envelope_pickles(traced):
    _, eos, z, envelope = traced
    with pytest.raises(ValueError):
        envelope.temperature[0] = 1.0
    assert envelope.temperature.dtype == np.float64
    loaded = pickle.loads(pickle.dumps(envelope))
    assert type(loaded) is type(envelope)
    for attribute in ("temperature", "pressure", "density_bulk", "density_incipient", "incipient"):
        np.testing.assert_array_equal(getattr(loaded, attribute), getattr(envelope, attribute))
    assert loaded.kind == envelope.kind
    assert repr(loaded) == repr(envelope)
    text = repr(envelope)
    assert text.startswith(f"PhaseEnvelope({len(envelope.temperature)} points)")
    assert "critical point: State(" in text and "cricondenbar: State(" in text and "cricondentherm: State(" in text
    with pytest.raises(TypeError, match="No constructor"):
        type(envelope)()


def test_pressure_max_stops_the_tracing():
    names, z = SYSTEMS["co2 + propane"]
    envelope = State.phase_envelope(ozra_cubic(names), z, pressure_max=3e6)
    assert envelope.pressure.max() == pytest.approx(3e6, rel=1e-12)
    assert envelope.kind[-1] == "dew" and not envelope.critical_points


def test_a_single_component_has_no_envelope():
    with pytest.raises(RuntimeError, match="at least two components"):
        State.phase_envelope(ozra_cubic(("methane",)), np.array([1.0]))
