#pragma once

#include <algorithm>
#include <cmath>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "phase_equilibrium/equilibrium.hpp"
#include "phase_equilibrium/fugacity.hpp"
#include "phase_equilibrium/wilson.hpp"
#include "residual/gas_liquid.hpp"
#include "util/linear_solve.hpp"
#include "util/small_buffer.hpp"

namespace ozra {

/// Bubble point: a liquid of the given composition and its incipient vapour. Dew point: a vapour of
/// the given composition and its incipient liquid.
enum class SaturationKind { Bubble, Dew };

/// Settings of the saturation-point search.
struct SaturationOptions {
    double tolerance = 1e-10;      // on max |ln f_i(incipient) - ln f_i(bulk)| and |sum w - 1|
    int substitutions = 8;         // composition steps of successive substitution before Newton
    int max_iterations = 100;      // Newton steps
    double trivial_distance = 1e-4;  // max |ln w_i - ln z_i| below which the phases have merged
};

namespace saturation_detail {

/// Wilson (1968) estimate of the saturation pressure at T, or of the saturation temperature at P.
/// Wilson's ln K_i (`wilson_ln_k`) is linear in ln P and in 1/T; the bubble
/// condition sum z_i K_i = 1 (dew: sum z_i / K_i = 1) then has a closed form in P and is solved by
/// Newton steps in 1/T, where ln sum z_i K_i is convex.
inline std::pair<double, double> wilson_estimate(const PureCriticalConstants& c, std::span<const double> z,
                                                 SaturationKind kind, std::optional<double> t,
                                                 std::optional<double> p) {
    const double sign = kind == SaturationKind::Bubble ? 1.0 : -1.0;
    const std::size_t n = z.size();
    if (t) {
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double ln_psat = std::log(c.pc[i]) + wilson_coefficient * (1.0 + c.w[i]) * (1.0 - c.tc[i] / *t);
            if (z[i] > 0.0) sum += z[i] * std::exp(sign * ln_psat);
        }
        return {*t, std::exp(sign * std::log(sum))};
    }
    // sum_i z_i exp(sign (a_i - b_i u)) = 1 in u = 1/T, with a_i = ln(pc_i / P) + c (1 + w_i) and
    // b_i = c (1 + w_i) tc_i, c Wilson's coefficient.
    double u = 0.0, weight = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        u += z[i] / c.tc[i];
        weight += z[i];
    }
    u = u / weight / 0.7;  // start at Tr = 0.7
    for (int it = 0; it < 100; ++it) {
        double s = 0.0, ds = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            if (!(z[i] > 0.0)) continue;
            const double a = std::log(c.pc[i] / *p) + wilson_coefficient * (1.0 + c.w[i]);
            const double b = wilson_coefficient * (1.0 + c.w[i]) * c.tc[i];
            const double term = z[i] * std::exp(sign * (a - b * u));
            s += term;
            ds -= sign * b * term;
        }
        const double step = -std::log(s) / (ds / s);
        u += std::clamp(step, -0.5 * u, 0.5 * u);
        if (std::fabs(step) < 1e-12 * u) break;
    }
    return {1.0 / u, *p};
}

}  // namespace saturation_detail

/// Bubble or dew point of the bulk composition z at the given temperature (the pressure is found) or
/// the given pressure (the temperature is found): phase 0 of the result is the bulk phase (fraction
/// 1), phase 1 the incipient one (fraction 0), before ordering by density. From the Wilson estimate,
/// a few steps of successive substitution on the incipient composition with the pressure (or 1/T)
/// corrected by the sum of the incipient amounts, then Newton on the saturation condition
/// (Michelsen, 1980) in the unknowns theta_i = ln(w_i / z_i) and ln P (or ln T):
///   theta_i + ln phi_i(incipient, w) - ln phi_i(bulk, z) = 0,   sum_i z_i exp(theta_i) - 1 = 0.
/// Above the cricondentherm (for a given T) or the cricondenbar (for a given P) there is no
/// saturation point: the iteration then runs into the trivial solution w = z, which is reported.
template <Residual R>
std::expected<Equilibrium, EosError> saturation_point(const EquationOfState<R>& eos, SaturationKind kind,
                                                      std::span<const double> bulk, std::optional<double> given_t,
                                                      std::optional<double> given_p,
                                                      const SaturationOptions& options = {}) {
    const std::size_t n = bulk.size();
    const bool bubble = kind == SaturationKind::Bubble;
    const bool pressure_unknown = given_t.has_value();
    const char* name = bubble ? "bubble_point" : "dew_point";
    DVec z(bulk);
    double total = 0.0;
    for (const double v : z) total += v;
    for (double& v : z) v /= total;
    const PresentMask present = present_components(z);

    const auto where = [&] {
        return pressure_unknown ? "at T = " + text::plain(*given_t) + " K" : "at P = " + text::plain(*given_p) + " Pa";
    };
    const auto failure = [&](const std::string& what) {
        return std::unexpected(EosError::solver_failure(std::string(name) + ": " + what));
    };
    const auto critical_found = pure_critical_constants(eos.residual());
    if (!critical_found) return failure(critical_found.error() + " " + where());
    const PureCriticalConstants& critical = *critical_found;
    auto [t, p] = saturation_detail::wilson_estimate(critical, z, kind, given_t, given_p);
    // Beyond the envelope the search ends in the trivial solution or runs off to absurd pressures
    // or temperatures.
    const auto no_point = [&](const std::string& reason) {
        return failure(std::string("no ") + (bubble ? "bubble" : "dew") + " point " + where() + ": " + reason +
                       ", as above the " + (pressure_unknown ? "cricondentherm" : "cricondenbar") +
                       " of this composition");
    };
    const auto merged_reason = "the incipient phase became the bulk phase";
    // The vapour of a saturation point (the bulk phase of a dew point, the incipient one of a bubble
    // point) is lighter than the liquid and no clear liquid itself (above 0.6 of the maximum density,
    // as the flash's test of an equilibrium has it). Beyond the envelope the search can end, or stall,
    // in two dense liquids at very low temperature instead.
    const auto vapour_is_liquid = [&](const PhaseState& main_phase, const PhaseState& incipient_phase) {
        const PhaseState& vapour = bubble ? incipient_phase : main_phase;
        const PhaseState& liquid = bubble ? main_phase : incipient_phase;
        return !(vapour.rho < liquid.rho) ||
               vapour.rho > gas_liquid_bounds(eos.residual()).liquid_above * eos.max_density(vapour.x.span());
    };
    const auto liquid_vapour = [&] {
        return no_point(pressure_unknown ? "the vapour became a dense liquid at P = " + text::plain(p) + " Pa"
                                         : "the vapour became a dense liquid at T = " + text::plain(t) + " K");
    };
    const auto out_of_range = [&] {
        return !(p >= 1e-6 && p <= 1e10 && t >= 1.0 && t <= 1e4);
    };
    const auto ran_off = [&] {
        return no_point(pressure_unknown ? "the search ran off to P = " + text::plain(p) + " Pa"
                                         : "the search ran off to T = " + text::plain(t) + " K");
    };
    if (!std::isfinite(t) || !std::isfinite(p) || !(t > 0.0) || !(p > 0.0))
        return failure("no estimate of the saturation point " + where());

    Equilibrium eq;
    eq.count = 2;
    PhaseState& main = eq.phases[0];
    PhaseState& incipient = eq.phases[1];
    main.x = z;
    incipient.x = DVec(n);
    DVec theta(n);
    DVec ln_k(n);
    wilson_ln_k(critical, t, p, std::span<double>(ln_k.data(), n));
    for (std::size_t i = 0; i < n; ++i) theta[i] = present[i] ? (bubble ? ln_k[i] : -ln_k[i]) : 0.0;
    const DensityInitialization main_start = bubble ? DensityInitialization{Liquid{}} : DensityInitialization{Vapor{}};
    const DensityInitialization incipient_start =
        bubble ? DensityInitialization{Vapor{}} : DensityInitialization{Liquid{}};

    // Sum of the incipient amounts w_i = z_i exp(theta_i); the composition is w / sum.
    const auto set_incipient = [&] {
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            incipient.x[i] = present[i] ? z[i] * std::exp(theta[i]) : 0.0;
            sum += incipient.x[i];
        }
        for (double& v : incipient.x) v /= sum;
        return sum;
    };
    // Substitution solves each phase from the start of its kind (the incipient vapour of a bubble point
    // from the vapour start, ...), so that it keeps to its own root while the pressure moves far;
    // Newton steps go from the last densities.
    const auto evaluate_both = [&](bool from_starts) -> std::expected<void, EosError> {
        const DensityInitialization main_at = from_starts ? main_start : InitialDensity{main.rho};
        if (auto ok = evaluate(eos, t, p, main_at, main); !ok) return ok;
        return evaluate(eos, t, p, from_starts ? incipient_start : DensityInitialization{InitialDensity{incipient.rho}},
                        incipient);
    };
    // The phases have become one (or nearly, with `distance` 0.1): for a mixture their compositions, for
    // a single component their densities.
    std::size_t present_count = 0;
    for (const bool b : present.span()) present_count += b;
    const auto merged = [&](double distance) {
        if (present_count == 1) return std::fabs(main.rho - incipient.rho) < distance * main.rho;
        double worst = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            if (present[i]) worst = std::max(worst, std::fabs(theta[i]));
        return worst < distance;
    };

    // Successive substitution, the classic way: at a fixed incipient composition, the pressure (or
    // 1/T) that makes the incipient amounts z_i phi_i(bulk) / phi_i(incipient) sum to one, by secant
    // steps on ln S (ln S ~ -ln P for a bubble point at first, +ln P for a dew point; in 1/T the
    // Wilson slope); then the composition from those amounts. Finding the pressure first keeps the
    // composition from collapsing onto the bulk phase while the estimate is still far off.
    DVec theta_next(n);
    const auto ln_sum_here = [&]() -> std::expected<double, EosError> {
        if (auto ok = evaluate_both(true); !ok) return std::unexpected(ok.error());
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            if (!present[i]) continue;
            theta_next[i] = main.lnphi[i] - incipient.lnphi[i];
            sum += z[i] * std::exp(theta_next[i]);
        }
        return std::log(sum);
    };
    // The outer variable: ln P, or u = 1/T.
    const auto variable = [&] { return pressure_unknown ? std::log(p) : 1.0 / t; };
    const auto set_variable = [&](double v) {
        if (pressure_unknown) {
            p = std::exp(v);
        } else {
            t = 1.0 / v;
        }
    };
    for (int outer = 0; outer < options.substitutions; ++outer) {
        set_incipient();
        double slope = 0.0;
        if (pressure_unknown) {
            slope = bubble ? -1.0 : 1.0;
        } else {
            for (std::size_t i = 0; i < n; ++i)
                if (present[i]) slope -= incipient.x[i] * wilson_coefficient * (1.0 + critical.w[i]) * critical.tc[i];
            if (!bubble) slope = -slope;
        }
        const double max_step = pressure_unknown ? 1.0 : 0.1 * variable();
        double previous_v = 0.0, previous_ln_sum = 0.0;
        for (int inner = 0; inner < 30; ++inner) {
            const auto ln_sum = ln_sum_here();
            if (!ln_sum) return failure("the density solver failed " + where() + " (" + ln_sum.error().message() + ")");
            if (!std::isfinite(*ln_sum)) return failure("the saturation condition did not converge " + where());
            const double v = variable();
            if (inner > 0 && v != previous_v) {
                const double secant = (*ln_sum - previous_ln_sum) / (v - previous_v);
                if (secant * slope > 0.0) slope = secant;
            }
            if (std::fabs(*ln_sum) < 1e-6) break;
            previous_v = v;
            previous_ln_sum = *ln_sum;
            set_variable(v + std::clamp(-*ln_sum / slope, -max_step, max_step));
            if (out_of_range()) return ran_off();
        }
        double change = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            if (!present[i]) continue;
            change = std::max(change, std::fabs(theta_next[i] - theta[i]));
            theta[i] = theta_next[i];
        }
        if (merged(options.trivial_distance)) return no_point(merged_reason);
        if (change < 1e-3) break;
    }

    // Newton on (theta, ln P or ln T).
    LnPhiDerivatives d_main, d_incipient;
    const std::size_t m = n + 1;
    SquareMatrix<double> jac(m);
    DVec f(m);
    double best_norm = std::numeric_limits<double>::infinity();
    int best_at = 0;
    for (int it = 0; it <= options.max_iterations; ++it) {
        const double sum = set_incipient();
        if (auto ok = evaluate_both(false); !ok)
            return failure("the density solver failed " + where() + " (" + ok.error().message() + ")");
        // The mismatch of ln f between the phases, with the incipient composition normalised.
        const double ln_sum = std::log(sum);
        double norm = std::fabs(sum - 1.0);
        for (std::size_t i = 0; i < n; ++i) {
            f[i] = present[i] ? theta[i] + incipient.lnphi[i] - main.lnphi[i] : 0.0;
            if (present[i]) norm = std::max(norm, std::fabs(f[i] - ln_sum));
        }
        f[n] = sum - 1.0;
        if (norm < options.tolerance) {
            if (vapour_is_liquid(main, incipient)) return liquid_vapour();
            break;
        }
        if (merged(options.trivial_distance)) return no_point(merged_reason);
        if (out_of_range()) return ran_off();
        // Out of steps, or no progress in ten: near the bulk phase that is the critical region
        // beyond the envelope, elsewhere a failure.
        if (norm < best_norm) {
            best_norm = norm;
            best_at = it;
        }
        if (it == options.max_iterations || it - best_at > 10) {
            if (merged(0.1)) return no_point(merged_reason);
            if (vapour_is_liquid(main, incipient)) return liquid_vapour();
            return failure("the saturation condition did not converge " + where());
        }
        lnphi_derivatives(eos, t, main.rho, main.x.span(), !pressure_unknown, Differences::Central, d_main);
        lnphi_derivatives(eos, t, incipient.rho, incipient.x.span(), !pressure_unknown, Differences::Central,
                          d_incipient);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) {
                jac(i, j) = present[i] && present[j] ? d_incipient.dn(i, j) * incipient.x[j] : 0.0;
            }
            jac(i, i) += 1.0;
            jac(i, n) = !present[i]       ? 0.0
                        : pressure_unknown ? p * (d_incipient.dp[i] - d_main.dp[i])
                                           : t * (d_incipient.dt[i] - d_main.dt[i]);
            jac(n, i) = present[i] ? z[i] * std::exp(theta[i]) : 0.0;
        }
        jac(n, n) = 0.0;
        for (std::size_t i = 0; i < m; ++i) f[i] = -f[i];
        if (!lu_solve(std::span<double>(jac.row(0), m * m), m, std::span<double>(f.data(), m)))
            return failure("the saturation condition did not converge " + where() + " (singular Jacobian)");
        // Limit the step: at most 0.3 in ln P or ln T, at most 2 in any theta.
        double scale = 1.0;
        scale = std::min(scale, 0.3 / std::max(std::fabs(f[n]), 1e-300));
        for (std::size_t i = 0; i < n; ++i) scale = std::min(scale, 2.0 / std::max(std::fabs(f[i]), 1e-300));
        for (std::size_t i = 0; i < n; ++i)
            if (present[i]) theta[i] += scale * f[i];
        if (pressure_unknown) {
            p *= std::exp(scale * f[n]);
        } else {
            t *= std::exp(scale * f[n]);
        }
    }
    eq.t = t;
    eq.p = p;
    eq.fractions = {1.0, 0.0, 0.0, 0.0};
    return eq;
}

}  // namespace ozra
