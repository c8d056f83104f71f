#pragma once

#include <cmath>
#include <expected>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "state/density_initialization.hpp"
#include "state/density_solver.hpp"
#include "state/eos_error.hpp"
#include "state/state.hpp"

namespace ozra {

/// Settings of the stability search.
struct TpdOptions {
    double tolerance = 1e-10;  // on the Euclidean norm of the change of the trial composition
    int max_iterations = 200;  // zero or negative: no iteration, the guess is evaluated as it is
};

/// Result of the stability search: the incipient phase, its tangent plane distance dg (divided by RT,
/// per mole of the incipient phase; negative when the mother phase is unstable) and the label of the
/// density start asked for the trial phase.
template <Residual R>
struct MinTPD {
    std::shared_ptr<const State<R>> state;
    double dg;
    Phase phase;
};

/// vapor and liquid starts keep their label; every other start is "unkown".
inline Phase phase_label(const DensityInitialization& init) noexcept {
    if (std::holds_alternative<Vapor>(init)) return Phase::Vapor;
    if (std::holds_alternative<Liquid>(init)) return Phase::Liquid;
    return Phase::Unknown;
}

/// Stationary point of the tangent plane distance of a trial phase against the mother phase, by
/// successive substitution on the trial composition w (Michelsen, 1982):
///   d_i = ln z_i + ln phi_i(mother),  W_i = exp(d_i - ln phi_i(w)),  w <- W / sum W.
/// The first trial state is solved from `init`; each iteration then solves the trial state at the
/// composition before its update, starting from the previous trial density. The incipient phase is
/// the state at (T, rho of the last trial solve, updated w), and
///   dg = sum_i w_i (ln w_i + ln phi_i(incipient) - d_i).
/// Components absent from the mother phase (z_i = 0) are left out: their trial fraction is 0 (also in
/// the first trial state) and a zero fraction adds nothing to dg (w ln w -> 0). `guess` must have one
/// entry per component. `stop()`, asked before every iteration, ends the search with the error
/// "interrupted" when it returns true (the caller's signal check).
template <Residual R, class Stop = bool (*)()>
std::expected<MinTPD<R>, EosError> min_tpd(const State<R>& mother, const DensityInitialization& init,
                                           std::vector<double> guess, const TpdOptions& options = {},
                                           Stop stop = [] { return false; }) {
    const auto& eos = mother.eos();
    const double t = mother.temperature();
    const double p = mother.pressure();
    const auto z = mother.composition();
    const std::size_t n = z.size();

    DVec d = mother.lnphi();
    for (std::size_t i = 0; i < n; ++i) d[i] += std::log(z[i]);

    // The guess is used as given (not normalised), except that absent components are dropped and the
    // others scaled so that the guess keeps its total amount.
    std::vector<double> w = std::move(guess);
    double total = 0.0, kept = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        total += w[i];
        if (z[i] == 0.0) w[i] = 0.0;
        kept += w[i];
    }
    if (kept != total && kept != 0.0)
        for (double& wi : w) wi *= total / kept;

    auto first = new_tpx<R>(eos, w, init, t, p);
    if (!first) return std::unexpected(std::move(first.error()));
    double rho_prev = first->density();

    for (int k = 0; k < options.max_iterations; ++k) {
        if (stop()) return std::unexpected(EosError::solver_failure("interrupted"));
        auto trial = new_tpx<R>(eos, w, InitialDensity{rho_prev}, t, p);
        if (!trial) return std::unexpected(std::move(trial.error()));
        rho_prev = trial->density();
        const DVec lnphi = trial->lnphi();

        DVec big_w(n);
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            big_w[i] = z[i] == 0.0 ? 0.0 : std::exp(d[i] - lnphi[i]);
            sum += big_w[i];
        }
        double change = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double updated = big_w[i] / sum;
            change += (w[i] - updated) * (w[i] - updated);
            w[i] = updated;
        }
        if (options.tolerance > std::sqrt(change)) break;
        if (k == options.max_iterations - 1) return std::unexpected(EosError::solver_failure("TPD min"));
    }

    auto incipient = std::make_shared<const State<R>>(State<R>::new_trx(eos, std::move(w), t, rho_prev));
    const DVec lnphi = incipient->lnphi();
    const auto x = incipient->composition();
    double dg = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        if (x[i] != 0.0) dg += x[i] * (std::log(x[i]) + lnphi[i] - d[i]);
    return MinTPD<R>{std::move(incipient), dg, phase_label(init)};
}

}  // namespace ozra
