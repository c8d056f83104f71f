#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <expected>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "residual/density_derivatives.hpp"
#include "residual/model_failure.hpp"
#include "residual/packing_limit.hpp"
#include "state/state.hpp"
#include "util/text.hpp"

namespace ozra {

/// Bracket update of the density search: narrows [lo, hi] with the sign of g at s, stores the
/// relative Newton step in err, and tells whether s_new lies inside the updated bracket; the second
/// value is the bracket midpoint.
inline std::pair<bool, double> bissec(double& hi, double& lo, double& err, double s, double s_new, double g) noexcept {
    if (g > 0.0) {
        hi = s;
    } else if (g < 0.0) {
        lo = s;
    }
    err = std::fabs((s_new - s) / s);
    return {lo <= s_new && s_new <= hi, (lo + hi) * 0.5};
}

/// "density solver: no root at a positive density (the search ended at rho = <rho> mol/m3)"
inline EosError non_positive_density(double rho) {
    return EosError::solver_failure("density solver: no root at a positive density (the search ended at ρ = " +
                                    text::shortest(rho) + " mol/m³)");
}

/// The model pressure at rho from the residual at fixed (T, x): Z rho R T [Pa]. Where the model's own
/// solve fails at a trial density (association at rho < 0), NaN, which the searches treat as they
/// treat any NaN (their messages name it). Always in line: the handler kept it out of the searches'
/// loops, some 60 instructions a call more for a cubic.
template <TxResidual E>
[[gnu::always_inline]] inline double pressure_at(const E& tx, double t, double rho) {
    try {
        return pressure_from(t, rho, tx.df_dv(rho));
    } catch (const ModelFailure&) {
        return std::numeric_limits<double>::quiet_NaN();
    }
}

/// A solved density meets the pressure P asked when |p(rho) - P| <= 1e-10 |P|, or, near P = 0 where
/// that cannot be had, when the pressure crosses P within rho (1 +- 2^-46), about 64 units in the last
/// place of rho, so that no double density comes much closer. The crossing is evaluated, not
/// extrapolated from a slope, so that a density at the pole, where the slope is unbounded, does not
/// pass for a root; beyond the pole (which lies above rho_pole) the interval ends at rho.
inline constexpr double pressure_tolerance = 1e-10;
inline constexpr double crossing_step = 0x1p-46;

template <TxResidual E>
bool meets(const E& tx, double t, double p, double rho, double reached, double rho_pole) {
    if (std::fabs(reached - p) <= pressure_tolerance * std::fabs(p)) return true;
    if (!std::isfinite(reached)) return false;
    const double below = pressure_at(tx, t, rho * (1.0 - crossing_step)) - p;
    const double above_rho = rho * (1.0 + crossing_step);
    const double above = above_rho < rho_pole ? pressure_at(tx, t, above_rho) - p : reached - p;
    return (below <= 0.0 && above >= 0.0) || (below >= 0.0 && above <= 0.0);
}

/// (dP/drho) at constant T and x at rho: exact where the residual gives F as a function of rho
/// (`dp_drho`), else a central difference of relative step 1e-7 (backward where the forward point would
/// reach the pole).
template <TxResidual E>
double pressure_slope(const E& tx, double t, double rho, double rho_pole) {
    if constexpr (DensityDifferentiable<E>) {
        try {
            return dp_drho(tx, t, rho);
        } catch (const ModelFailure&) {
            return std::numeric_limits<double>::quiet_NaN();  // as `pressure_at` does
        }
    } else {
        const double h = 1e-7 * rho;
        return rho + h < rho_pole ? (pressure_at(tx, t, rho + h) - pressure_at(tx, t, rho - h)) / (2.0 * h)
                                  : (pressure_at(tx, t, rho) - pressure_at(tx, t, rho - h)) / h;
    }
}

/// "density solver: the search ended at p = <p> Pa, not at the <P> Pa asked (ρ = <rho> mol/m³)"
inline EosError pressure_missed(double reached, double p, double rho) {
    return EosError::solver_failure("density solver: the search ended at p = " + text::shortest(reached) +
                                    " Pa, not at the " + text::shortest(p) + " Pa asked (ρ = " + text::shortest(rho) +
                                    " mol/m³)");
}

/// The density rho of a finished search where its pressure meets P (then rho itself, the same bits),
/// else after Newton steps on p(rho) - P with the exact slope, each of which must bring
/// the pressure closer and stay inside (0, rho_pole); when they cannot meet P, the error naming the
/// pressure reached. The search stops on a small step of s, which leaves p off P where p is steep
/// or where the composition does not sum to one.
template <TxResidual E>
std::expected<double, EosError> meet_pressure(const E& tx, double t, double p, double rho, double rho_pole) {
    constexpr int max_steps = 10;
    double reached = pressure_at(tx, t, rho);
    if (std::fabs(reached - p) <= pressure_tolerance * std::fabs(p)) return rho;
    for (int step = 0;; ++step) {
        if (meets(tx, t, p, rho, reached, rho_pole)) return rho;
        if (step == max_steps) break;
        const double next = rho - (reached - p) / pressure_slope(tx, t, rho, rho_pole);
        if (!(next > 0.0 && next < rho_pole)) break;
        const double next_reached = pressure_at(tx, t, next);
        if (!(std::fabs(next_reached - p) < std::fabs(reached - p))) break;
        rho = next;
        reached = next_reached;
    }
    return std::unexpected(pressure_missed(reached, p, rho));
}

/// The root of p(rho) = P next to rho0 (a root of a nearby point, or a closed-form root): Newton steps
/// with the exact slope (one dual pass each, or the searches' difference slope for a model without
/// one), each on the mechanically stable side (dP/drho > 0) and inside (0, rho_pole), until p(rho) meets
/// P to 1e-14 of it or a step moves rho by less than 1e-12 of it (a stiff liquid, whose pressure moves
/// by more than that in one unit of rho). NaN where the steps leave the stable branch or do not settle
/// in 8: the caller then searches from its own start.
template <TxResidual E>
double newton_root(const E& tx, double t, double p, double rho0) {
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    if (!std::isfinite(p)) return none;
    const PackingLimit limit = packing_limit(tx);
    const double rho_pole =
        limit.pole ? tx.max_density() / limit.max_density_share : std::numeric_limits<double>::infinity();
    double rho = rho0;
    for (int step = 0; step < 8; ++step) {
        double reached = 0.0, slope = 0.0;
        if constexpr (DensityDifferentiable<E>) {
            try {
                std::tie(reached, slope) = pressure_and_slope(tx, t, rho);
            } catch (const ModelFailure&) {
                return none;
            }
        } else {
            reached = pressure_at(tx, t, rho);
            slope = pressure_slope(tx, t, rho, rho_pole);
        }
        if (!(slope > 0.0)) return none;
        if (std::fabs(reached - p) <= 1e-14 * std::fabs(p)) return rho;
        const double next = rho - (reached - p) / slope;
        if (!(next > 0.0 && next < rho_pole)) return none;
        const bool settled = std::fabs(next - rho) <= 1e-12 * next;
        rho = next;
        if (settled) return rho;
    }
    return none;
}

/// The dense branch above `max_density`: a root of p(rho) = P between rho_max and the model's pole
/// (`packing_limit`), where p tends to +infinity, when p(rho_max) < P. Works on u = rho/rho_pole in
/// (share, 1), share = rho_max/rho_pole, with h(u) = (p(rho_pole u) - P)(1 - u), which stays finite at
/// the pole (it tends to R T rho_pole > 0), by Newton steps kept inside the bracket [share, 1], which
/// shrinks on every step (bisection where a step would leave it). Returns the density, or NaN when
/// p(rho_max) is not below P or the model has no pole.
template <TxResidual E>
double dense_root(const E& tx, double t, double p, double rho_max) {
    constexpr double tolerance = 1e-12;
    constexpr int max_iterations = 200;
    const PackingLimit limit = packing_limit(tx);
    if (!limit.pole) return std::numeric_limits<double>::quiet_NaN();
    const double rho_pole = rho_max / limit.max_density_share;
    const auto h_at = [&](double u) { return (pressure_at(tx, t, rho_pole * u) - p) * (1.0 - u); };
    double lo = limit.max_density_share, hi = 1.0;
    if (!(h_at(lo) < 0.0)) return std::numeric_limits<double>::quiet_NaN();
    double u = 0.5 * (lo + hi);
    for (int it = 0; it < max_iterations; ++it) {
        const double h = h_at(u);
        if (h == 0.0) return rho_pole * u;
        // Past the pole (rounding can put it a hair below u = 1) the model is undefined: treat it
        // as lying above the root.
        if (h > 0.0 || std::isnan(h)) {
            hi = u;
        } else {
            lo = u;
        }
        // h'(u) = rho_pole p'(rho) (1 - u) - (p(rho) - P)
        const double rho = rho_pole * u;
        const double slope = rho_pole * pressure_slope(tx, t, rho, rho_pole) * (1.0 - u) - h / (1.0 - u);
        double u_new = u - h / slope;
        if (!(lo < u_new && u_new < hi)) u_new = 0.5 * (lo + hi);
        if (std::fabs(u_new - u) <= tolerance * u || hi - lo <= tolerance * hi) return rho_pole * u_new;
        u = u_new;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

template <Residual R>
double dense_root(const EquationOfState<R>& eos, std::span<const double> x, double t, double p, double rho_max) {
    return dense_root(eos.at(t, x), t, p, rho_max);
}

/// Solves p(rho) = P on the reduced density s = rho/rho_max from s0, with Newton steps on
/// g(s) = (p(rho_max s) - P)(1 - s) (the factor removes the pole at s = 1) safeguarded by bisection.
/// When that search ends at its upper edge, s = 1, without a root, the root lies on the dense
/// branch between rho_max and the pole, and `dense_root` finds it. A density at or below zero is no
/// solution. Gives the density [mol/m3]; allocates nothing. Every pressure comes from the residual
/// at fixed (T, x), made once by the caller.
template <TxResidual E>
std::expected<double, EosError> density_root(const E& tx, double t, double p, double s0) {
    constexpr double step = 1e-5;
    constexpr double tolerance = 1e-8;
    constexpr int max_iterations = 100;

    const double rho_max = tx.max_density();
    double lo = 0.0, hi = 1.0, err = 1.0, s = s0;
    int it = 0;
    auto g_at = [&](double si) { return (pressure_at(tx, t, rho_max * si) - p) * (1.0 - si); };
    do {
        const double s_plus = s + step;
        const double s_minus = s - step;
        const double g = g_at(s);
        const double g_plus = g_at(s_plus);
        const double g_minus = g_at(s_minus);
        ++it;
        const double s_new = s + g / ((g_plus - g_minus) / (-2e-5));
        const auto [inside, midpoint] = bissec(hi, lo, err, s, s_new, g);
        s = inside ? s_new : midpoint;
    } while (it < max_iterations && err > tolerance);

    if (it == max_iterations) return std::unexpected(EosError::solver_failure("density solver: max iterations"));
    if (std::isnan(err)) return std::unexpected(EosError::solver_failure("density solver: nan at it=" + std::to_string(it)));
    double rho = rho_max * s;
    if (!(rho > 0.0)) return std::unexpected(non_positive_density(rho));
    // g also vanishes at s = 1 through its factor (1 - s): a search that ends there without the pressure
    // matching found no root below the maximum density; the root lies on the dense branch above it.
    if (1.0 - s <= 1e-6 && !(std::fabs(pressure_at(tx, t, rho) - p) <= 1e-3 * std::fabs(p))) {
        rho = dense_root(tx, t, p, rho_max);
        if (std::isnan(rho))
            return std::unexpected(
                EosError::solver_failure("density solver: the search ended at the maximum density without a root"));
    }
    const PackingLimit limit = packing_limit(tx);
    const double rho_pole = limit.pole ? rho_max / limit.max_density_share : std::numeric_limits<double>::infinity();
    return meet_pressure(tx, t, p, rho, rho_pole);
}

/// `density_root` at (T, P, x) from s0.
template <Residual R>
std::expected<double, EosError> density_root(const EquationOfState<R>& eos, std::span<const double> x, double t,
                                             double p, double s0) {
    return density_root(eos.at(t, x), t, p, s0);
}

/// The vapour start: the ideal-gas molar volume plus the minimum molar volume, as a reduced density.
template <TxResidual E>
double vapor_start(const E& tx, double t, double p) {
    const double v_min = 1.0 / tx.max_density();
    return v_min / (gas_constant * t / p + v_min);
}

template <Residual R>
double vapor_start(const EquationOfState<R>& eos, std::span<const double> x, double t, double p) {
    const double v_min = 1.0 / eos.max_density(x);
    return v_min / (gas_constant * t / p + v_min);
}

/// F + (Z - 1) - ln Z, the residual Gibbs energy over RT at (T, rho, x): ranks the roots of one (T, P, x).
template <TxResidual E>
double reduced_gibbs(const E& tx, double rho) {
    const double f = tx.helmholtz(rho);
    return reduced_gibbs_from(f, compressibility_from(rho, tx.df_dv(rho)));
}

template <Residual R>
double reduced_gibbs(const EquationOfState<R>& eos, std::span<const double> x, double t, double rho) {
    return reduced_gibbs(eos.at(t, x), rho);
}

/// Of the roots of a vapour and a liquid search at T, the one of lower residual Gibbs energy; ties and a
/// NaN on either side go to the liquid. Where one search failed the other's root, where both did the
/// vapour search's error.
template <TxResidual E>
std::expected<double, EosError> lower_gibbs_root(const E& tx, double t, std::expected<double, EosError> vapor,
                                                 std::expected<double, EosError> liquid) {
    if (vapor && liquid) {
        const double g_vapor = t * gas_constant * reduced_gibbs(tx, *vapor);
        const double g_liquid = t * gas_constant * reduced_gibbs(tx, *liquid);
        return g_vapor < g_liquid ? vapor : liquid;
    }
    if (vapor) return vapor;
    if (liquid) return liquid;
    return vapor;
}

/// The density at (T, P) for the given start, from the residual at fixed (T, x); "stable" runs a vapour
/// and a liquid search and keeps the root of lower residual Gibbs energy; ties and a NaN on either side
/// go to the liquid, which may be a liquid under tension (P < 0, Z < 0). When both searches fail, the
/// vapour search's error. Allocates nothing.
template <TxResidual E>
std::expected<double, EosError> density_at(const E& tx, const DensityInitialization& init, double t, double p) {
    if (std::holds_alternative<Vapor>(init)) return density_root(tx, t, p, vapor_start(tx, t, p));
    if (std::holds_alternative<Liquid>(init)) return density_root(tx, t, p, 0.99);
    if (const auto* start = std::get_if<InitialDensity>(&init))
        return density_root(tx, t, p, start->density * (1.0 / tx.max_density()));
    auto vapor = density_root(tx, t, p, vapor_start(tx, t, p));
    auto liquid = density_root(tx, t, p, 0.99);
    return lower_gibbs_root(tx, t, std::move(vapor), std::move(liquid));
}

/// `density_at` at (T, P, x).
template <Residual R>
std::expected<double, EosError> density_at(const EquationOfState<R>& eos, std::span<const double> x,
                                           const DensityInitialization& init, double t, double p) {
    return density_at(eos.at(t, x), init, t, p);
}

/// The state at the density `density_root` finds from s0; x is moved into it.
template <Residual R>
std::expected<State<R>, EosError> density(typename State<R>::Eos eos, std::vector<double> x, double t, double p,
                                          double s0) {
    const auto rho = density_root(*eos, x, t, p, s0);
    if (!rho) return std::unexpected(rho.error());
    return State<R>::new_trx(std::move(eos), std::move(x), t, *rho);
}

/// State at (T, P, x) for the given start (`density_at`); x is moved into it.
template <Residual R>
std::expected<State<R>, EosError> new_tpx(typename State<R>::Eos eos, std::vector<double> x,
                                          const DensityInitialization& init, double t, double p) {
    const auto tx = eos->at(t, x);
    // The pressure comes from a copy taken before the search, which has learnt nothing from it (the
    // association's warm start): the bits of the pressure at (T, rho, x) computed anew.
    const auto unsearched = tx;
    const auto rho = density_at(tx, init, t, p);
    if (!rho) return std::unexpected(rho.error());
    const double pressure = pressure_at(unsearched, t, *rho);
    return State<R>::solved(std::move(eos), std::move(x), t, pressure, *rho);
}

/// One-component state at (T, P) (composition [1]).
template <Residual R>
std::expected<State<R>, EosError> new_tp(typename State<R>::Eos eos, const DensityInitialization& init, double t,
                                         double p) {
    return new_tpx<R>(std::move(eos), std::vector<double>{1.0}, init, t, p);
}

}  // namespace ozra
