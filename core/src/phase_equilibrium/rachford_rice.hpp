#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>

#include "util/linear_solve.hpp"

namespace ozra {

/// Where the vapour fraction of a two-phase split lies.
enum class SplitSide { Inside, AllLiquid, AllVapor };

/// Solution of the Rachford-Rice equation: the vapour fraction beta, which may lie outside [0, 1] (a
/// negative flash, Whitson and Michelsen, 1989) but always inside the window where every phase
/// composition stays positive; `side` tells where it lies, and is AllLiquid (AllVapor) when every
/// K-value of a present component is at most (at least) 1, so that no split exists.
struct RachfordRice {
    double beta;
    SplitSide side;
};

/// Solves sum_i z_i (K_i - 1) / (1 + beta (K_i - 1)) = 0 for beta by Newton steps on the convex
/// function Q(beta) = -sum_i z_i ln|1 + beta (K_i - 1)|, whose derivative is minus that sum
/// (Michelsen and Mollerup, 2007): the sum decreases monotonically in beta, so its sign keeps a
/// bracket around the root, and a step that would leave the bracket bisects it instead. The
/// bracket starts as the window (1/(1 - K_max), 1/(1 - K_min)) where all compositions are positive,
/// which the iterates never leave. `beta0` is the first iterate when it lies in the window.
inline RachfordRice rachford_rice(std::span<const double> z, std::span<const double> k, double beta0 = 0.5) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    double lo = -inf, hi = inf;
    bool above = false, below = false;
    for (std::size_t i = 0; i < z.size(); ++i) {
        if (!(z[i] > 0.0)) continue;
        if (k[i] > 1.0) {
            above = true;
            lo = std::max(lo, 1.0 / (1.0 - k[i]));
        } else if (k[i] < 1.0) {
            below = true;
            hi = std::min(hi, 1.0 / (1.0 - k[i]));
        }
    }
    if (!above) return {0.0, SplitSide::AllLiquid};
    if (!below) return {1.0, SplitSide::AllVapor};
    const auto sum = [&](double beta, double& slope) {
        double f = 0.0;
        slope = 0.0;
        for (std::size_t i = 0; i < z.size(); ++i) {
            if (!(z[i] > 0.0)) continue;
            const double km1 = k[i] - 1.0;
            const double term = km1 / (1.0 + beta * km1);
            f += z[i] * term;
            slope -= z[i] * term * term;
        }
        return f;
    };
    double beta = (beta0 > lo && beta0 < hi) ? beta0 : 0.5 * (lo + hi);
    for (int it = 0; it < 200; ++it) {
        double slope = 0.0;
        const double f = sum(beta, slope);
        if (f == 0.0) break;
        if (f > 0.0) {
            lo = beta;
        } else {
            hi = beta;
        }
        const double next = beta - f / slope;
        const double tolerance = 1e-15 * std::max(1.0, std::fabs(beta));
        const bool inside = next > lo && next < hi;
        // A Newton step below the tolerance ends the search, also where rounding puts it on the
        // bracket's edge (at the root f is rounding, of either sign, and beta itself is an edge):
        // bisecting there would throw away the converged iterate for the middle of the bracket.
        if (std::fabs(next - beta) <= tolerance) {
            if (inside) beta = next;
            break;
        }
        beta = inside ? next : 0.5 * (lo + hi);
        if (!(hi - lo > 1e-15 * std::max(1.0, std::fabs(beta)))) break;
    }
    const SplitSide side = beta <= 0.0 ? SplitSide::AllLiquid : beta >= 1.0 ? SplitSide::AllVapor : SplitSide::Inside;
    return {beta, side};
}

/// Most phases an equilibrium may have here.
inline constexpr std::size_t max_phases = 4;

/// Phase amounts of a multiphase split for given fugacity coefficients, after Michelsen (1994):
/// minimises the convex function
///   Q(beta) = sum_k beta_k - sum_i z_i ln E_i,   E_i = sum_k beta_k / phi_ik,
/// over beta_k >= 0 by Newton steps on the free phases (an active set: a phase leaves when its
/// amount would turn negative and comes back when its gradient 1 - sum_i z_i / (phi_ik E_i) turns
/// negative). At the minimum the compositions x_ik = z_i / (phi_ik E_i) of the present phases sum
/// to one and have equal fugacities; a phase of zero amount has sum_i x_ik <= 1. `lnphi[k]` holds
/// ln phi of phase k; `beta` holds the start (non-negative, not all zero) and receives the result.
/// False when the iteration fails (non-finite values).
inline bool multiphase_rachford_rice(std::span<const double> z, std::span<const double* const> lnphi,
                                     std::span<double> beta) {
    const std::size_t m = beta.size();
    const std::size_t n = z.size();
    // theta_ik = phi_i,min / phi_ik <= 1 scales E_i (shifting Q by a constant) so that nothing overflows.
    const auto theta = [&](std::size_t i, std::size_t k) {
        double lowest = lnphi[0][i];
        for (std::size_t l = 1; l < m; ++l) lowest = std::min(lowest, lnphi[l][i]);
        return std::exp(lowest - lnphi[k][i]);
    };
    std::array<double, max_phases> g{}, step{};
    std::array<double, max_phases * max_phases> h{};
    std::array<bool, max_phases> free{};
    const auto gradient = [&](std::span<const double> b, bool with_hessian, double& q) {
        q = 0.0;
        for (std::size_t k = 0; k < m; ++k) {
            g[k] = 1.0;
            q += b[k];
        }
        if (with_hessian) h.fill(0.0);
        for (std::size_t i = 0; i < n; ++i) {
            if (!(z[i] > 0.0)) continue;
            std::array<double, max_phases> th{};
            double e = 0.0;
            for (std::size_t k = 0; k < m; ++k) {
                th[k] = theta(i, k);
                e += b[k] * th[k];
            }
            q -= z[i] * std::log(e);
            for (std::size_t k = 0; k < m; ++k) {
                g[k] -= z[i] * th[k] / e;
                if (with_hessian)
                    for (std::size_t l = 0; l < m; ++l) h[k * m + l] += z[i] * th[k] * th[l] / (e * e);
            }
        }
        return std::isfinite(q);
    };
    for (int it = 0; it < 100; ++it) {
        double q = 0.0;
        if (!gradient(beta, true, q)) return false;
        // Free phases: present ones, and absent ones that would grow.
        std::size_t nf = 0;
        std::array<std::size_t, max_phases> index{};
        double worst = 0.0;
        for (std::size_t k = 0; k < m; ++k) {
            free[k] = beta[k] > 0.0 || g[k] < 0.0;
            if (free[k]) {
                index[nf++] = k;
                worst = std::max(worst, std::fabs(g[k]));
            }
        }
        if (worst < 1e-14) return true;
        std::array<double, max_phases * max_phases> hf{};
        std::array<double, max_phases> rhs{};
        for (std::size_t a = 0; a < nf; ++a) {
            rhs[a] = -g[index[a]];
            for (std::size_t b = 0; b < nf; ++b) hf[a * nf + b] = h[index[a] * m + index[b]];
        }
        if (std::isnan(shifted_cholesky_solve(hf, nf, rhs))) return false;
        step.fill(0.0);
        for (std::size_t a = 0; a < nf; ++a) step[index[a]] = rhs[a];
        // Longest step that keeps every amount non-negative; a phase that reaches zero stays there.
        double length = 1.0;
        std::size_t blocking = m;
        for (std::size_t k = 0; k < m; ++k) {
            if (step[k] < 0.0 && beta[k] + length * step[k] < 0.0) {
                length = -beta[k] / step[k];
                blocking = k;
            }
        }
        // Near the minimum Q changes by less than its rounding (the square of the gradient): a step
        // within that rounding is taken, Newton's own convergence then decides.
        const double rounding = 1e-14 * (1.0 + std::fabs(q));
        std::array<double, max_phases> trial{};
        double q_trial = 0.0;
        for (int halving = 0; halving < 40; ++halving) {
            for (std::size_t k = 0; k < m; ++k) trial[k] = std::max(0.0, beta[k] + length * step[k]);
            if (blocking < m && length == -beta[blocking] / step[blocking]) trial[blocking] = 0.0;
            if (gradient(std::span<const double>(trial.data(), m), false, q_trial) && q_trial <= q + rounding) break;
            length *= 0.5;
            blocking = m;
        }
        double change = 0.0;
        for (std::size_t k = 0; k < m; ++k) {
            change = std::max(change, std::fabs(trial[k] - beta[k]));
            beta[k] = trial[k];
        }
        if (change < 1e-16) return true;
    }
    return true;
}

}  // namespace ozra
