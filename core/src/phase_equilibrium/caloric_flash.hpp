#pragma once

#include <algorithm>
#include <cmath>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "consts.hpp"
#include "phase_equilibrium/equilibrium.hpp"
#include "phase_equilibrium/equilibrium_totals.hpp"
#include "phase_equilibrium/flash.hpp"
#include "phase_equilibrium/isobaric_newton.hpp"
#include "phase_equilibrium/rising_search.hpp"
#include "phase_equilibrium/wilson.hpp"
#include "residual/density_roots.hpp"
#include "residual/fugacity_coefficients.hpp"
#include "state/density_solver.hpp"
#include "util/text.hpp"

namespace ozra {

/// Flashes at given pressure and enthalpy (PH), pressure and entropy (PS), or internal energy and volume
/// (UV), on the isothermal flash: the temperature (and for UV the pressure) where the stable
/// equilibrium has the given values. At fixed P, H and S of the stable equilibrium rise with T, and
/// their derivatives along it are Cp_eq = dH/dT and Cp_eq / T (Michelsen, 1999: the state functions
/// Q = (G - H_spec)/T and G - T S_spec are extremal there); UV searches the pressure of the volume at
/// each temperature and over the temperature the energy at that volume. Every derivative is exact
/// (equilibrium_totals.hpp), and one search serves all (rising_search.hpp). Where PH and PS meet two
/// phases or more, Newton steps on the split and T together (isobaric_newton.hpp) usually reach the
/// answer at the cost of one evaluation of the phases' derivatives per step; a full flash confirms every
/// answer.

/// Settings of the PH, PS and UV flashes.
struct CaloricFlashOptions {
    double t_min = 10.0;      // K: the temperatures searched
    double t_max = 5000.0;    // K
    double p_min = 1.0;       // Pa: the pressures searched (UV)
    double p_max = 1e10;      // Pa
    // relative Newton step of T (and P) below which the search ends: the answer is the full flash after
    // that step, whose error is about its square (the steps converge quadratically), and which must have
    // the value asked to 1e-9 of its change over T (the values carry noise of 1e-11 to 1e-10)
    double tolerance = 1e-7;
    int max_iterations = 100;
};

namespace caloric_flash_detail {

/// The feed as the one phase of `eq`, on its stable root at (T, P), for an iterate of the search: where the
/// model gives the roots in closed form (a cubic), the root of lowest residual Gibbs energy among them (ties
/// to the denser), settled by Newton steps; else the vapour and liquid searches of `feed_as_one_phase`. The
/// full flash that confirms the answer finds its root by those searches.
template <Residual R>
bool feed_on_stable_root(const EquationOfState<R>& eos, double t, double p, std::span<const double> z,
                         Equilibrium& eq) {
    const auto tx = eos.at(t, z);
    const auto roots = closed_form_roots(tx, p);
    if (!roots || roots->count == 0) return flash_detail::feed_as_one_phase(eos, t, p, z, eq).has_value();
    double rho = roots->rho[0], lowest = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < roots->count; ++k)
        if (const double g = reduced_gibbs(tx, roots->rho[k]); g <= lowest) {
            lowest = g;
            rho = roots->rho[k];
        }
    if (const double settled = newton_root(tx, t, p, rho); std::isfinite(settled)) rho = settled;
    eq.count = 1;
    eq.fractions = {1.0, 0.0, 0.0, 0.0};
    eq.phases[0].x = DVec(z);
    eq.phases[0].rho = rho;
    eq.phases[0].lnphi = lnphi_against(tx, t, rho, p);
    return std::isfinite(lowest);
}

/// The equilibrium of the feed at (T, P): with `full` false, its phases carried on from `start` (the feed
/// on its stable root, or the two-phase split converged from their K-values and densities, moved to
/// (T, P) to first order where `slopes` are known, which leaves Newton steps to finish; the feed on its
/// stable root where the split leaves its region), or with no
/// `start` the split from Wilson's K-values or the feed as one phase, with no stability analysis; else,
/// or where that fails, the isothermal flash started from `start`.
template <Residual R>
std::expected<Equilibrium, EosError> equilibrium_at(const EquationOfState<R>& eos, double t, double p,
                                                    std::span<const double> z, std::span<const bool> present,
                                                    const Equilibrium* start, const SplitSlopes* slopes,
                                                    bool full) {
    Equilibrium eq;
    eq.t = t;
    eq.p = p;
    bool carried = false;
    if (!full && start && start->count == 1) {
        carried = feed_on_stable_root(eos, t, p, z, eq);
    } else if (!full && start && start->count == 2) {
        const PhaseState &light = start->phases[0], &heavy = start->phases[1];
        const bool predicted = slopes && slopes->known();
        const double dt = t - start->t, dp = p - start->p;
        DVec ln_k(z.size(), 0.0);
        for (std::size_t i = 0; i < z.size(); ++i)
            if (present[i])
                ln_k[i] = std::log(light.x[i] / heavy.x[i]) +
                          (predicted ? slopes->lnk_dt[i] * dt + slopes->lnk_dp[i] * dp : 0.0);
        std::array<double, 2> rho{light.rho, heavy.rho};
        for (std::size_t k = 0; k < 2 && predicted; ++k) {
            const double moved = rho[k] + slopes->rho_dt[k] * dt + slopes->rho_dp[k] * dp;
            if (moved > 0.5 * rho[k] && moved < 2.0 * rho[k]) rho[k] = moved;
        }
        // from a first-order start the split is a Newton step or two away
        FlashOptions options;
        if (predicted && has_closed_form_hessian(eos.residual())) options.newton_after = 0;
        const SplitEnd end = converge_two_phase(eos, t, p, z, present, std::move(ln_k), InitialDensity{rho[0]},
                                                InitialDensity{rho[1]}, options, eq);
        carried = end == SplitEnd::Converged;
        if (carried) eq.sort_by_density();
        // past the region of the split (its phases merged, or a phase amount left (0, 1)): the feed as one
        // phase, as for a first iterate
        else if (end == SplitEnd::SinglePhase || end == SplitEnd::Trivial)
            carried = feed_on_stable_root(eos, t, p, z, eq);
    } else if (!full && !start) {
        // a first iterate: the split from Wilson's K-values, else the feed on its stable root; the search
        // confirms its answer with the full flash
        if (const auto critical = pure_critical_constants(eos.residual())) {
            const std::size_t n = z.size();
            DVec wilson(n, 0.0);
            wilson_ln_k(*critical, t, p, std::span<double>(wilson.data(), n));
            // to fugacities equal to 1e-4 only, in at most 8 steps (a split that converges slowly from these
            // K-values, as near a third phase, costs more than the feed as one phase does as a start):
            // Newton steps on the split and T together, or the search's next evaluation, take it from
            // there, and a full flash confirms every answer
            FlashOptions rough;
            rough.tolerance = 1e-4;
            rough.max_iterations = 8;
            if (std::ranges::count(present, true) >= 2)
                carried = converge_two_phase(eos, t, p, z, present, std::move(wilson), Vapor{}, Liquid{}, rough,
                                             eq) == SplitEnd::Converged;
            if (carried) eq.sort_by_density();
            else carried = feed_on_stable_root(eos, t, p, z, eq);
        }
    }
    if (carried) return eq;
    return tp_flash(eos, t, p, z, FlashOptions{}, start);
}

}  // namespace caloric_flash_detail

/// The PH or PS flash of the feed z: the temperature at pressure P where the stable equilibrium has the
/// enthalpy (J/mol) or entropy (J/(mol K)) `target`. H and S rise with T at the rates Cp and Cp/T of
/// the equilibrium (`rising_search` on T).
template <Residual R>
std::expected<Equilibrium, EosError> isobaric_flash(const EquationOfState<R>& eos, Quantity quantity, double p,
                                                    double target, std::span<const double> feed,
                                                    std::optional<double> t_guess,
                                                    const CaloricFlashOptions& options = {}) {
    using namespace caloric_flash_detail;
    const DVec z = normalised_composition(feed);
    const PresentMask present = present_components(z);
    const std::string name = quantity == Quantity::Enthalpy ? "enthalpy" : "entropy";
    const Search search{target, t_guess.value_or(300.0), options.t_min, options.t_max, 1.5, options.tolerance,
                        options.max_iterations, quantity == Quantity::Enthalpy ? "ph_flash" : "ps_flash", "T = ", " K",
                        "the " + name + " lies below that of the equilibrium at the lowest temperature searched, T = " +
                            text::plain(options.t_min) + " K",
                        "the " + name +
                            " lies above that of the equilibrium at the highest temperature searched, T = " +
                            text::plain(options.t_max) + " K"};
    // the value and its slope along the equilibrium, or (`slope` false) the value alone
    const auto complete = [&](SearchPoint& point) {
        const auto c = totals(eos, point.eq, present.span(), &point.slopes);
        if (c) {
            point.value = value_of(quantity, *c, p);
            point.slope = quantity == Quantity::Enthalpy ? c->dh_dt : c->ds_dt(point.eq.t);
        } else {
            point.value = phase_sum(eos, point.eq, quantity);
            point.slopes = {};
        }
    };
    const auto evaluate = [&](double t, const SearchPoint* start, bool full,
                              bool slope) -> std::expected<SearchPoint, EosError> {
        auto eq = equilibrium_at(eos, t, p, z.span(), present.span(), start ? &start->eq : nullptr,
                                 start ? &start->slopes : nullptr, full);
        if (!eq) return std::unexpected(eq.error());
        SearchPoint point{std::move(*eq), std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::quiet_NaN(), {}};
        if (slope) complete(point);
        else point.value = phase_sum(eos, point.eq, quantity);
        return point;
    };
    const auto coexist = [&](const Equilibrium& below, const Equilibrium& above) {
        return coexistence(eos, z.span(), present.span(), below, above, quantity, target);
    };
    if (std::ranges::count(present.span(), true) == 1)
        if (auto both = saturated(eos, z.span(), std::nullopt, p, quantity, target)) return std::move(*both);
    // From two phases or more, Newton steps on the split and T together usually reach the answer, which the
    // full flash there confirms. Where the confirmation finds other phases (one the steps' set missed, which
    // usually appears or vanishes close to the answer), the steps start once more from it; nothing where they
    // fail or the value differs, and the search goes on.
    const auto jump = [&](const Equilibrium& from) -> std::optional<Equilibrium> {
        Equilibrium start = from;
        for (int attempt = 0; attempt < 2 && start.count >= 2; ++attempt) {
            const auto joint =
                isobaric_newton(eos, quantity, p, target, z.span(), present.span(), start, options.tolerance, 10);
            if (!joint) return std::nullopt;
            const SearchPoint point{joint->eq, 0.0, 0.0, {}};
            auto confirmed = evaluate(joint->eq.t, &point, true, false);
            if (!confirmed) return std::nullopt;
            if (confirmed->eq.count == joint->eq.count)
                return std::fabs(confirmed->value - target) <= 1e-9 * std::fabs(joint->slope * joint->eq.t)
                           ? std::optional<Equilibrium>(std::move(confirmed->eq))
                           : std::nullopt;
            start = std::move(confirmed->eq);
        }
        return std::nullopt;
    };
    auto first = evaluate(std::clamp(search.start, search.lowest, search.highest), nullptr, false, false);
    if (!first) return std::unexpected(first.error());
    if (auto answer = jump(first->eq)) return std::move(*answer);
    return rising_search(search, evaluate, complete, coexist, jump, std::move(*first));
}

/// The UV flash of the feed z: the temperature and pressure where the stable equilibrium has the internal
/// energy (J/mol) and volume (m3/mol) given. At each temperature the pressure at which the equilibrium
/// has that volume (V falls as P rises, at the rate dV/dP along the equilibrium), and over the
/// temperature U at that volume, which rises at the rate (dU/dT)_V = dU/dT + dU/dP (dP/dT)_V with
/// (dP/dT)_V = -(dV/dT) / (dV/dP): two nested `rising_search`es.
template <Residual R>
std::expected<Equilibrium, EosError> energy_volume_flash(const EquationOfState<R>& eos, double u, double v,
                                                         std::span<const double> feed, std::optional<double> t_guess,
                                                         std::optional<double> p_guess,
                                                         const CaloricFlashOptions& options = {}) {
    using namespace caloric_flash_detail;
    const DVec z = normalised_composition(feed);
    const PresentMask present = present_components(z);
    const double t0 = t_guess.value_or(300.0);
    const auto no_jump = [](const Equilibrium&) { return std::optional<Equilibrium>(); };
    double p_start = p_guess.value_or(std::clamp(gas_constant * t0 / v, options.p_min, options.p_max));
    const bool single = std::ranges::count(present.span(), true) == 1;
    // the pressure at T where the volume is v, from the equilibrium of the last temperature
    const auto at_volume = [&](double t, const SearchPoint* outer_start) -> std::expected<Equilibrium, EosError> {
        // -ln V, nearly linear in ln P where the phases are gases
        const Search search{-std::log(v), outer_start ? outer_start->eq.p : p_start, options.p_min, options.p_max, 10.0,
                            options.tolerance, options.max_iterations, "uv_flash", "P = ", " Pa",
                            "the volume lies above that of the equilibrium at the lowest pressure searched, P = " +
                                text::plain(options.p_min) + " Pa (T = " + text::plain(t) + " K)",
                            "the volume lies below that of the equilibrium at the highest pressure searched, P = " +
                                text::plain(options.p_max) + " Pa (T = " + text::plain(t) + " K)"};
        bool first = true;
        const auto complete = [&](SearchPoint& point) {
            const auto c = totals(eos, point.eq, present.span(), &point.slopes);
            const double volume = c ? c->v : phase_sum(eos, point.eq, Quantity::Volume);
            point.value = -std::log(volume);
            if (c) point.slope = -c->dv_dp / volume;
            else point.slopes = {};
        };
        const auto evaluate = [&](double p, const SearchPoint* start, bool full,
                                  bool slope) -> std::expected<SearchPoint, EosError> {
            // the outer iterate's phases start the first evaluation at this temperature
            const SearchPoint* from = first ? outer_start : start;
            first = false;
            auto eq = equilibrium_at(eos, t, p, z.span(), present.span(), from ? &from->eq : nullptr,
                                     from ? &from->slopes : nullptr, full || !from);
            if (!eq) return std::unexpected(eq.error());
            SearchPoint point{std::move(*eq), 0.0, std::numeric_limits<double>::quiet_NaN(), {}};
            if (slope) complete(point);
            else point.value = -std::log(phase_sum(eos, point.eq, Quantity::Volume));
            return point;
        };
        const auto coexist = [&](const Equilibrium& below, const Equilibrium& above) {
            return coexistence(eos, z.span(), present.span(), below, above, Quantity::Volume, v);
        };
        if (single)
            if (auto both = saturated(eos, z.span(), t, std::nullopt, Quantity::Volume, v)) return std::move(*both);
        return rising_search(search, evaluate, complete, coexist, no_jump);
    };
    const Search search{u, t0, options.t_min, options.t_max, 1.5, options.tolerance, options.max_iterations,
                        "uv_flash", "T = ", " K",
                        "the internal energy lies below that of the equilibrium at the lowest temperature searched, "
                        "T = " + text::plain(options.t_min) + " K",
                        "the internal energy lies above that of the equilibrium at the highest temperature "
                        "searched, T = " + text::plain(options.t_max) + " K"};
    // the inner search needs the slope at every temperature: evaluations always carry it
    const auto evaluate = [&](double t, const SearchPoint* start, bool,
                              bool) -> std::expected<SearchPoint, EosError> {
        auto eq = at_volume(t, start);
        if (!eq) return std::unexpected(eq.error());
        SearchPoint point{std::move(*eq), 0.0, std::numeric_limits<double>::quiet_NaN(), {}};
        const auto c = totals(eos, point.eq, present.span(), &point.slopes);
        if (!c) point.slopes = {};
        const double p = point.eq.p;
        point.value = c ? c->u(p) : phase_sum(eos, point.eq, Quantity::InternalEnergy);
        if (c && c->dv_dp < 0.0) point.slope = c->du_dt(p) - c->du_dp(t, p) * c->dv_dt / c->dv_dp;
        return point;
    };
    const auto complete = [](SearchPoint&) {};
    const auto coexist = [](const Equilibrium&, const Equilibrium&) { return std::optional<Equilibrium>(); };
    return rising_search(search, evaluate, complete, coexist, no_jump);
}

}  // namespace ozra
