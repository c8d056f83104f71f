#pragma once

#include <cmath>
#include <expected>
#include <limits>
#include <optional>
#include <utility>
#include <variant>

#include "residual/density_derivatives.hpp"
#include "residual/density_roots.hpp"
#include "residual/gas_liquid.hpp"
#include "state/density_solver.hpp"

namespace ozra {

/// What one point of a batch of (T, P) points of one composition leaves for the next: the root each
/// search found where it was clearly of that search's phase (a gas for the vapour search, a liquid
/// for the liquid search), and the root both searches found where they found the same one. NaN where
/// there is none to follow.
struct FollowedRoots {
    static constexpr double none = std::numeric_limits<double>::quiet_NaN();
    double vapor = none;
    double liquid = none;
    double single = none;
};

/// The root of p(rho) = P next to rho0, a root of a nearby point of the same composition: `newton_root`,
/// then the pressure test of the cold searches. NaN where the steps leave the stable branch or do not
/// settle, or the pressure misses: the caller then searches from its cold start.
template <TxResidual E>
double follow_root(const E& tx, double t, double p, double rho0) {
    const double rho = newton_root(tx, t, p, rho0);
    if (!std::isfinite(rho)) return FollowedRoots::none;
    const PackingLimit limit = packing_limit(tx);
    const double rho_pole =
        limit.pole ? tx.max_density() / limit.max_density_share : std::numeric_limits<double>::infinity();
    const auto met = meet_pressure(tx, t, p, rho, rho_pole);
    return met ? *met : FollowedRoots::none;
}

/// `density_at` for one point of a batch, each search started from the root the previous point left
/// for it where that root is of the same phase, else from the cold start of `density_at`:
/// - the vapour (liquid) search follows the previous clear gas (liquid) root, and keeps the result
///   when it is again a clear gas (liquid);
/// - where both searches of the previous point ended at one root and the model tells that P is met at
///   a single density here (a cubic's one real root), both follow that root, and no Gibbs energies are
///   compared: a root found is then the only one.
/// The roots agree with the cold searches' to their convergence (far below 1e-12 of rho); the stable
/// root is chosen as `density_at` chooses it. `followed` is updated for the next point.
template <TxResidual E>
std::expected<double, EosError> batch_density_at(const E& tx, const DensityInitialization& init, double t, double p,
                                                 GasLiquidBounds bounds, FollowedRoots& followed) {
    const double rho_max = tx.max_density();
    const auto is_gas = [&](double rho) { return rho < bounds.gas_below * rho_max; };
    const auto is_liquid = [&](double rho) { return rho > bounds.liquid_above * rho_max; };
    const auto search = [&](double& previous, bool vapor_side) -> std::expected<double, EosError> {
        const auto clear = [&](double rho) { return vapor_side ? is_gas(rho) : is_liquid(rho); };
        if (std::isfinite(previous)) {
            const double rho = follow_root(tx, t, p, previous);
            if (clear(rho)) {
                previous = rho;
                return rho;
            }
        }
        auto rho = density_root(tx, t, p, vapor_side ? vapor_start(tx, t, p) : 0.99);
        previous = rho && clear(*rho) ? *rho : FollowedRoots::none;
        return rho;
    };
    if (std::holds_alternative<InitialDensity>(init)) return density_at(tx, init, t, p);
    if (std::holds_alternative<Vapor>(init)) return search(followed.vapor, true);
    if (std::holds_alternative<Liquid>(init)) return search(followed.liquid, false);

    if (std::isfinite(followed.single) && single_density_root(tx, p).value_or(false)) {
        const double rho = follow_root(tx, t, p, followed.single);
        if (std::isfinite(rho)) {
            followed = {is_gas(rho) ? rho : FollowedRoots::none, is_liquid(rho) ? rho : FollowedRoots::none, rho};
            return rho;
        }
    }
    auto vapor = search(followed.vapor, true);
    auto liquid = search(followed.liquid, false);
    followed.single = vapor && liquid && std::fabs(*vapor - *liquid) <= 1e-10 * *liquid ? *liquid : FollowedRoots::none;
    return lower_gibbs_root(tx, t, std::move(vapor), std::move(liquid));
}

}  // namespace ozra
