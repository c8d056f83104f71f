#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "phase_equilibrium/acceleration.hpp"
#include "phase_equilibrium/equilibrium.hpp"
#include "phase_equilibrium/fugacity.hpp"
#include "phase_equilibrium/rachford_rice.hpp"
#include "phase_equilibrium/stability.hpp"
#include "phase_equilibrium/wilson.hpp"
#include "residual/gas_liquid.hpp"
#include "util/linear_solve.hpp"
#include "util/matrix.hpp"

namespace ozra {

/// Settings of the isothermal flash.
struct FlashOptions {
    double tolerance = 1e-10;     // on max |ln f_i(phase k) - ln f_i(phase l)|, fugacities equal to this relative
    int max_iterations = 500;     // per phase split, substitution and Newton steps together
    int newton_after = 40;        // substitution steps before Newton takes over a two-phase split
    double trivial_distance = 1e-4;  // max |ln x_i - ln y_i| below which two phases have merged into one
    StabilityOptions stability;
};

/// How a phase split ended.
enum class SplitEnd { Converged, Trivial, SinglePhase, Failed };

namespace flash_detail {

/// The two phases of a split from ln K and the feed: the Rachford-Rice fraction and the compositions
/// x_i = z_i / (1 + beta (K_i - 1)), y_i = K_i x_i (normalised against rounding), and in `ln_sums` the
/// logarithm of the ratio of the sums divided out, so that ln(y_i / x_i) = ln K_i + ln_sums.
inline RachfordRice split_compositions(std::span<const double> z, std::span<const bool> present,
                                       std::span<const double> ln_k, double beta0, DVec& k, DVec& y, DVec& x,
                                       double& ln_sums) {
    const std::size_t n = z.size();
    for (std::size_t i = 0; i < n; ++i) k[i] = present[i] ? std::exp(ln_k[i]) : 1.0;
    const RachfordRice rr = rachford_rice(z, k, beta0);
    if (rr.side != SplitSide::Inside) return rr;
    double sx = 0.0, sy = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = present[i] ? z[i] / (1.0 + rr.beta * (k[i] - 1.0)) : 0.0;
        y[i] = k[i] * x[i];
        sx += x[i];
        sy += y[i];
    }
    for (std::size_t i = 0; i < n; ++i) {
        x[i] /= sx;
        y[i] /= sy;
    }
    ln_sums = std::log(sx / sy);
    // The vapour amount that balances the normalised compositions exactly: beta sy.
    return {rr.beta * sy, rr.side};
}

/// max_i |ln f_i(vapour) - ln f_i(liquid)|, the new ln K_i = ln phi_i(liquid) - ln phi_i(vapour), and in
/// `distance` max_i |ln y_i - ln x_i|, how far apart the phases are, with ln(y_i / x_i) from
/// `ln_ratio_of(i)` (logarithms the caller already has).
template <class LnRatio>
double fugacity_mismatch(const PhaseState& v, const PhaseState& l, std::span<const bool> present, DVec& ln_k,
                         double& distance, LnRatio ln_ratio_of) {
    double worst = 0.0;
    distance = 0.0;
    for (std::size_t i = 0; i < present.size(); ++i) {
        if (!present[i]) continue;
        ln_k[i] = l.lnphi[i] - v.lnphi[i];
        const double ln_ratio = ln_ratio_of(i);
        distance = std::max(distance, std::fabs(ln_ratio));
        worst = std::max(worst, std::fabs(ln_ratio - ln_k[i]));
    }
    return worst;
}

/// The same of the phases at a split of the K-values exp(trial) (`split_compositions`, which gave
/// ln_sums): ln(y_i / x_i) = trial_i + ln_sums, without a logarithm per component.
inline double fugacity_mismatch(const PhaseState& v, const PhaseState& l, std::span<const bool> present, DVec& ln_k,
                                double& distance, std::span<const double> trial, double ln_sums) {
    return fugacity_mismatch(v, l, present, ln_k, distance, [&](std::size_t i) { return trial[i] + ln_sums; });
}

}  // namespace flash_detail

namespace flash_detail {

/// The working set of a Newton step of the two-phase split: the present components, ln x of both
/// phases at their current compositions (shared by the gradient, G and the mismatch), the scaling of
/// the amounts and the scaled step.
class SplitNewton {
public:
    SplitNewton(std::span<const double> z, std::span<const bool> present, const PhaseState& v, const PhaseState& l)
        : z_(z), present_(present), v_(v), l_(l), index_(z.size()), scale_(z.size()), rhs_(z.size()),
          ln_v_(z.size()), ln_l_(z.size()) {
        for (std::size_t i = 0; i < z.size(); ++i)
            if (present[i]) index_[m_++] = i;
        take_logs();
    }

    /// ln x of both phases, after their compositions changed.
    void take_logs() {
        for (std::size_t r = 0; r < m_; ++r) {
            const std::size_t i = index_[r];
            ln_v_[i] = std::log(v_.x[i]);
            ln_l_[i] = std::log(l_.x[i]);
        }
    }

    /// Solves for the scaled step: gradient g_i = ln f_i(V) - ln f_i(L) and the Hessian from the
    /// derivatives of ln phi, both scaled by s_i; false when the system is singular.
    bool solve(double beta, const LnPhiDerivatives& dv, const LnPhiDerivatives& dl) {
        Matrix h(m_);
        for (std::size_t r = 0; r < m_; ++r) {
            const std::size_t i = index_[r];
            scale_[r] = std::sqrt(beta * (1.0 - beta) * v_.x[i] * l_.x[i] / z_[i]);
            rhs_[r] = -scale_[r] * (ln_v_[i] + v_.lnphi[i] - ln_l_[i] - l_.lnphi[i]);
        }
        for (std::size_t r = 0; r < m_; ++r) {
            const std::size_t i = index_[r];
            for (std::size_t c = 0; c <= r; ++c) {
                const std::size_t j = index_[c];
                double hij = (dv.dn(i, j) - 1.0) / beta + (dl.dn(i, j) - 1.0) / (1.0 - beta);
                if (i == j) hij += 1.0 / (beta * v_.x[i]) + 1.0 / ((1.0 - beta) * l_.x[i]);
                h(r, c) = scale_[r] * hij * scale_[c];
            }
        }
        return !std::isnan(
            shifted_cholesky_solve(std::span<double>(h.row(0), m_ * m_), m_, std::span<double>(rhs_.data(), m_)));
    }

    /// b G(V)/RT + (1 - b) G(L)/RT, from the logarithms taken.
    [[nodiscard]] double gibbs(double b) const {
        double gv = 0.0, gl = 0.0;
        for (std::size_t r = 0; r < m_; ++r) {
            const std::size_t i = index_[r];
            gv += v_.x[i] * (ln_v_[i] + v_.lnphi[i]);
            gl += l_.x[i] * (ln_l_[i] + l_.lnphi[i]);
        }
        return b * gv + (1.0 - b) * gl;
    }

    /// `fugacity_mismatch` from the logarithms taken.
    double fugacity_mismatch(DVec& ln_k, double& distance) const {
        return flash_detail::fugacity_mismatch(v_, l_, present_, ln_k, distance,
                                               [&](std::size_t i) { return ln_v_[i] - ln_l_[i]; });
    }

    /// The logarithms taken, to be put back with the phases they belong to.
    [[nodiscard]] std::pair<DVec, DVec> logs() const { return {ln_v_, ln_l_}; }
    void restore_logs(std::pair<DVec, DVec>&& logs) {
        ln_v_ = std::move(logs.first);
        ln_l_ = std::move(logs.second);
    }

    /// The largest |ln f_i(V) - ln f_i(L)|, from the logarithms taken.
    [[nodiscard]] double mismatch() const {
        double worst = 0.0;
        for (std::size_t r = 0; r < m_; ++r) {
            const std::size_t i = index_[r];
            worst = std::max(worst, std::fabs(ln_v_[i] + v_.lnphi[i] - ln_l_[i] - l_.lnphi[i]));
        }
        return worst;
    }

    /// The vapour amounts (in `amounts`) and liquid amounts (in `rest`) a step of the given length
    /// takes from those of (beta, v, l), each kept inside (0, z_i): an amount that would leave is moved
    /// nine tenths of the way to the bound instead. The phase holding less of the component is updated
    /// and the other gets the rest, so that a trace amount keeps its digits. Gives the two totals.
    std::pair<double, double> step_amounts(double length, double beta, const PhaseState& v, const PhaseState& l,
                                           DVec& amounts, DVec& rest) const {
        double total_v = 0.0, total_l = 0.0;
        for (std::size_t r = 0; r < m_; ++r) {
            const std::size_t i = index_[r];
            const double vi = beta * v.x[i], li = (1.0 - beta) * l.x[i];
            const double step = length * scale_[r] * rhs_[r];
            if (vi <= li) {
                double next = vi + step;
                if (next <= 0.0) next = 0.1 * vi;
                if (next >= z_[i]) next = z_[i] - 0.1 * li;
                amounts[i] = next;
                rest[i] = z_[i] - next;
            } else {
                double next = li - step;
                if (next <= 0.0) next = 0.1 * li;
                if (next >= z_[i]) next = z_[i] - 0.1 * vi;
                rest[i] = next;
                amounts[i] = z_[i] - next;
            }
            total_v += amounts[i];
            total_l += rest[i];
        }
        return {total_v, total_l};
    }

private:
    std::span<const double> z_;
    std::span<const bool> present_;
    const PhaseState& v_;
    const PhaseState& l_;
    SmallVector<std::size_t, inline_components> index_;
    std::size_t m_ = 0;
    DVec scale_, rhs_, ln_v_, ln_l_;
};

}  // namespace flash_detail

/// Newton step of the two-phase split on the Gibbs energy in the vapour amounts v_i (Michelsen and
/// Mollerup, 2007): gradient g_i = ln f_i(V) - ln f_i(L), Hessian
///   H_ij = (delta_ij / y_i - 1 + N d ln phi_i/d n_j (V)) / beta + (delta_ij / x_i - 1 + ... (L)) / (1 - beta),
/// scaled by s_i = sqrt(beta (1 - beta) x_i y_i / z_i), with a line search on G that keeps every
/// amount inside (0, z_i). The derivatives of ln phi in `dv` and `dl` are evaluated afresh when
/// `refresh`, else those of the last step are used again with the exact ideal part (the step then
/// converges linearly, at a rate set by how little they changed). `newton` works on v and l and
/// holds ln x of both, on entry and on return; the phases are evaluated through their residuals.
/// Updates the phases and beta; false when no step lowers G.
template <Residual R>
bool two_phase_newton_step(const EquationOfState<R>& eos, double t, double p, std::span<const double> z,
                           std::span<const bool> present, PhaseState& v, PhaseState& l, double& beta,
                           LnPhiDerivatives& dv, LnPhiDerivatives& dl, bool refresh,
                           flash_detail::SplitNewton& newton, PhaseResidual<R>& v_residual,
                           PhaseResidual<R>& l_residual) {
    const std::size_t n = z.size();
    if (refresh) {
        lnphi_derivatives_with(eos, v_residual.at(t, v.x.span()), t, v.rho, v.x.span(), false, dv);
        lnphi_derivatives_with(eos, l_residual.at(t, l.x.span()), t, l.rho, l.x.span(), false, dl);
    }
    if (!newton.solve(beta, dv, dl)) return false;
    const double g_before = newton.gibbs(beta), mismatch_before = newton.mismatch();
    // G changes by about amount x mismatch^2: for a trace component it no longer shows in the
    // rounding of G, so a step that keeps G within its rounding is taken where it lowers the mismatch.
    const double rounding = 1e-13 * std::max(1.0, std::fabs(g_before));
    const PhaseState v_before = v, l_before = l;
    auto logs_before = newton.logs();
    const double beta_before = beta;
    DVec amounts(n, for_overwrite), rest(n, for_overwrite);
    double length = 1.0;
    for (int halving = 0; halving < 20; ++halving, length *= 0.5) {
        const auto [total_v, total_l] = newton.step_amounts(length, beta_before, v_before, l_before, amounts, rest);
        if (!(total_v > 0.0 && total_l > 0.0)) continue;
        const double total = total_v / (total_v + total_l);
        for (std::size_t i = 0; i < n; ++i) {
            v.x[i] = present[i] ? amounts[i] / total_v : 0.0;
            l.x[i] = present[i] ? rest[i] / total_l : 0.0;
        }
        v.rho = v_before.rho;
        l.rho = l_before.rho;
        if (!reevaluate(v_residual, t, p, v) || !reevaluate(l_residual, t, p, l)) break;
        newton.take_logs();
        const double g = newton.gibbs(total);
        if (g < g_before - rounding || (g <= g_before + rounding && newton.mismatch() < mismatch_before)) {
            beta = total;
            return true;
        }
    }
    v = v_before;
    l = l_before;
    newton.restore_logs(std::move(logs_before));
    beta = beta_before;
    return false;
}

/// Whether Newton steps on the Gibbs energy reach `tolerance` more cheaply than further
/// substitution steps, which shrink the mismatch by `ratio` each: a Newton step costs the two
/// phases' Jacobians and a line-search evaluation of both, and the steps double the number of
/// correct digits. Differenced Jacobians take n + 1 evaluations of ln phi each (about 0.45 of a phase
/// evaluation with its density solve); closed-form ones about a quarter of one phase evaluation.
inline bool newton_pays(double mismatch, double ratio, double tolerance, std::size_t n, bool closed_form) {
    if (!(ratio < 1.0)) return true;
    const double substitutions = std::log(tolerance / mismatch) / std::log(ratio);
    const double newton_steps = std::max(1.0, std::ceil(std::log2(std::log(tolerance) / std::log(mismatch))));
    const double jacobians = closed_form ? 0.5 : 0.9 * static_cast<double>(n + 1);
    return 2.0 * substitutions > newton_steps * (2.0 + jacobians);
}

namespace flash_detail {

/// One two-phase split of the feed z (vapour-like phase 0, liquid-like phase 1 of `eq`), in named
/// steps: the split at given K-values, a successive-substitution step with its extrapolation, and
/// a Newton step. See `converge_two_phase`.
template <Residual R>
class TwoPhaseSplit {
public:
    TwoPhaseSplit(const EquationOfState<R>& eos, double t, double p, std::span<const double> z,
                  std::span<const bool> present, const FlashOptions& options, Equilibrium& eq)
        : eos_(eos), t_(t), p_(p), z_(z), present_(present), options_(options), n_(z.size()), eq_(eq),
          v_(eq.phases[0]), l_(eq.phases[1]), k_(n_), ln_k_new_(n_), step_(n_), extra_(n_), proposal_(n_),
          proposal_k_(n_), split_ln_k_(n_), gdem_(n_), v_residual_(eos), l_residual_(eos) {
        eq_.count = 2;
        v_.x = DVec(n_);
        l_.x = DVec(n_);
    }
    TwoPhaseSplit(const TwoPhaseSplit&) = delete;
    TwoPhaseSplit& operator=(const TwoPhaseSplit&) = delete;

    SplitEnd run(DVec ln_k, const DensityInitialization& start_v, const DensityInitialization& start_l) {
        const Tried first = split_at(ln_k, start_v, start_l);
        if (first == Tried::Outside) return SplitEnd::SinglePhase;
        if (first == Tried::Failed) return SplitEnd::Failed;
        const bool closed_form = has_closed_form_hessian(eos_.residual());
        double previous_mismatch = std::numeric_limits<double>::infinity(), ratio = 1.0;
        for (int it = 0; it < options_.max_iterations; ++it) {
            double distance = 0.0;
            // after a Newton step, from the logarithms it took of the phases
            const double mismatch = newton_logs_ ? split_newton_->fugacity_mismatch(ln_k_new_, distance)
                                                 : fugacity_mismatch(v_, l_, present_, ln_k_new_, distance,
                                                                     split_ln_k_, ln_sums_);
            if (mismatch < options_.tolerance) {
                eq_.fractions[0] = beta_;
                eq_.fractions[1] = 1.0 - beta_;
                return SplitEnd::Converged;
            }
            if (distance < options_.trivial_distance) return SplitEnd::Trivial;
            if (plain_) ratio = mismatch / previous_mismatch;
            previous_mismatch = mismatch;
            newton_ = newton_ || substitutions_ >= options_.newton_after ||
                      (substitutions_ >= 3 && plain_ &&
                       newton_pays(mismatch, ratio, options_.tolerance, n_, closed_form));
            const std::optional<SplitEnd> end = newton_ ? newton_turn(mismatch) : substitution_turn(ln_k, mismatch);
            if (end) return *end;
        }
        return SplitEnd::Failed;
    }

private:
    enum class Tried { Accepted, Outside, Failed };

    [[nodiscard]] double gibbs() const {
        return beta_ * reduced_gibbs_energy(v_) + (1.0 - beta_) * reduced_gibbs_energy(l_);
    }

    /// The phases at the split of exp(trial), solved from the given density starts; sets beta.
    Tried split_at(std::span<const double> trial, const DensityInitialization& at_v,
                   const DensityInitialization& at_l) {
        const RachfordRice rr = split_compositions(z_, present_, trial, beta_, k_, v_.x, l_.x, ln_sums_);
        std::copy(trial.begin(), trial.end(), split_ln_k_.begin());
        newton_logs_ = false;
        if (rr.side != SplitSide::Inside) return Tried::Outside;
        if (!evaluate(v_residual_, t_, p_, at_v, v_) || !evaluate(l_residual_, t_, p_, at_l, l_)) return Tried::Failed;
        beta_ = rr.beta;
        return Tried::Accepted;
    }

    /// A Newton step on the Gibbs energy. The derivatives are kept while a step gains more than a
    /// factor 20; a step that fails with kept derivatives is tried again with fresh ones.
    std::optional<SplitEnd> newton_turn(double mismatch) {
        const bool refresh = !fresh_derivatives_ || !(mismatch < 0.05 * previous_newton_);
        previous_newton_ = mismatch;
        if (!newton_logs_) {
            // the logarithms of the phases a substitution left, taken once for the Newton steps
            if (split_newton_) split_newton_->take_logs();
            else split_newton_.emplace(z_, present_, v_, l_);
            newton_logs_ = true;
        }
        if (!two_phase_newton_step(eos_, t_, p_, z_, present_, v_, l_, beta_, dv_, dl_, refresh, *split_newton_,
                                   v_residual_, l_residual_)) {
            if (refresh) return SplitEnd::Failed;
            fresh_derivatives_ = false;
            return std::nullopt;
        }
        fresh_derivatives_ = true;
        return std::nullopt;
    }

    /// Every fourth substitution step, the extrapolation of the recorded steps from `ln_k` plus the
    /// step just taken; kept where it lowers G. Near the solution G changes by less than its rounding,
    /// and the extrapolation is kept where it lowers the mismatch instead.
    bool try_extrapolation(DVec& ln_k, double mismatch, const InitialDensity& rho_v, const InitialDensity& rho_l) {
        if (!(substitutions_ % 4 == 0 && gdem_.extrapolate(extra_))) return false;
        const double g_before = gibbs();
        const double rounding = 1e-13 * std::max(1.0, std::fabs(g_before));
        for (std::size_t i = 0; i < n_; ++i) proposal_[i] = ln_k[i] + step_[i] + extra_[i];
        const Tried tried = split_at(proposal_, rho_v, rho_l);
        double ignored = 0.0;
        const double g_after = tried == Tried::Accepted ? gibbs() : 0.0;
        const bool lower = tried == Tried::Accepted &&
                           (g_after < g_before - rounding ||
                            (g_after <= g_before + rounding &&
                             fugacity_mismatch(v_, l_, present_, proposal_k_, ignored, split_ln_k_, ln_sums_) <
                                 mismatch));
        if (!lower) return false;
        ln_k = proposal_;
        gdem_.reset();
        plain_ = false;
        return true;
    }

    /// A successive-substitution step ln K = ln phi(L) - ln phi(V), or its extrapolation.
    std::optional<SplitEnd> substitution_turn(DVec& ln_k, double mismatch) {
        for (std::size_t i = 0; i < n_; ++i) step_[i] = present_[i] ? ln_k_new_[i] - ln_k[i] : 0.0;
        gdem_.push(step_);
        ++substitutions_;
        const InitialDensity rho_v{v_.rho}, rho_l{l_.rho};
        if (try_extrapolation(ln_k, mismatch, rho_v, rho_l)) return std::nullopt;
        for (std::size_t i = 0; i < n_; ++i) proposal_[i] = ln_k[i] + step_[i];
        const Tried tried = split_at(proposal_, rho_v, rho_l);
        if (tried == Tried::Outside) return SplitEnd::SinglePhase;
        if (tried == Tried::Failed) return SplitEnd::Failed;
        ln_k = proposal_;
        plain_ = true;
        return std::nullopt;
    }

    const EquationOfState<R>& eos_;
    const double t_, p_;
    const std::span<const double> z_;
    const std::span<const bool> present_;
    const FlashOptions& options_;
    const std::size_t n_;
    Equilibrium& eq_;
    PhaseState& v_;
    PhaseState& l_;
    DVec k_, ln_k_new_, step_, extra_, proposal_, proposal_k_;
    // the ln K of the last split and its ln_sums: ln(y_i / x_i) of the phases it made
    DVec split_ln_k_;
    double ln_sums_ = 0.0;
    Gdem<> gdem_;
    double beta_ = 0.5;
    bool newton_ = false, plain_ = false, fresh_derivatives_ = false;
    // the Newton steps' working set, and whether its logarithms are those of the phases now
    std::optional<SplitNewton> split_newton_;
    bool newton_logs_ = false;
    double previous_newton_ = std::numeric_limits<double>::infinity();
    int substitutions_ = 0;
    LnPhiDerivatives dv_, dl_;
    // the phases' residuals, moved with their compositions
    PhaseResidual<R> v_residual_, l_residual_;
};

}  // namespace flash_detail

/// Converges a two-phase split of the feed z from the K-values exp(ln_k) (vapour-like phase 0,
/// liquid-like phase 1 of `eq`): successive substitution ln K_i = ln phi_i(L) - ln phi_i(V) with the
/// Rachford-Rice fraction, every fourth step extrapolated by the general dominant eigenvalue method
/// and kept only where it lowers the Gibbs energy, and Newton steps on the Gibbs energy once they
/// pay (`newton_pays`, or after `newton_after` substitutions). The phases are first solved from the
/// density starts `start_v` and `start_l`, later from their last densities. Ends
///   Converged   with ln f equal in both phases to `tolerance`;
///   Trivial     when the phases merge (K -> 1);
///   SinglePhase when the Rachford-Rice fraction leaves (0, 1);
///   Failed      when a density solve fails or the iterations run out.
/// Allocates nothing up to `inline_components` (64) components.
template <Residual R>
SplitEnd converge_two_phase(const EquationOfState<R>& eos, double t, double p, std::span<const double> z,
                            std::span<const bool> present, DVec ln_k, const DensityInitialization& start_v,
                            const DensityInitialization& start_l, const FlashOptions& options, Equilibrium& eq) {
    return flash_detail::TwoPhaseSplit<R>(eos, t, p, z, present, options, eq).run(std::move(ln_k), start_v, start_l);
}

namespace flash_detail {

/// The compositions of the multiphase step for the current fugacity coefficients and amounts:
/// x_ik = z_i / (phi_ik E_i), E_i = sum_k beta_k / phi_ik (scaled against overflow); at the minimum of
/// the amounts they balance the feed exactly.
inline void multiphase_compositions(std::span<const double> z, std::span<const bool> present, const Equilibrium& eq,
                                    std::array<DVec, max_phases>& next) {
    const std::size_t n = z.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (!present[i]) continue;
        double lowest = eq.phases[0].lnphi[i];
        for (std::size_t k = 1; k < eq.count; ++k) lowest = std::min(lowest, eq.phases[k].lnphi[i]);
        double e = 0.0;
        for (std::size_t k = 0; k < eq.count; ++k) e += eq.fractions[k] * std::exp(lowest - eq.phases[k].lnphi[i]);
        for (std::size_t k = 0; k < eq.count; ++k) {
            if (next[k].size() != n) next[k] = DVec(n);
            next[k][i] = z[i] * std::exp(lowest - eq.phases[k].lnphi[i]) / e;
        }
    }
}

/// Removes the phases of zero amount (with their next compositions).
inline void remove_empty_phases(Equilibrium& eq, std::array<DVec, max_phases>& next) {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < eq.count; ++k) {
        if (!(eq.fractions[k] > 0.0)) continue;
        if (kept != k) {
            eq.phases[kept] = eq.phases[k];
            eq.fractions[kept] = eq.fractions[k];
            next[kept] = next[k];
        }
        ++kept;
    }
    eq.count = kept;
}

/// Merges the phases whose compositions lie within `trivial_distance` of each other.
inline void merge_phases(Equilibrium& eq, std::span<const bool> present, double trivial_distance) {
    for (std::size_t k = 0; k < eq.count; ++k)
        for (std::size_t l = k + 1; l < eq.count; ++l)
            if (stability_detail::log_distance(eq.phases[k].x, eq.phases[l].x, present) < trivial_distance) {
                eq.fractions[k] += eq.fractions[l];
                eq.phases[l] = eq.phases[eq.count - 1];
                eq.fractions[l] = eq.fractions[eq.count - 1];
                --eq.count;
                --l;
            }
}

/// The largest spread of a ln f_i over the phases (every pair of phases equal to it).
inline double fugacity_spread(const Equilibrium& eq, std::span<const bool> present) {
    double mismatch = 0.0;
    for (std::size_t i = 0; i < present.size(); ++i) {
        if (!present[i]) continue;
        double lowest = std::numeric_limits<double>::infinity(), highest = -lowest;
        for (std::size_t k = 0; k < eq.count; ++k) {
            const double ln_f = std::log(eq.phases[k].x[i]) + eq.phases[k].lnphi[i];
            lowest = std::min(lowest, ln_f);
            highest = std::max(highest, ln_f);
        }
        mismatch = std::max(mismatch, highest - lowest);
    }
    return mismatch;
}

/// The phases at their next compositions, normalised: the amounts scale with the sums of the
/// compositions, sum_k beta_k x_ik = z_i holding exactly whatever digits the amounts' minimum left.
/// False when a density solve fails.
template <Residual R>
bool take_compositions(const EquationOfState<R>& eos, double t, double p, std::span<const bool> present,
                       const std::array<DVec, max_phases>& next, Equilibrium& eq) {
    const std::size_t n = present.size();
    for (std::size_t k = 0; k < eq.count; ++k) {
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) sum += present[i] ? next[k][i] : 0.0;
        for (std::size_t i = 0; i < n; ++i) eq.phases[k].x[i] = present[i] ? next[k][i] / sum : 0.0;
        eq.fractions[k] *= sum;
        if (!reevaluate(eos, t, p, eq.phases[k])) return false;
    }
    return true;
}

/// The acceleration of the multiphase substitution: the general dominant eigenvalue method on the
/// stacked ln phi of all phases, every fifth step, restarted whenever the phases change; an
/// extrapolation is kept only where it lowered the Gibbs energy.
class MultiphaseAcceleration {
public:
    MultiphaseAcceleration(std::span<const bool> present, const Equilibrium& eq)
        : present_(present), n_(present.size()), gdem_(max_phases * n_), previous_(max_phases * n_),
          step_(max_phases * n_), extra_(max_phases * n_) {
        stack(eq, previous_);
    }

    /// Whether the last extrapolation, if any, lowered the Gibbs energy g; where it did not, the
    /// split goes back to where it was.
    bool keep_extrapolation(Equilibrium& eq, double g) {
        if (!extrapolated_) return true;
        extrapolated_ = false;
        if (!(g < g_saved_) || eq.count != saved_.count) {
            eq = saved_;
            stack(eq, previous_);
            return false;
        }
        return true;
    }

    /// Starts again after the phases changed.
    void restart(const Equilibrium& eq) {
        gdem_.reset();
        stack(eq, previous_);
    }

    /// Records the plain step that led to `eq` (of Gibbs energy g), and every fifth step extrapolates
    /// the ln phi of its phases.
    void record(Equilibrium& eq, double g) {
        Stacked current(max_phases * n_);
        stack(eq, current);
        for (std::size_t j = 0; j < max_phases * n_; ++j) step_[j] = current[j] - previous_[j];
        gdem_.push(step_);
        previous_ = current;
        if (++substitutions_ % 5 == 0 && gdem_.extrapolate(extra_)) {
            saved_ = eq;
            g_saved_ = g;
            extrapolated_ = true;
            gdem_.reset();
            for (std::size_t k = 0; k < eq.count; ++k)
                for (std::size_t i = 0; i < n_; ++i)
                    if (present_[i]) eq.phases[k].lnphi[i] += extra_[k * n_ + i];
        }
    }

private:
    using Stacked = SmallBuffer<max_phases * inline_components>;

    void stack(const Equilibrium& eq, Stacked& out) const {
        for (std::size_t k = 0; k < max_phases; ++k)
            for (std::size_t i = 0; i < n_; ++i)
                out[k * n_ + i] = k < eq.count && present_[i] ? eq.phases[k].lnphi[i] : 0.0;
    }

    std::span<const bool> present_;
    std::size_t n_;
    Gdem<max_phases * inline_components> gdem_;
    Stacked previous_, step_, extra_;
    Equilibrium saved_;
    double g_saved_ = 0.0;
    bool extrapolated_ = false;
    int substitutions_ = 0;
};

/// The K-values between the liquid-like phase 1 and the vapour-like phase 0, ln K = ln phi(1) - ln phi(0).
inline DVec two_phase_ln_k(const Equilibrium& eq, std::span<const bool> present) {
    DVec ln_k(present.size());
    for (std::size_t i = 0; i < present.size(); ++i)
        ln_k[i] = present[i] ? eq.phases[1].lnphi[i] - eq.phases[0].lnphi[i] : 0.0;
    return ln_k;
}

}  // namespace flash_detail

/// Converges a split into the `eq.count` phases of `eq` (compositions, densities and ln phi given;
/// `eq.fractions` the start, a new phase at zero): successive substitution in which the phase
/// amounts come from the multiphase Rachford-Rice problem with the current fugacity coefficients
/// and the compositions x_ik = z_i / (phi_ik E_i) from its solution, the stacked ln phi extrapolated
/// every fifth step by the general dominant eigenvalue method where that lowers the Gibbs energy. A
/// phase whose amount drops to zero is removed, and two phases that merge become one. Ends
/// Converged (ln f equal in all phases to `tolerance`, the amounts balancing the feed with these
/// compositions), Trivial (one phase left) or Failed.
template <Residual R>
SplitEnd converge_multiphase(const EquationOfState<R>& eos, double t, double p, std::span<const double> z,
                             std::span<const bool> present, const FlashOptions& options, Equilibrium& eq) {
    using namespace flash_detail;
    std::array<const double*, max_phases> lnphi{};
    std::array<DVec, max_phases> next;
    MultiphaseAcceleration acceleration(present, eq);
    for (int it = 0; it < options.max_iterations; ++it) {
        if (eq.count == 2) {
            // Down to two phases: the two-phase split takes over, with its Newton steps (a pair near
            // its critical point would creep).
            const InitialDensity rho_0{eq.phases[0].rho}, rho_1{eq.phases[1].rho};
            const SplitEnd end =
                converge_two_phase(eos, t, p, z, present, two_phase_ln_k(eq, present), rho_0, rho_1, options, eq);
            return end == SplitEnd::SinglePhase ? SplitEnd::Trivial : end;
        }
        const std::size_t count_before = eq.count;
        // Amounts for the current fugacity coefficients, then the compositions.
        for (std::size_t k = 0; k < eq.count; ++k) lnphi[k] = eq.phases[k].lnphi.data();
        if (!multiphase_rachford_rice(z, std::span<const double* const>(lnphi.data(), eq.count),
                                      std::span<double>(eq.fractions.data(), eq.count)))
            return SplitEnd::Failed;
        multiphase_compositions(z, present, eq, next);
        remove_empty_phases(eq, next);
        if (eq.count <= 1) return SplitEnd::Trivial;
        if (!take_compositions(eos, t, p, present, next, eq)) return SplitEnd::Failed;
        merge_phases(eq, present, options.trivial_distance);
        if (eq.count <= 1) return SplitEnd::Trivial;
        if (fugacity_spread(eq, present) < options.tolerance) return SplitEnd::Converged;
        // A rejected extrapolation goes back to where it was and takes the plain step.
        const double g = eq.reduced_gibbs_energy();
        if (!acceleration.keep_extrapolation(eq, g)) continue;
        if (eq.count != count_before) {
            acceleration.restart(eq);
            continue;
        }
        acceleration.record(eq, g);
    }
    return SplitEnd::Failed;
}

namespace flash_detail {

/// The tangent plane d_i = ln x_i + ln phi_i of a phase, over the present components.
inline DVec tangent_plane(const PhaseState& phase, std::span<const bool> present) {
    DVec d(present.size());
    for (std::size_t i = 0; i < present.size(); ++i) d[i] = present[i] ? std::log(phase.x[i]) + phase.lnphi[i] : 0.0;
    return d;
}

/// The feed as the one phase of `eq`, on its stable root at (T, P).
template <Residual R>
std::expected<void, EosError> feed_as_one_phase(const EquationOfState<R>& eos, double t, double p,
                                                std::span<const double> z, Equilibrium& eq) {
    eq.count = 1;
    eq.fractions = {1.0, 0.0, 0.0, 0.0};
    eq.phases[0].x = DVec(z);
    if (const auto ok = evaluate(eos, t, p, Stable{}, eq.phases[0]); !ok)
        return std::unexpected(density_failure(ok.error(), t, p));
    return {};
}

/// Whether some phase of `eq` is a clear gas and whether some phase is a clear liquid, by the model's
/// bounds; near its critical point a phase is neither.
template <Residual R>
std::pair<bool, bool> clear_gas_and_liquid(const EquationOfState<R>& eos, const Equilibrium& eq) {
    const GasLiquidBounds bounds = gas_liquid_bounds(eos.residual());
    bool gas = false, liquid = false;
    for (std::size_t k = 0; k < eq.count; ++k) {
        const double reduced = eq.phases[k].rho / eos.max_density(eq.phases[k].x.span());
        gas = gas || reduced < bounds.gas_below;
        liquid = liquid || reduced > bounds.liquid_above;
    }
    return {gas, liquid};
}

/// The feed where the split from the Wilson K-values found no two phases: its stability as one
/// phase (Wilson and pure-component trial phases), and where it is unstable the split into the
/// incipient phase and the rest of the feed. True with the two phases in `eq`; false with the feed as
/// the one phase of `eq`, stable or at the edge of the phase boundary.
template <Residual R>
std::expected<bool, EosError> split_unstable_feed(const EquationOfState<R>& eos, double t, double p,
                                                  std::span<const double> z, std::span<const bool> present,
                                                  std::span<const double> wilson, const FlashOptions& options,
                                                  Equilibrium& eq) {
    const std::size_t n = z.size();
    if (auto ok = feed_as_one_phase(eos, t, p, z, eq); !ok) return std::unexpected(ok.error());
    const PhaseState& one = eq.phases[0];
    const DVec d = tangent_plane(one, present);
    const auto starts = TrialStarts::for_feed(z, wilson, present);
    auto trial = find_instability(eos, t, p, d, present, std::span<const DVec>(&one.x, 1), starts, options.stability);
    if (!trial) return false;
    // Split into the incipient phase and the rest of the feed, lighter phase first. At the stationary
    // point W_i = z_i phi_i(z) / phi_i(w): the unnormalised W gives the K-values.
    const PhaseState mother = one;
    const PhaseState& incipient = trial->phase;
    const bool incipient_lighter = incipient.rho < mother.rho;
    DVec ln_k(n);
    for (std::size_t i = 0; i < n; ++i)
        ln_k[i] = present[i] ? (incipient_lighter ? 1.0 : -1.0) * (trial->ln_w[i] - std::log(z[i])) : 0.0;
    const double rho_light = std::min(incipient.rho, mother.rho), rho_heavy = std::max(incipient.rho, mother.rho);
    const SplitEnd end = converge_two_phase(eos, t, p, z, present, ln_k, InitialDensity{rho_light},
                                            InitialDensity{rho_heavy}, options, eq);
    if (end == SplitEnd::Converged) return true;
    if (end != SplitEnd::Failed && trial->tm > -1e-6) {
        // A marginal instability whose split collapses back: the feed is at the edge of the phase
        // boundary and stays one phase.
        eq.count = 1;
        eq.phases[0] = mother;
        eq.fractions = {1.0, 0.0, 0.0, 0.0};
        return false;
    }
    return std::unexpected(
        equilibrium_failure("tp_flash: the two-phase split of an unstable feed did not converge", t, p));
}

/// The stability of the equilibrium in `eq`: an incipient phase joins it, and the multiphase split
/// is converged, until none is found.
template <Residual R>
std::expected<void, EosError> add_incipient_phases(const EquationOfState<R>& eos, double t, double p,
                                                   std::span<const double> z, std::span<const bool> present,
                                                   std::span<const double> wilson, const FlashOptions& options,
                                                   Equilibrium& eq) {
    for (int round = 0; round < 8; ++round) {
        const DVec d = tangent_plane(eq.phases[0], present);
        std::array<DVec, max_phases> compositions;
        for (std::size_t k = 0; k < eq.count; ++k) compositions[k] = eq.phases[k].x;
        // A phase near its critical point is neither a clear gas nor a clear liquid: both Wilson
        // trials then run.
        const auto [gas, liquid] = clear_gas_and_liquid(eos, eq);
        const auto starts = TrialStarts::for_equilibrium(z, wilson, present, gas, liquid);
        auto trial = find_instability(eos, t, p, d, present, std::span<const DVec>(compositions.data(), eq.count),
                                      starts, options.stability);
        if (!trial) break;
        if (eq.count == max_phases)
            return std::unexpected(equilibrium_failure("tp_flash: more than four phases", t, p));
        eq.phases[eq.count] = trial->phase;
        eq.fractions[eq.count] = 0.0;
        ++eq.count;
        const SplitEnd end = converge_multiphase(eos, t, p, z, present, options, eq);
        if (end == SplitEnd::Failed)
            return std::unexpected(equilibrium_failure("tp_flash: the " + std::to_string(eq.count) +
                                                           "-phase split did not converge", t, p));
        // Everything merged into one phase: the feed itself.
        if (end == SplitEnd::Trivial)
            if (auto ok = feed_as_one_phase(eos, t, p, z, eq); !ok) return ok;
    }
    return {};
}

}  // namespace flash_detail

/// Isothermal flash of the feed z (amounts, normalised here; absent components stay absent) at
/// (T [K], P [Pa]): the phases in equilibrium, ordered by density, with their amounts per mole of
/// feed. Stepwise, after Michelsen (1982) and Michelsen and Mollerup (2007):
///  1. a two-phase split from the Wilson K-values; where it does not converge to two distinct phases
///     inside (0, 1), the stability analysis of the feed (Wilson and pure-component trial phases)
///     decides between one phase and a split started from the incipient phase it found;
///  2. the stability analysis of the equilibrium found (pure-component trials first); where it is
///     unstable, the incipient phase joins as a new phase and the multiphase split is converged, and
///     this step repeats. A stable equilibrium of several phases has a Gibbs energy below that of
///     the feed as one phase, since its tangent plane lies below the Gibbs surface.
/// Fugacities end equal to `tolerance` (relative) in all phases. Allocates nothing up to 64
/// components.
///
/// `start`, where given, is the equilibrium of a nearby temperature or pressure (the previous iterate of a
/// flash at other specifications). A start of three or more phases first has the split of all of them
/// converged; a start of two phases, or one whose split of all its phases failed, gives its two lightest
/// phases' K-values and densities to a two-phase split. The stability analysis follows as always.
template <Residual R>
std::expected<Equilibrium, EosError> tp_flash(const EquationOfState<R>& eos, double t, double p,
                                              std::span<const double> feed, const FlashOptions& options = {},
                                              const Equilibrium* start = nullptr) {
    using namespace flash_detail;
    const std::size_t n = feed.size();
    const DVec z = normalised_composition(feed);
    const PresentMask present = present_components(z);
    std::size_t present_count = 0;
    for (const bool b : present.span()) present_count += b;

    Equilibrium eq;
    eq.t = t;
    eq.p = p;
    const auto critical = pure_critical_constants(eos.residual());
    if (!critical) return std::unexpected(equilibrium_failure("tp_flash: " + critical.error(), t, p));
    DVec wilson(n);
    wilson_ln_k(*critical, t, p, std::span<double>(wilson.data(), n));

    SplitEnd end = SplitEnd::SinglePhase;
    if (present_count >= 2 && start && start->count >= 3) {
        // three phases or more: the split of all of them from their compositions and densities, which
        // the stability analysis then confirms (found again from two phases, the third costs a
        // stability analysis and a split of its own)
        eq.count = start->count;
        eq.fractions = start->fractions;
        bool evaluated = true;
        for (std::size_t k = 0; k < eq.count && evaluated; ++k) {
            eq.phases[k].x = start->phases[k].x;
            evaluated = evaluate(eos, t, p, InitialDensity{start->phases[k].rho}, eq.phases[k]).has_value();
        }
        if (evaluated && converge_multiphase(eos, t, p, z, present, options, eq) == SplitEnd::Converged &&
            eq.count == start->count)
            end = SplitEnd::Converged;
    }
    if (present_count >= 2 && start && start->count >= 2 && end != SplitEnd::Converged) {
        const PhaseState &light = start->phases[0], &heavy = start->phases[1];
        DVec ln_k(n, 0.0);
        for (std::size_t i = 0; i < n; ++i)
            if (present[i] && light.x[i] > 0.0 && heavy.x[i] > 0.0) ln_k[i] = std::log(light.x[i] / heavy.x[i]);
        end = converge_two_phase(eos, t, p, z, present, std::move(ln_k), InitialDensity{light.rho},
                                 InitialDensity{heavy.rho}, options, eq);
    }
    if (present_count >= 2 && end != SplitEnd::Converged)
        end = converge_two_phase(eos, t, p, z, present, wilson, Vapor{}, Liquid{}, options, eq);
    if (end != SplitEnd::Converged) {
        const auto split = split_unstable_feed(eos, t, p, z, present, wilson, options, eq);
        if (!split) return std::unexpected(split.error());
        if (!*split) return eq;
    }
    if (auto ok = add_incipient_phases(eos, t, p, z, present, wilson, options, eq); !ok)
        return std::unexpected(ok.error());
    if constexpr (requires { eos.residual().properties().molar_weight; }) {
        eq.sort_by_mass_density(eos.residual().properties().molar_weight);
    } else {
        eq.sort_by_density();
    }
    return eq;
}

}  // namespace ozra
