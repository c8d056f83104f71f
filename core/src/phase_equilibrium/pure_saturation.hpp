#pragma once

#include <cmath>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "phase_equilibrium/critical_point.hpp"
#include "phase_equilibrium/equilibrium.hpp"
#include "phase_equilibrium/fugacity.hpp"
#include "phase_equilibrium/saturation.hpp"
#include "residual/pure_critical_point.hpp"
#include "util/text.hpp"

namespace ozra {

/// The saturation point of a single component at a given temperature below its critical point, up to
/// Tc itself: Newton's method on equal pressure and chemical potential in (ln rho_v, ln rho_l), started
/// from the model's own critical point with the densities of the classical critical exponent,
/// rho = rho_c (1 -+ 2 sqrt(1 - T/Tc)), where the Wilson start of `saturation_point` finds one root for
/// both phases. Phase 0 the bulk phase of `kind`, phase 1 the incipient one.
template <class R>
std::expected<Equilibrium, EosError> pure_saturation(const EquationOfState<R>& eos, SaturationKind kind,
                                                     std::span<const double> bulk, double t) {
    const bool bubble = kind == SaturationKind::Bubble;
    const std::string what = bubble ? "bubble" : "dew";
    const auto fail = [&](const std::string& why) {
        return std::unexpected(EosError::solver_failure(what + "_point: no " + what + " point at T = " +
                                                        text::plain(t) + " K: " + why));
    };
    const DVec z = normalised_composition(bulk);
    const auto critical = critical_point(eos, z.span());
    if (!critical) return fail("no critical point of the component (" + critical.error().message() + ")");
    if (!(t < critical->t))
        return fail("above the critical temperature of the component (Tc = " + text::plain(critical->t) + " K)");
    const auto& model = eos.residual();
    const double rho_c = critical->rho, rho_max = model.max_density(z.span());
    const double spread = 2.0 * std::sqrt(1.0 - t / critical->t);
    double rho_v = rho_c * std::fmax(1.0 - spread, 0.02), rho_l = std::fmin(rho_c * (1.0 + spread), 0.95 * rho_max);
    bool converged = false;
    for (int it = 0; it < 100 && !converged; ++it) {
        double pv, mv, sv, pl, ml, sl;
        pure_critical::phase_terms(model, z, t, rho_v, pv, mv, sv);
        pure_critical::phase_terms(model, z, t, rho_l, pl, ml, sl);
        const double e1 = pv - pl, e2 = mv - ml;
        // J = [[sv, -sl], [sv/rho_v, -sl/rho_l]] in (ln rho_v, ln rho_l)
        const double det = -sv * sl / rho_l + sl * sv / rho_v;
        if (!(std::fabs(det) > 0.0) || !std::isfinite(det)) break;
        double dv = -(e1 * (-sl / rho_l) - (-sl) * e2) / det;
        double dl = -(sv * e2 - (sv / rho_v) * e1) / det;
        const double largest = std::fmax(std::fabs(dv), std::fabs(dl));
        const double cap = 0.25 * spread;
        if (largest > cap) {
            dv *= cap / largest;
            dl *= cap / largest;
        }
        rho_v *= std::exp(dv);
        rho_l = std::fmin(rho_l * std::exp(dl), 0.999 * rho_max);
        // Near Tc the Jacobian is nearly singular and the steps stall at rounding: the residuals decide.
        converged = (largest < 1e-12 || (std::fabs(e1) < 1e-14 * pv && std::fabs(e2) < 1e-14)) &&
                    rho_l > rho_v * (1.0 + 1e-6);
    }
    if (!converged) return fail("the phase equilibrium of the component did not converge");
    const double p = eos.pressure(t, rho_l, z.span());
    Equilibrium eq;
    eq.t = t;
    eq.p = p;
    eq.count = 2;
    PhaseState& main = eq.phases[0];
    PhaseState& incipient = eq.phases[1];
    main.x = z;
    incipient.x = z;
    if (!evaluate(eos, t, p, InitialDensity{bubble ? rho_l : rho_v}, main) ||
        !evaluate(eos, t, p, InitialDensity{bubble ? rho_v : rho_l}, incipient))
        return fail("the density solver failed at the saturation pressure");
    eq.fractions = {1.0, 0.0, 0.0, 0.0};
    return eq;
}

}  // namespace ozra
