#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>

#include "consts.hpp"
#include "phase_equilibrium/equilibrium.hpp"
#include "phase_equilibrium/equilibrium_totals.hpp"
#include "phase_equilibrium/fugacity.hpp"
#include "state/caloric.hpp"
#include "util/linear_solve.hpp"
#include "util/matrix.hpp"
#include "util/small_buffer.hpp"

namespace ozra::caloric_flash_detail {

/// A two-phase split at fixed P whose enthalpy or entropy has been reached, with the rate of that value
/// along the equilibrium at the last step (a scale for the confirmation).
struct JointAnswer {
    Equilibrium eq;
    double slope = 0.0;
};

/// Newton steps on the split and the temperature together (Michelsen, 1999): the unknowns are the amounts
/// of phase 0, n_i = beta_0 x_i0 (phase 1 holds z_i - n_i), and T; the equations are g_i = ln f_i0 - ln f_i1
/// = 0 and the value H (or S) = target. With A = dg/dn and g_T = dg/dT, the step at fixed T, u = -A^-1 g,
/// and the change of the split with T, w = -A^-1 g_T, give
///   dT = -(F - target + F_n . u) / (F_T + F_n . w),   dn = u + w dT,
/// where F_n = dF/dn (for H the difference of the partial molar enthalpies, -R T^2 (g_T)_i; for S that
/// over T less R g_i) and F_T = dF/dT at fixed amounts; the denominator is the heat capacity of the
/// equilibrium (over T for S). The step solves the bordered system [A g_T; F_n F_T] at once. One
/// evaluation of both phases' ln phi derivatives and caloric properties per step, where a search at
/// converged splits needs several. Steps that would empty a phase are shortened, and T moves by at most
/// 20 %; nothing where either happens twice running, a density solve fails or the steps do not converge
/// to `tolerance` in T within `max_steps`: the caller then searches.
template <Residual R>
std::optional<JointAnswer> isobaric_two_phase_newton(const EquationOfState<R>& eos, Quantity quantity, double p,
                                                     double target, std::span<const double> z,
                                                     std::span<const bool> present, const Equilibrium& start,
                                                     double tolerance, int max_steps) {
    if (start.count != 2) return std::nullopt;
    const auto& model = eos.residual();
    const std::size_t n = z.size();
    SmallVector<std::size_t, inline_components> index(n, 0);
    std::size_t m = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (present[i]) index[m++] = i;
    if (m < 2) return std::nullopt;
    Equilibrium eq = start;
    DVec amounts(n, 0.0);  // n_i of phase 0 per mole of feed
    for (std::size_t ai = 0; ai < m; ++ai) amounts[index[ai]] = eq.fractions[0] * eq.phases[0].x[index[ai]];
    LnPhiDerivatives d[2];
    // the Newton system, bordered: rows g_i and F - target, columns n_i and T
    const std::size_t size = m + 1;
    Matrix jacobian(size, 0.0);
    DVec step(size), g_t(m);
    int cut = 0, far = 0;  // steps in a row shortened to keep both phases, and cut to 20 % of T
    for (int iteration = 0; iteration < max_steps; ++iteration) {
        const double t = eq.t, rt = gas_constant * t;
        double value = 0.0, f_t = 0.0, mismatch = 0.0;
        for (std::size_t k = 0; k < 2; ++k) {
            const PhaseState& phase = eq.phases[k];
            const Caloric c(residual_caloric(model, t, phase.rho, phase.x.span()),
                            ideal_gas::mixture(model.properties().ideal_gas, t, phase.rho, phase.x.span()));
            const double beta = eq.fractions[k];
            value += beta * (quantity == Quantity::Enthalpy ? c.enthalpy(false) : c.entropy(false));
            const double cp = c.isobaric_heat_capacity(false);
            f_t += beta * (quantity == Quantity::Enthalpy ? cp : cp / t);
            lnphi_derivatives(eos, t, phase.rho, phase.x.span(), true, d[k]);
        }
        for (std::size_t ai = 0; ai < m; ++ai) {
            const std::size_t i = index[ai];
            const double g = std::log(eq.phases[0].x[i] / eq.phases[1].x[i]) + eq.phases[0].lnphi[i] -
                             eq.phases[1].lnphi[i];
            g_t[ai] = d[0].dt[i] - d[1].dt[i];
            const double dh = -rt * t * g_t[ai];
            for (std::size_t bj = 0; bj < m; ++bj) {
                const std::size_t j = index[bj];
                double sum = 0.0;
                for (std::size_t k = 0; k < 2; ++k)
                    sum += ((ai == bj ? 1.0 / eq.phases[k].x[i] : 0.0) - 1.0 + d[k].dn(i, j)) / eq.fractions[k];
                jacobian(ai, bj) = sum;
            }
            jacobian(ai, m) = g_t[ai];
            jacobian(m, ai) = quantity == Quantity::Enthalpy ? dh : dh / t - gas_constant * g;
            step[ai] = -g;
            mismatch = std::max(mismatch, std::fabs(g));
        }
        jacobian(m, m) = f_t;
        step[m] = -(value - target);
        const Matrix a = jacobian;
        if (!lu_solve(std::span<double>(jacobian.row(0), size * size), size, std::span<double>(step.data(), size)))
            return std::nullopt;
        const double dt = step[m];
        // the largest part of the step that keeps every amount inside (0, z_i), with a margin, and T within 20 %
        double length = 1.0;
        for (std::size_t ai = 0; ai < m; ++ai) {
            const std::size_t i = index[ai];
            const double dn = step[ai], next = amounts[i] + dn;
            if (next <= 0.0) length = std::min(length, 0.9 * amounts[i] / -dn);
            if (next >= z[i]) length = std::min(length, 0.9 * (z[i] - amounts[i]) / dn);
        }
        // a phase about to vanish twice running, or T moving by the largest step twice running: the answer
        // lies outside the two-phase region or far from here, where the search brackets it
        cut = length < 1.0 ? cut + 1 : 0;
        if (!(length > 1e-3) || cut == 2) return std::nullopt;
        const bool limited = std::fabs(length * dt) > 0.2 * t;
        far = limited ? far + 1 : 0;
        if (far == 2) return std::nullopt;
        if (limited) length = 0.2 * t / std::fabs(dt);
        double total = 0.0;
        for (std::size_t ai = 0; ai < m; ++ai) {
            const std::size_t i = index[ai];
            amounts[i] += length * step[ai];
            total += amounts[i];
        }
        if (!(total > 0.0 && total < 1.0)) return std::nullopt;
        eq.t = t + length * dt;
        eq.fractions = {total, 1.0 - total, 0.0, 0.0};
        for (std::size_t ai = 0; ai < m; ++ai) {
            const std::size_t i = index[ai];
            eq.phases[0].x[i] = amounts[i] / total;
            eq.phases[1].x[i] = (z[i] - amounts[i]) / (1.0 - total);
        }
        for (std::size_t k = 0; k < 2; ++k)
            if (!reevaluate(eos, eq.t, p, eq.phases[k])) return std::nullopt;
        // a full step this small, from fugacities equal to 1e-5, has squared the errors of the last: T is
        // known to far below the tolerance (the fugacities' mismatch moves T with it, by about 0.6 K per
        // unit near a dew point). The rate of the value along the equilibrium, F_T + F_n . dn/dT with
        // A dn/dT = -g_T, scales the confirmation.
        if (length == 1.0 && std::fabs(dt) <= tolerance * t && mismatch <= 1e-5) {
            Matrix lu(m, 0.0);
            for (std::size_t ai = 0; ai < m; ++ai)
                for (std::size_t bj = 0; bj < m; ++bj) lu(ai, bj) = a(ai, bj);
            DVec w(m);
            for (std::size_t ai = 0; ai < m; ++ai) w[ai] = -g_t[ai];
            if (!lu_solve(std::span<double>(lu.row(0), m * m), m, std::span<double>(w.data(), m))) return std::nullopt;
            double along = a(m, m);
            for (std::size_t ai = 0; ai < m; ++ai) along += a(m, ai) * w[ai];
            if (!(along > 0.0)) return std::nullopt;
            return JointAnswer{std::move(eq), along};
        }
    }
    return std::nullopt;
}

}  // namespace ozra::caloric_flash_detail
