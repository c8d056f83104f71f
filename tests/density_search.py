"""The density search below the maximum density, written out with the public pressure in IEEE
arithmetic, operation for operation as the solver performs it, so that its results can be compared
bit for bit. The solver adds three rules on top of it: a search that ends at its upper edge, s = 1,
goes on along the dense branch up to the pole; a density at or below zero is no solution; and a
density whose pressure does not meet P (`meets_pressure`) is polished by Newton steps, or refused
with an error naming the pressure reached (PRESSURE_MISSED).
"""

import math

import numpy as np

from ozra.state import State

R = 8.31446261815324
MAX_ITERATIONS = "density solver: max iterations"
UPPER_EDGE = "ended at the upper edge without a root"
PRESSURE_MISSED = r"^density solver: the search ended at p = \S+ Pa, not at the \S+ Pa asked \(ρ = \S+ mol/m³\)$"
NON_POSITIVE = r"^density solver: no root at a positive density \(the search ended at ρ = -?[0-9.]+(e-?[0-9]+)? mol/m³\)$"


def first_search(eos, t, p, x, phase):
    """The density, the failure text, or UPPER_EDGE where the search ends at s = 1 with a pressure
    that does not match."""
    f = np.float64
    with np.errstate(all="ignore"):
        rho_max = f(State.tdx(eos, t, 1.0, x).max_density())
        s = (f(1.0) / rho_max) / (f(R) * t / f(p) + f(1.0) / rho_max) if phase == "vapor" else f(0.99)

        def g(si):
            try:
                pressure = eos.pressure(t, float(rho_max * si), x)
            except RuntimeError:  # the association solve at a trial density below zero: NaN to the search
                pressure = math.nan
            return (f(pressure) - p) * (1.0 - si)

        lo, hi, it = f(0.0), f(1.0), 0
        while True:
            gs, gp, gm = g(s), g(s + 1e-5), g(s - 1e-5)
            it += 1
            s_new = s + gs / ((gp - gm) / f(-2e-5))
            if gs > 0.0:
                hi = s
            elif gs < 0.0:
                lo = s
            err = abs((s_new - s) / s)
            s = s_new if lo <= s_new <= hi else (lo + hi) * 0.5
            if not (it < 100 and err > 1e-8):
                break
        if it == 100:
            return MAX_ITERATIONS
        if math.isnan(err):
            return f"density solver: nan at it={it}"
        rho = float(rho_max * s)
        if rho > 0.0 and 1.0 - s <= 1e-6 and not abs(eos.pressure(t, rho, x) - p) <= 1e-3 * abs(p):
            return UPPER_EDGE
        return rho



def meets_pressure(eos, t, p, x, rho, step=2.0**-45):
    """|p(rho) - P| <= 1e-10 |P|, or (near P = 0) the pressure crosses P within rho (1 +- step). The
    solver asks for a crossing within 2^-46 (about 64 units in the last place of rho) and keeps the
    bits of every search that meets that (`keeps_bits`); the default here allows for rounding."""
    reached = eos.pressure(t, rho, x)
    if abs(reached - p) <= 1e-10 * abs(p):
        return True
    if not math.isfinite(reached):
        return False
    below, above = (eos.pressure(t, rho * (1.0 + k * step), x) - p for k in (-1, 1))
    if rho * (1.0 + step) >= State.tdx(eos, t, 1.0, x).max_density() / 0.9:  # beyond the pole
        above = reached - p
    return (below <= 0.0 <= above) or (above <= 0.0 <= below)


def keeps_bits(eos, t, p, x, rho):
    """Whether the solver returns the search's own density rho: it meets P as the solver checks it."""
    return meets_pressure(eos, t, p, x, rho, step=2.0**-46)
