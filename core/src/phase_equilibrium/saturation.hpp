#pragma once

#include <algorithm>
#include <cmath>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>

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

/// One search for a bubble or dew point, in named steps: the Wilson estimate, successive
/// substitution, Newton on the saturation condition, and the tests that end the search beyond the
/// envelope. Holds the bulk phase (0) and the incipient phase (1) in `eq`.
template <Residual R>
class SaturationSearch {
public:
    using Failure = std::unexpected<EosError>;

    SaturationSearch(const EquationOfState<R>& eos, SaturationKind kind, std::span<const double> bulk,
                     std::optional<double> given_t, std::optional<double> given_p, const SaturationOptions& options)
        : eos_(eos),
          options_(options),
          n_(bulk.size()),
          bubble_(kind == SaturationKind::Bubble),
          pressure_unknown_(given_t.has_value()),
          given_t_(given_t),
          given_p_(given_p),
          z_(normalised_composition(bulk)),
          present_(present_components(z_)),
          main_(eq_.phases[0]),
          incipient_(eq_.phases[1]),
          main_residual_(eos),
          incipient_residual_(eos) {
        for (const bool b : present_.span()) present_count_ += b;
    }
    SaturationSearch(const SaturationSearch&) = delete;
    SaturationSearch& operator=(const SaturationSearch&) = delete;

    std::expected<Equilibrium, EosError> run() {
        if (auto ok = start(); !ok) return std::unexpected(ok.error());
        if (auto ok = substitute(); !ok) return std::unexpected(ok.error());
        if (auto ok = newton(); !ok) return std::unexpected(ok.error());
        eq_.t = t_;
        eq_.p = p_;
        eq_.fractions = {1.0, 0.0, 0.0, 0.0};
        return std::move(eq_);
    }

private:
    static constexpr const char* merged_reason = "the incipient phase became the bulk phase";

    // Messages.

    [[nodiscard]] std::string where() const {
        return pressure_unknown_ ? "at T = " + text::plain(*given_t_) + " K"
                                 : "at P = " + text::plain(*given_p_) + " Pa";
    }
    [[nodiscard]] Failure failure(const std::string& what) const {
        return std::unexpected(EosError::solver_failure(std::string(bubble_ ? "bubble_point" : "dew_point") + ": " +
                                                        what));
    }
    /// Beyond the envelope the search ends in the trivial solution or runs off to absurd pressures or
    /// temperatures.
    [[nodiscard]] Failure no_point(const std::string& reason) const {
        return failure(std::string("no ") + (bubble_ ? "bubble" : "dew") + " point " + where() + ": " + reason +
                       ", as above the " + (pressure_unknown_ ? "cricondentherm" : "cricondenbar") +
                       " of this composition");
    }
    [[nodiscard]] Failure liquid_vapour() const {
        return no_point(pressure_unknown_ ? "the vapour became a dense liquid at P = " + text::plain(p_) + " Pa"
                                          : "the vapour became a dense liquid at T = " + text::plain(t_) + " K");
    }
    [[nodiscard]] Failure ran_off() const {
        return no_point(pressure_unknown_ ? "the search ran off to P = " + text::plain(p_) + " Pa"
                                          : "the search ran off to T = " + text::plain(t_) + " K");
    }
    [[nodiscard]] Failure density_failure(const EosError& error) const {
        return failure("the density solver failed " + where() + " (" + error.message() + ")");
    }
    [[nodiscard]] Failure not_converged() const {
        return failure("the saturation condition did not converge " + where());
    }

    // Tests that end the search.

    /// The vapour of a saturation point (the bulk phase of a dew point, the incipient one of a bubble
    /// point) is lighter than the liquid and no clear liquid itself (the model's bounds, as the flash's
    /// test of an equilibrium has them). Beyond the envelope the search can end, or stall, in two
    /// dense liquids at very low temperature instead.
    [[nodiscard]] bool vapour_is_liquid() const {
        const PhaseState& vapour = bubble_ ? incipient_ : main_;
        const PhaseState& liquid = bubble_ ? main_ : incipient_;
        // Lighter by mass: a vapour rich in a light component may hold more mol/m3 than a heavy liquid.
        double lighter = vapour.rho, heavier = liquid.rho;
        if constexpr (requires { eos_.residual().properties().molar_weight; }) {
            const auto& molar_weight = eos_.residual().properties().molar_weight;
            double mv = 0.0, ml = 0.0;
            for (std::size_t i = 0; i < n_; ++i) {
                mv += vapour.x[i] * molar_weight[i];
                ml += liquid.x[i] * molar_weight[i];
            }
            lighter *= mv;
            heavier *= ml;
        }
        return !(lighter < heavier) ||
               vapour.rho > gas_liquid_bounds(eos_.residual()).liquid_above * eos_.max_density(vapour.x.span());
    }
    [[nodiscard]] bool out_of_range() const { return !(p_ >= 1e-6 && p_ <= 1e10 && t_ >= 1.0 && t_ <= 1e4); }
    /// The phases have become one (or nearly, with `distance` 0.1): for a mixture their compositions,
    /// for a single component their densities.
    [[nodiscard]] bool merged(double distance) const {
        if (present_count_ == 1) return std::fabs(main_.rho - incipient_.rho) < distance * main_.rho;
        double worst = 0.0;
        for (std::size_t i = 0; i < n_; ++i)
            if (present_[i]) worst = std::max(worst, std::fabs(theta_[i]));
        return worst < distance;
    }

    // The phases.

    /// Sum of the incipient amounts w_i = z_i exp(theta_i); the composition is w / sum.
    double set_incipient() {
        double sum = 0.0;
        for (std::size_t i = 0; i < n_; ++i) {
            incipient_.x[i] = present_[i] ? z_[i] * std::exp(theta_[i]) : 0.0;
            sum += incipient_.x[i];
        }
        for (double& v : incipient_.x) v /= sum;
        return sum;
    }
    /// Substitution solves each phase from the start of its kind (the incipient vapour of a bubble
    /// point from the vapour start, ...), so that it keeps to its own root while the pressure moves
    /// far; Newton steps go from the last densities.
    std::expected<void, EosError> evaluate_both(bool from_starts) {
        const DensityInitialization main_start =
            bubble_ ? DensityInitialization{Liquid{}} : DensityInitialization{Vapor{}};
        const DensityInitialization incipient_start =
            bubble_ ? DensityInitialization{Vapor{}} : DensityInitialization{Liquid{}};
        const DensityInitialization main_at = from_starts ? main_start : InitialDensity{main_.rho};
        if (auto ok = evaluate(main_residual_, t_, p_, main_at, main_); !ok) return ok;
        return evaluate(incipient_residual_, t_, p_,
                        from_starts ? incipient_start : DensityInitialization{InitialDensity{incipient_.rho}},
                        incipient_);
    }

    // The outer variable of the substitution: ln P, or u = 1/T.

    [[nodiscard]] double variable() const { return pressure_unknown_ ? std::log(p_) : 1.0 / t_; }
    void set_variable(double v) {
        if (pressure_unknown_) {
            p_ = std::exp(v);
        } else {
            t_ = 1.0 / v;
        }
    }

    // The steps.

    /// The Wilson estimate of (T, P) and of the incipient composition.
    std::expected<void, EosError> start() {
        const auto critical = pure_critical_constants(eos_.residual());
        if (!critical) return failure(critical.error() + " " + where());
        critical_ = *critical;
        std::tie(t_, p_) = wilson_estimate(critical_, z_, bubble_ ? SaturationKind::Bubble : SaturationKind::Dew,
                                           given_t_, given_p_);
        if (!std::isfinite(t_) || !std::isfinite(p_) || !(t_ > 0.0) || !(p_ > 0.0))
            return failure("no estimate of the saturation point " + where());
        eq_.count = 2;
        main_.x = z_;
        incipient_.x = DVec(n_);
        theta_ = DVec(n_);
        theta_next_ = DVec(n_);
        DVec ln_k(n_);
        wilson_ln_k(critical_, t_, p_, std::span<double>(ln_k.data(), n_));
        for (std::size_t i = 0; i < n_; ++i) theta_[i] = present_[i] ? (bubble_ ? ln_k[i] : -ln_k[i]) : 0.0;
        return {};
    }

    /// ln of the sum of the incipient amounts z_i phi_i(bulk) / phi_i(incipient) at the current
    /// (T, P), both phases solved from their starts; the new theta in `theta_next_`.
    std::expected<double, EosError> ln_sum_here() {
        if (auto ok = evaluate_both(true); !ok) return std::unexpected(ok.error());
        double sum = 0.0;
        for (std::size_t i = 0; i < n_; ++i) {
            if (!present_[i]) continue;
            theta_next_[i] = main_.lnphi[i] - incipient_.lnphi[i];
            sum += z_[i] * std::exp(theta_next_[i]);
        }
        return std::log(sum);
    }

    /// The first slope of ln S in the outer variable: in ln P -1 for a bubble point, +1 for a dew
    /// point; in 1/T the Wilson slope at the incipient composition.
    [[nodiscard]] double wilson_slope() const {
        double slope = 0.0;
        if (pressure_unknown_) {
            slope = bubble_ ? -1.0 : 1.0;
        } else {
            for (std::size_t i = 0; i < n_; ++i)
                if (present_[i])
                    slope -= incipient_.x[i] * wilson_coefficient * (1.0 + critical_.w[i]) * critical_.tc[i];
            if (!bubble_) slope = -slope;
        }
        return slope;
    }

    /// At the fixed incipient composition, the pressure (or 1/T) that makes the incipient amounts sum
    /// to one, by secant steps on ln S.
    std::expected<void, EosError> match_amounts() {
        double slope = wilson_slope();
        const double max_step = pressure_unknown_ ? 1.0 : 0.1 * variable();
        double previous_v = 0.0, previous_ln_sum = 0.0;
        for (int inner = 0; inner < 30; ++inner) {
            const auto ln_sum = ln_sum_here();
            if (!ln_sum) return density_failure(ln_sum.error());
            if (!std::isfinite(*ln_sum)) return not_converged();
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
        return {};
    }

    /// Successive substitution, the classic way: the pressure (or 1/T) for the incipient composition
    /// (`match_amounts`), then the composition from those amounts. Finding the pressure first keeps the
    /// composition from collapsing onto the bulk phase while the estimate is still far off.
    std::expected<void, EosError> substitute() {
        for (int outer = 0; outer < options_.substitutions; ++outer) {
            set_incipient();
            if (auto ok = match_amounts(); !ok) return ok;
            double change = 0.0;
            for (std::size_t i = 0; i < n_; ++i) {
                if (!present_[i]) continue;
                change = std::max(change, std::fabs(theta_next_[i] - theta_[i]));
                theta_[i] = theta_next_[i];
            }
            if (merged(options_.trivial_distance)) return no_point(merged_reason);
            if (change < 1e-3) break;
        }
        return {};
    }

    /// The saturation condition at the current point into f (negated for the step) and its norm: the
    /// mismatch of ln f between the phases, with the incipient composition normalised, and the sum of
    /// the incipient amounts less one.
    double condition(double sum, DVec& f) const {
        const double ln_sum = std::log(sum);
        double norm = std::fabs(sum - 1.0);
        for (std::size_t i = 0; i < n_; ++i) {
            f[i] = present_[i] ? theta_[i] + incipient_.lnphi[i] - main_.lnphi[i] : 0.0;
            if (present_[i]) norm = std::max(norm, std::fabs(f[i] - ln_sum));
        }
        f[n_] = sum - 1.0;
        return norm;
    }

    /// One Newton step on (theta, ln P or ln T) from the condition f, at most 0.3 in ln P or ln T and
    /// at most 2 in any theta; false on a singular Jacobian.
    bool newton_step(DVec& f) {
        const std::size_t m = n_ + 1;
        lnphi_derivatives_with(eos_, main_residual_.at(t_, main_.x.span()), t_, main_.rho, main_.x.span(),
                               !pressure_unknown_, d_main_);
        lnphi_derivatives_with(eos_, incipient_residual_.at(t_, incipient_.x.span()), t_, incipient_.rho,
                               incipient_.x.span(), !pressure_unknown_, d_incipient_);
        for (std::size_t i = 0; i < n_; ++i) {
            for (std::size_t j = 0; j < n_; ++j) {
                jac_(i, j) = present_[i] && present_[j] ? d_incipient_.dn(i, j) * incipient_.x[j] : 0.0;
            }
            jac_(i, i) += 1.0;
            jac_(i, n_) = !present_[i]       ? 0.0
                          : pressure_unknown_ ? p_ * (d_incipient_.dp[i] - d_main_.dp[i])
                                              : t_ * (d_incipient_.dt[i] - d_main_.dt[i]);
            jac_(n_, i) = present_[i] ? z_[i] * std::exp(theta_[i]) : 0.0;
        }
        jac_(n_, n_) = 0.0;
        for (std::size_t i = 0; i < m; ++i) f[i] = -f[i];
        if (!lu_solve(std::span<double>(jac_.row(0), m * m), m, std::span<double>(f.data(), m))) return false;
        double scale = 1.0;
        scale = std::min(scale, 0.3 / std::max(std::fabs(f[n_]), 1e-300));
        for (std::size_t i = 0; i < n_; ++i) scale = std::min(scale, 2.0 / std::max(std::fabs(f[i]), 1e-300));
        for (std::size_t i = 0; i < n_; ++i)
            if (present_[i]) theta_[i] += scale * f[i];
        if (pressure_unknown_) {
            p_ *= std::exp(scale * f[n_]);
        } else {
            t_ *= std::exp(scale * f[n_]);
        }
        return true;
    }

    /// Newton on the saturation condition until it holds to the tolerance. Out of steps, or with no
    /// progress in ten: near the bulk phase that is the critical region beyond the envelope,
    /// elsewhere a failure.
    std::expected<void, EosError> newton() {
        jac_ = SquareMatrix<double>(n_ + 1);
        DVec f(n_ + 1);
        double best_norm = std::numeric_limits<double>::infinity();
        int best_at = 0;
        for (int it = 0; it <= options_.max_iterations; ++it) {
            const double sum = set_incipient();
            if (auto ok = evaluate_both(false); !ok) return density_failure(ok.error());
            const double norm = condition(sum, f);
            if (norm < options_.tolerance) {
                if (vapour_is_liquid()) return liquid_vapour();
                return {};
            }
            if (merged(options_.trivial_distance)) return no_point(merged_reason);
            if (out_of_range()) return ran_off();
            if (norm < best_norm) {
                best_norm = norm;
                best_at = it;
            }
            if (it == options_.max_iterations || it - best_at > 10) {
                if (merged(0.1)) return no_point(merged_reason);
                if (vapour_is_liquid()) return liquid_vapour();
                return not_converged();
            }
            if (!newton_step(f)) return failure("the saturation condition did not converge " + where() +
                                                " (singular Jacobian)");
        }
        return {};
    }

    const EquationOfState<R>& eos_;
    const SaturationOptions& options_;
    const std::size_t n_;
    const bool bubble_;
    const bool pressure_unknown_;
    const std::optional<double> given_t_, given_p_;
    const DVec z_;
    const PresentMask present_;
    std::size_t present_count_ = 0;
    PureCriticalConstants critical_;
    double t_ = 0.0, p_ = 0.0;
    Equilibrium eq_;
    PhaseState& main_;
    PhaseState& incipient_;
    DVec theta_, theta_next_;
    LnPhiDerivatives d_main_, d_incipient_;
    SquareMatrix<double> jac_;
    // the phases' residuals, moved with the incipient composition while T stays
    PhaseResidual<R> main_residual_, incipient_residual_;
};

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
    return saturation_detail::SaturationSearch<R>(eos, kind, bulk, given_t, given_p, options).run();
}

}  // namespace ozra
