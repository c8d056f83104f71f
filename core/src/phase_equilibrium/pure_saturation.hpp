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
    double p_over_rt = 0.0;
    const bool converged =
        pure_critical::coexistence(model, z, t, rho_max, 0.25 * spread, 1.0 + 1e-6, rho_v, rho_l, p_over_rt);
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
