#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <expected>
#include <optional>
#include <span>
#include <variant>

#include "phase_equilibrium/acceleration.hpp"
#include "phase_equilibrium/fugacity.hpp"
#include "phase_equilibrium/rachford_rice.hpp"
#include "residual/density_roots.hpp"
#include "util/inplace_vector.hpp"
#include "util/linear_solve.hpp"
#include "util/matrix.hpp"

namespace ozra {

/// A trial phase of the stability analysis: its composition w (normalised), density and ln phi in
/// `phase`, ln W of the unnormalised mole numbers W, and the modified tangent plane distance
///   tm = 1 + sum_i W_i (ln W_i + ln phi_i(w) - d_i - 1)
/// (Michelsen, 1982), negative at a W whose normalised w has a negative tangent plane distance.
struct TrialPhase {
    PhaseState phase;
    DVec ln_w;
    double tm = 0.0;
};

/// Settings of the stability analysis.
struct StabilityOptions {
    double tolerance = 1e-10;       // on max |ln W_i + ln phi_i - d_i|, a stationary point
    int max_iterations = 200;       // per trial phase, substitution and Newton steps together
    int newton_after = 20;          // substitution steps before Newton takes over a slow trial
    double trivial_distance = 0.1;  // max |ln w_i - ln x_i| below which a trial has reached a known point
    // ... where tm rises at least this fast with the distance (tm >= flat_tm sum_i x_i (ln w_i -
    // ln x_i)^2, a 25th of an ideal mixture's rise), or the distance is below `merged_distance`: near a
    // critical point the tangent plane distance is flat around the feed and its true incipient phase
    // lies that close (Michelsen & Mollerup, 2007, ch. 10).
    double flat_tm = 0.02;
    double merged_distance = 1e-4;
    // ... or within `wide_distance`, where the small components still differ (a factor e in a trace
    // moves tm by little more than its amount), when the trial lies within `near_weighted` of the
    // point in the weighted distance (sum_i x_i (ln w_i - ln x_i)^2 below its square) and tm rises
    // there at least half as fast as an ideal mixture's (tm >= steep_tm times that sum): the point's
    // basin, far from any critical point, where tm is flat.
    double wide_distance = 1.0;
    double near_weighted = 0.1;
    double steep_tm = 0.25;
    double unstable_tm = -1e-10;    // a converged tm below this marks the reference as unstable
    // A trial below this tm whose stationarity residual is below `early_residual` is stopped there:
    // close enough to start a phase split from.
    double clearly_unstable_tm = -1e-3;
    double early_residual = 1e-3;
    // A trial that may be screened (a nearly pure phase, or any trial when testing an equilibrium)
    // ends at once when its start lies this far or farther above the tangent plane (tm >= cutoff).
    double screen_tm = 1.5;
};

namespace stability_detail {

/// tm at (ln W, ln phi(w)) against the tangent plane d, over the present components, with W = exp(ln W)
/// in `amounts`.
inline double modified_tpd(std::span<const double> ln_w, std::span<const double> amounts,
                           std::span<const double> lnphi, std::span<const double> d, std::span<const bool> present) {
    double tm = 1.0;
    for (std::size_t i = 0; i < d.size(); ++i)
        if (present[i]) tm += amounts[i] * (ln_w[i] + lnphi[i] - d[i] - 1.0);
    return tm;
}

/// W = exp(ln W) into `amounts` and w = W / sum W into `w` (absent components 0); gives sum W.
inline double amounts_and_composition(std::span<const double> ln_w, std::span<const bool> present, DVec& amounts,
                                      DVec& w) {
    double sum = 0.0;
    for (std::size_t i = 0; i < w.size(); ++i) {
        amounts[i] = present[i] ? std::exp(ln_w[i]) : 0.0;
        sum += amounts[i];
    }
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = amounts[i] / sum;
    return sum;
}

/// A composition the trial phases compare with: its mole fractions and their logarithms.
struct KnownPoint {
    DVec ln_x;
    DVec x;
};

/// A composition and its logarithms over the present components (absent ones 0).
inline KnownPoint known_point(std::span<const double> x, std::span<const bool> present) {
    KnownPoint point{DVec(x.size(), for_overwrite), DVec(x)};
    for (std::size_t i = 0; i < x.size(); ++i) point.ln_x[i] = present[i] ? std::log(x[i]) : 0.0;
    return point;
}

/// max_i |ln a_i - ln b_i| over the present components.
inline double log_distance(std::span<const double> a, std::span<const double> b, std::span<const bool> present) {
    double worst = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (present[i]) worst = std::max(worst, std::fabs(std::log(a[i] / b[i])));
    return worst;
}

/// sum_i x_i (ln w_i - shift - ln x_i)^2 over the present components: the square of the distance in
/// which the tangent plane distance of an ideal mixture rises, tm = d^2/2 to second order. A component
/// of small x_i moves tm little, however far its logarithm moves.
inline double weighted_square_distance(std::span<const double> ln_w, double shift, const KnownPoint& point,
                                       std::span<const bool> present) {
    double sum = 0.0;
    for (std::size_t i = 0; i < ln_w.size(); ++i) {
        if (!present[i]) continue;
        const double delta = ln_w[i] - shift - point.ln_x[i];
        sum += point.x[i] * delta * delta;
    }
    return sum;
}

/// max_i |(ln_w_i - shift) - ln_x_i| over the present components, from logarithms.
inline double ln_distance(std::span<const double> ln_w, double shift, std::span<const double> ln_x,
                          std::span<const bool> present) {
    double worst = 0.0;
    for (std::size_t i = 0; i < ln_w.size(); ++i)
        if (present[i]) worst = std::max(worst, std::fabs(ln_w[i] - shift - ln_x[i]));
    return worst;
}

/// The start of a nearly pure trial of component i, from the pure component itself at (T, P): its
/// stable root, in closed form where the model gives its pressure roots (the root of least Gibbs
/// energy), else from the density search on the root `init` names. Gives tm there,
/// ln phi_i(pure) - d_i (the traces of the trial composition change it by about 1e-9), with
/// ln phi = F + Z - 1 - ln Z of a pure fluid, Z at the given P; -infinity where the density solve
/// fails, so that the trial runs from its own start. Where tm lies below `screen_tm` (the trial
/// runs), puts that density and ln phi of the pure component (the others at infinite dilution) into
/// `start`. O(n).
template <Residual R>
double pure_start(const EquationOfState<R>& eos, double t, double p, std::span<const double> d, std::size_t i,
                  const DensityInitialization& init, double screen_tm, PhaseState& start) {
    DVec unit(d.size(), 0.0);
    unit[i] = 1.0;
    const auto tx = unit_at(eos.residual(), t, unit.span(), i);
    const double rt = gas_constant * t;
    const auto ln_phi = [&](double rho) {
        return reduced_gibbs_from(tx.helmholtz(rho), p / (rho * rt));
    };
    double rho = 0.0, lowest = std::numeric_limits<double>::infinity();
    if (const auto roots = closed_form_roots(tx, p); roots && roots->count > 0) {
        for (std::size_t k = 0; k < roots->count; ++k) {
            const double g = ln_phi(roots->rho[k]);
            if (g < lowest) {
                lowest = g;
                rho = roots->rho[k];
            }
        }
    } else {
        auto solved = density_at(tx, init, t, p);
        if (!solved && !std::holds_alternative<Stable>(init)) solved = density_at(tx, Stable{}, t, p);
        if (!solved) return -std::numeric_limits<double>::infinity();
        rho = *solved;
        lowest = ln_phi(rho);
    }
    if (!std::isfinite(lowest)) return -std::numeric_limits<double>::infinity();
    const double tm = lowest - d[i];
    if (tm >= screen_tm) return tm;
    start.rho = rho;
    start.lnphi = lnphi_against(tx, t, rho, p);
    return tm;
}

}  // namespace stability_detail

/// Where a trial phase ended.
enum class TrialEnd { Unstable, Trivial, Stationary, Unconverged, Screened, Failed };

/// Runs one trial phase of the stability analysis against the tangent plane d (d_i = ln x_i + ln
/// phi_i of the reference phase, or of any phase of an equilibrium) from the composition and density
/// start in `trial.phase`: successive substitution ln W_i <- d_i - ln phi_i(w), every third step
/// extrapolated by the general dominant eigenvalue method where that lowers tm, and Newton steps on
/// tm in the variables alpha_i = 2 sqrt(W_i) (Michelsen, 1982) once substitution is slow. The trial
/// ends
///   Unstable    when it converges below `unstable_tm`, or nears convergence below `clearly_unstable_tm`;
///   Trivial     when w comes within `trivial_distance` of a composition in `known` (given by its
///               logarithms) with tm >= 0 (a phase of the reference, or a point an earlier trial
///               passed on its way to one), or into its steep basin (`wide_distance`);
///   Stationary  when it converges at tm >= `unstable_tm`;
///   Unconverged when the iterations run out with tm >= 0 (taken as no sign of instability);
///   Screened    when `screened` and tm >= `screen_tm` at the start;
///   Failed      when a density solve fails.
/// The logarithms of the compositions after the first steps go to `path` (as many as it holds).
/// Absent components (present[i] false) stay at zero. Allocates nothing up to 64 components.
template <Residual R>
TrialEnd continue_trial(const EquationOfState<R>& eos, PhaseResidual<R>& residual, double t, double p,
                        std::span<const double> d, std::span<const bool> present,
                        std::span<const stability_detail::KnownPoint> known, const StabilityOptions& options,
                        bool screened, TrialPhase& trial, std::span<stability_detail::KnownPoint> path = {});

template <Residual R>
TrialEnd run_trial(const EquationOfState<R>& eos, PhaseResidual<R>& residual, double t, double p,
                   std::span<const double> d, std::span<const bool> present,
                   std::span<const stability_detail::KnownPoint> known, const DensityInitialization& start,
                   const StabilityOptions& options, bool screened, TrialPhase& trial,
                   std::span<stability_detail::KnownPoint> path = {}) {
    PhaseState& phase = trial.phase;
    // A start on one root whose solve fails tries the stable root.
    if (!evaluate(residual, t, p, start, phase) &&
        (std::holds_alternative<Stable>(start) || !evaluate(residual, t, p, Stable{}, phase)))
        return TrialEnd::Failed;
    return continue_trial(eos, residual, t, p, d, present, known, options, screened, trial, path);
}

/// `run_trial` from a start already evaluated: `trial.phase` holds its composition, density and ln phi.
template <Residual R>
TrialEnd continue_trial(const EquationOfState<R>& eos, PhaseResidual<R>& residual, double t, double p,
                        std::span<const double> d, std::span<const bool> present,
                        std::span<const stability_detail::KnownPoint> known, const StabilityOptions& options,
                        bool screened, TrialPhase& trial, std::span<stability_detail::KnownPoint> path) {
    using namespace stability_detail;
    const std::size_t n = d.size();
    PhaseState& phase = trial.phase;
    trial.ln_w = DVec(n, for_overwrite);
    // W of the current iterate and of the one tried, with their sums; the start's W is its w.
    DVec amounts(n, for_overwrite), next_amounts(n, for_overwrite);
    double total = 0.0, next_total = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        trial.ln_w[i] = present[i] ? std::log(phase.x[i]) : 0.0;
        amounts[i] = present[i] ? phase.x[i] : 0.0;
        total += amounts[i];
    }
    trial.tm = modified_tpd(trial.ln_w, amounts, phase.lnphi, d, present);
    if (screened && trial.tm >= options.screen_tm) return TrialEnd::Screened;

    DVec step(n, for_overwrite), extra(n, for_overwrite), ln_w_next(n, for_overwrite);
    Gdem<> gdem(n);
    LnPhiDerivatives derivatives;
    int substitutions = 0;
    // Moves the trial to ln W = next (solving its density from the current one) and gives tm there.
    const auto move_to = [&](std::span<const double> next, double rho) -> std::optional<double> {
        next_total = amounts_and_composition(next, present, next_amounts, phase.x);
        phase.rho = rho;
        if (!reevaluate(residual, t, p, phase)) return std::nullopt;
        return modified_tpd(next, next_amounts, phase.lnphi, d, present);
    };
    // Takes the iterate tried last.
    const auto take_next = [&](double tm) {
        trial.ln_w = ln_w_next;
        trial.tm = tm;
        std::swap(amounts, next_amounts);
        total = next_total;
    };
    for (int it = 0; it < options.max_iterations; ++it) {
        // Stationarity: ln W_i + ln phi_i - d_i = 0.
        double stationarity = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            if (present[i]) stationarity = std::max(stationarity, std::fabs(trial.ln_w[i] + phase.lnphi[i] - d[i]));
        if (stationarity < options.tolerance)
            return trial.tm < options.unstable_tm ? TrialEnd::Unstable : TrialEnd::Stationary;
        if (trial.tm < options.clearly_unstable_tm && stationarity < options.early_residual) return TrialEnd::Unstable;
        // ln w = ln W - ln sum W
        const double ln_total = std::log(total);
        if (trial.tm >= 0.0)
            for (const KnownPoint& point : known) {
                const double distance = ln_distance(trial.ln_w, ln_total, point.ln_x, present);
                if (!(distance < std::max(options.wide_distance, options.trivial_distance))) continue;
                if (distance < options.merged_distance) return TrialEnd::Trivial;
                const double square = weighted_square_distance(trial.ln_w, ln_total, point, present);
                if (distance < options.trivial_distance && trial.tm >= options.flat_tm * square)
                    return TrialEnd::Trivial;
                if (square < options.near_weighted * options.near_weighted && trial.tm >= options.steep_tm * square)
                    return TrialEnd::Trivial;
            }
        if (it > 0 && static_cast<std::size_t>(it) <= path.size()) {
            KnownPoint& point = path[it - 1];
            point.ln_x = trial.ln_w;
            for (double& v : point.ln_x) v -= ln_total;
            point.x = phase.x;
        }

        if (substitutions < options.newton_after) {
            // Successive substitution, every third step extrapolated.
            for (std::size_t i = 0; i < n; ++i) step[i] = present[i] ? d[i] - phase.lnphi[i] - trial.ln_w[i] : 0.0;
            gdem.push(step);
            ++substitutions;
            const double tm_before = trial.tm, rho_before = phase.rho;
            if (substitutions % 3 == 0 && gdem.extrapolate(extra)) {
                for (std::size_t i = 0; i < n; ++i)
                    ln_w_next[i] = present[i] ? trial.ln_w[i] + step[i] + extra[i] : 0.0;
                const auto tm = move_to(ln_w_next, rho_before);
                if (tm && *tm < tm_before) {
                    take_next(*tm);
                    gdem.reset();
                    continue;
                }
            }
            for (std::size_t i = 0; i < n; ++i) ln_w_next[i] = present[i] ? trial.ln_w[i] + step[i] : 0.0;
            const auto tm = move_to(ln_w_next, rho_before);
            if (!tm) return TrialEnd::Failed;
            take_next(*tm);
            continue;
        }

        // Newton on tm(alpha), alpha_i = 2 sqrt(W_i):
        //   gradient_i = sqrt(W_i) g_i, g_i = ln W_i + ln phi_i - d_i,
        //   H_ij = delta_ij (1 + g_i / 2) + sqrt(W_i W_j) d ln phi_i / d W_j,
        // with d ln phi_i / d W_j = (N d ln phi_i / d n_j) / sum W.
        lnphi_derivatives_with(eos, residual.at(t, phase.x.span()), t, phase.rho, phase.x.span(), false, derivatives);
        std::size_t m = 0;
        DVec root_w(n), g(n), rhs(n);
        SmallVector<std::size_t, inline_components> index(n);
        for (std::size_t i = 0; i < n; ++i) {
            if (!present[i]) continue;
            index[m++] = i;
            root_w[i] = std::exp(0.5 * trial.ln_w[i]);
            g[i] = trial.ln_w[i] + phase.lnphi[i] - d[i];
        }
        Matrix a(m);
        for (std::size_t r = 0; r < m; ++r) {
            const std::size_t i = index[r];
            rhs[r] = -root_w[i] * g[i];
            for (std::size_t c = 0; c < m; ++c) {
                const std::size_t j = index[c];
                a(r, c) = root_w[i] * root_w[j] * derivatives.dn(i, j) / total;
            }
            a(r, r) += 1.0 + 0.5 * g[i];
        }
        if (std::isnan(shifted_cholesky_solve(std::span<double>(a.row(0), m * m), m, std::span<double>(rhs.data(), m))))
            return trial.tm < options.unstable_tm ? TrialEnd::Unstable : TrialEnd::Unconverged;
        const double tm_before = trial.tm;
        const PhaseState before = phase;
        bool accepted = false;
        double length = 1.0;
        for (int halving = 0; halving < 12 && !accepted; ++halving, length *= 0.5) {
            for (std::size_t r = 0; r < m; ++r) {
                const std::size_t i = index[r];
                // alpha_i + length * delta_i, kept positive (W_i never below a hundredth of itself).
                const double alpha = std::max(2.0 * root_w[i] + length * rhs[r], 0.2 * root_w[i]);
                ln_w_next[i] = 2.0 * std::log(0.5 * alpha);
            }
            const auto tm = move_to(ln_w_next, before.rho);
            if (!tm) break;
            if (*tm <= tm_before + 1e-14 * std::fabs(tm_before)) {
                take_next(*tm);
                accepted = true;
            }
        }
        if (!accepted) {
            phase = before;
            return trial.tm < options.unstable_tm ? TrialEnd::Unstable : TrialEnd::Unconverged;
        }
    }
    return trial.tm < options.unstable_tm ? TrialEnd::Unstable : TrialEnd::Unconverged;
}

/// Starting points of the trial phases, after Michelsen (1982) and Michelsen and Mollerup (2007):
/// the vapour-like and liquid-like estimates w ~ z K and w ~ z / K from the Wilson K-values of the
/// feed z, and one nearly pure phase of each present component (the trials that find liquid-liquid
/// splits, such as an aqueous phase), on the pure component's stable root.
class TrialStarts {
public:
    /// Testing a feed as one phase: the Wilson trials, then the pure phases. A pure phase far above
    /// the tangent plane at its start is screened (`StabilityOptions::screen_tm`): a new phase rich
    /// in one component lies near that component's pure phase.
    static TrialStarts for_feed(std::span<const double> z, std::span<const double> ln_k,
                                std::span<const bool> present) {
        return TrialStarts(z, ln_k, present, false);
    }

    /// Testing an equilibrium: the pure phases first, then the Wilson trials, which mostly find the
    /// equilibrium's vapour and liquid again, and are left out where it has a clear gas (the
    /// vapour-like trial) or a clear liquid (the liquid-like one); every trial may be screened.
    static TrialStarts for_equilibrium(std::span<const double> z, std::span<const double> ln_k,
                                       std::span<const bool> present, bool has_gas, bool has_liquid) {
        TrialStarts starts(z, ln_k, present, true);
        starts.vapour_trial_ = !has_gas;
        starts.liquid_trial_ = !has_liquid;
        return starts;
    }

    [[nodiscard]] std::size_t count() const noexcept { return z_.size() + 2; }

    /// Trial `index`: its composition (normalised), density start, whether it may be screened, and
    /// the component of a nearly pure trial (the number of components for a Wilson trial); false
    /// for a trial left out.
    bool operator()(std::size_t index, DVec& w, DensityInitialization& init, bool& screened,
                    std::size_t& pure_component) const {
        const std::size_t n = z_.size();
        const bool pure = equilibrium_ ? index < n : index >= 2;
        screened = pure || equilibrium_;
        pure_component = n;
        if (pure) {
            const std::size_t component = equilibrium_ ? index : index - 2;
            pure_component = component;
            if (!present_[component]) return false;
            // Nearly pure: the others keep a trace, so that every ln w stays finite.
            for (std::size_t i = 0; i < n; ++i) w[i] = present_[i] ? 1e-10 * z_[i] : 0.0;
            w[component] = 1.0;
            // The pure component's stable root: its vapour well below its Wilson vapour pressure
            // (ln K = ln(P_sat/P), above the critical temperature extrapolated), its liquid well
            // above; near it, both roots and the Gibbs comparison.
            constexpr double margin = 1.0986122886681098;  // ln 3
            const double ln_k = ln_k_[component];
            init = ln_k > margin    ? DensityInitialization{Vapor{}}
                   : ln_k < -margin ? DensityInitialization{Liquid{}}
                                    : DensityInitialization{Stable{}};
        } else {
            const bool vapour = (equilibrium_ ? index - n : index) == 0;
            if (!(vapour ? vapour_trial_ : liquid_trial_)) return false;
            for (std::size_t i = 0; i < n; ++i)
                w[i] = present_[i] ? z_[i] * std::exp(vapour ? ln_k_[i] : -ln_k_[i]) : 0.0;
            init = vapour ? DensityInitialization{Vapor{}} : DensityInitialization{Liquid{}};
        }
        double sum = 0.0;
        for (const double v : w) sum += v;
        for (double& v : w) v /= sum;
        return true;
    }

private:
    TrialStarts(std::span<const double> z, std::span<const double> ln_k, std::span<const bool> present,
                bool equilibrium)
        : z_(z), ln_k_(ln_k), present_(present), equilibrium_(equilibrium) {}

    std::span<const double> z_;
    std::span<const double> ln_k_;  // Wilson ln K of the feed
    std::span<const bool> present_;
    bool equilibrium_;
    bool vapour_trial_ = true;
    bool liquid_trial_ = true;
};

/// Most compositions a stability analysis remembers: the phases of the reference, and the first
/// four points of every trial that found nothing.
inline constexpr std::size_t max_known_points = max_phases + 4 * 18;

/// Stability analysis against the tangent plane d: runs the trial phases of `starts` in order and
/// returns the first that shows a negative tangent plane distance (the reference is then unstable,
/// and the trial is an estimate of the incipient phase), or nothing when every trial ends trivial or
/// at a stationary point with tm >= 0. `phases` are the compositions of the phases of the
/// reference. A trial is abandoned as soon as it comes close to one of them, or to a point through
/// which an earlier trial went on to one of them or to a stationary point of its own: successive
/// substitution is a fixed map, so the rest of its way would be the same. Trials whose density solve
/// fails are skipped.
template <Residual R, class Starts>
std::optional<TrialPhase> find_instability(const EquationOfState<R>& eos, double t, double p,
                                           std::span<const double> d, std::span<const bool> present,
                                           std::span<const DVec> phases, const Starts& starts,
                                           const StabilityOptions& options = {}) {
    const std::size_t n = d.size();
    // made as they are found (76 points made up front would cost more than a quick analysis)
    InplaceVector<stability_detail::KnownPoint, max_known_points> known;
    for (const DVec& x : phases)
        if (!known.full()) known.push_back(stability_detail::known_point(x, present));
    constexpr double inf = std::numeric_limits<double>::infinity();
    TrialPhase trial;
    std::array<stability_detail::KnownPoint, 4> path;
    PhaseResidual<R> residual(eos);  // of every trial in turn
    for (std::size_t k = 0; k < starts.count(); ++k) {
        trial.phase.x = DVec(n, for_overwrite);  // every component written by `starts`
        DensityInitialization init = Liquid{};
        bool screened = false;
        std::size_t pure = n;
        if (!starts(k, trial.phase.x, init, screened, pure)) continue;
        // A nearly pure trial is screened from its pure component, in O(n), and starts from it.
        bool evaluated = false;
        if (pure < n) {
            const double tm = stability_detail::pure_start(eos, t, p, d, pure, init,
                                                           screened ? options.screen_tm : inf, trial.phase);
            if (screened && tm >= options.screen_tm) continue;
            evaluated = tm > -std::numeric_limits<double>::infinity();
        }
        for (stability_detail::KnownPoint& point : path) point.ln_x = DVec();
        const std::span<const stability_detail::KnownPoint> known_points = known.span();
        const TrialEnd end =
            evaluated ? continue_trial(eos, residual, t, p, d, present, known_points, options, screened, trial,
                                       std::span<stability_detail::KnownPoint>(path))
                      : run_trial(eos, residual, t, p, d, present, known_points, init, options, screened, trial,
                                  std::span<stability_detail::KnownPoint>(path));
        if (end == TrialEnd::Unstable) return trial;
        if (end == TrialEnd::Failed || end == TrialEnd::Screened) continue;
        if (end == TrialEnd::Stationary && !known.full())
            known.push_back(stability_detail::known_point(trial.phase.x, present));
        for (const stability_detail::KnownPoint& point : path)
            if (point.ln_x.size() == n && !known.full()) known.push_back(point);
    }
    return std::nullopt;
}

}  // namespace ozra
