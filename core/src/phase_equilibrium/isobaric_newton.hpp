#pragma once

#include <algorithm>
#include <array>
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

/// A split at fixed P whose enthalpy or entropy has been reached, with the rate of that value along the
/// equilibrium at the last step (a scale for the confirmation).
struct JointAnswer {
    Equilibrium eq;
    double slope = 0.0;
};

/// Newton steps on the split and the temperature together (Michelsen, 1999), for two phases or more: the
/// unknowns are the amounts n_ik = beta_k x_ik of every phase k but the last (which holds the rest of the
/// feed) and T; the equations are g_ik = ln f_ik - ln f_iK = 0 and the value H (or S) = target. The
/// Jacobian is bordered: A = dg/dn (`amount_jacobian`), g_T = dg/dT, F_n = dF/dn (for H the differences
/// of the partial molar enthalpies, -R T^2 (g_T)_ik; for S those over T less R g_ik) and F_T = dF/dT at
/// fixed amounts. Its Schur complement on T, F_T - F_n A^-1 g_T, is the heat capacity of the equilibrium
/// (over T for S). One evaluation of every phase's ln phi derivatives and caloric properties per step,
/// where a search at converged splits needs several. Steps that would empty a phase are shortened, and T
/// moves by at most 20 %; nothing where either happens twice running, a density solve fails or the steps
/// do not converge to `tolerance` in T within `max_steps`: the caller then searches.
template <Residual R>
std::optional<JointAnswer> isobaric_newton(const EquationOfState<R>& eos, Quantity quantity, double p, double target,
                                           std::span<const double> z, std::span<const bool> present,
                                           const Equilibrium& start, double tolerance, int max_steps) {
    const std::size_t phases = start.count;
    if (phases < 2) return std::nullopt;
    const auto& model = eos.residual();
    const std::size_t n = z.size();
    SmallVector<std::size_t, inline_components> index(n, 0);
    std::size_t m = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (present[i]) index[m++] = i;
    if (m < 2) return std::nullopt;
    Equilibrium eq = start;
    const std::size_t last = phases - 1, unknowns = last * m;
    // n_ik of the phases k < K - 1 per mole of feed, at k m + ai
    SmallVector<double, max_dense_rows> amounts(unknowns, 0.0);
    for (std::size_t k = 0; k < last; ++k)
        for (std::size_t ai = 0; ai < m; ++ai) amounts[k * m + ai] = eq.fractions[k] * eq.phases[k].x[index[ai]];
    std::array<LnPhiDerivatives, max_phases> d;
    // the Newton system, bordered: rows g_ik and F - target, columns n_ik and T
    const std::size_t size = unknowns + 1;
    // inline for two phases of up to `inline_components` components (more phases are rarer and larger)
    constexpr std::size_t two_phase_system = (inline_components + 1) * (inline_components + 1);
    SmallVector<double, two_phase_system> jacobian(size * size), bordered(size * size);
    SmallVector<double, max_dense_rows + 1> step(size);
    SmallVector<double, max_dense_rows> g_t(unknowns), rest(m);
    int cut = 0, far = 0;  // steps in a row shortened to keep every phase, and cut to 20 % of T
    for (int iteration = 0; iteration < max_steps; ++iteration) {
        const double t = eq.t, rt = gas_constant * t;
        double value = 0.0, f_t = 0.0, mismatch = 0.0;
        for (std::size_t k = 0; k < phases; ++k) {
            // One residual at the phase's (T, x) for its density (after a step, from its last one), its
            // caloric properties and its ln phi derivatives: a CPA phase solves its site fractions once.
            PhaseState& phase = eq.phases[k];
            const auto tx = eos.at(t, phase.x.span());
            if (iteration > 0 && !evaluate_with(tx, t, p, InitialDensity{phase.rho}, phase)) return std::nullopt;
            const Caloric c(residual_caloric(model, tx, t, phase.rho, phase.x.span()),
                            ideal_gas::mixture(model.properties().ideal_gas, t, phase.rho, phase.x.span()));
            const double beta = eq.fractions[k];
            value += beta * (quantity == Quantity::Enthalpy ? c.enthalpy(false) : c.entropy(false));
            const double cp = c.isobaric_heat_capacity(false);
            f_t += beta * (quantity == Quantity::Enthalpy ? cp : cp / t);
            lnphi_derivatives_with(eos, tx, t, phase.rho, phase.x.span(), true, d[k]);
        }
        amount_jacobian(eq, std::span<const std::size_t>(index.data(), m),
                        std::span<const LnPhiDerivatives>(d.data(), phases), jacobian.data(), size);
        for (std::size_t k = 0; k < last; ++k)
            for (std::size_t ai = 0; ai < m; ++ai) {
                const std::size_t i = index[ai], row = k * m + ai;
                const double g = std::log(eq.phases[k].x[i] / eq.phases[last].x[i]) + eq.phases[k].lnphi[i] -
                                 eq.phases[last].lnphi[i];
                g_t[row] = d[k].dt[i] - d[last].dt[i];
                const double dh = -rt * t * g_t[row];
                jacobian[row * size + unknowns] = g_t[row];
                jacobian[unknowns * size + row] = quantity == Quantity::Enthalpy ? dh : dh / t - gas_constant * g;
                step[row] = -g;
                mismatch = std::max(mismatch, std::fabs(g));
            }
        jacobian[unknowns * size + unknowns] = f_t;
        step[unknowns] = -(value - target);
        std::copy_n(jacobian.data(), size * size, bordered.data());
        if (!lu_solve(std::span<double>(bordered.data(), size * size), size, std::span<double>(step.data(), size)))
            return std::nullopt;
        const double dt = step[unknowns];
        // the largest part of the step that keeps every amount of every phase positive, with a margin, and T
        // within 20 %
        double length = 1.0;
        for (std::size_t ai = 0; ai < m; ++ai) {
            double held = 0.0, change = 0.0;  // by the phases k < K - 1; the last phase holds z_i less that
            for (std::size_t k = 0; k < last; ++k) {
                const double now = amounts[k * m + ai], dn = step[k * m + ai];
                if (now + dn <= 0.0) length = std::min(length, 0.9 * now / -dn);
                held += now;
                change += dn;
            }
            const double left = z[index[ai]] - held;
            if (left - change <= 0.0) length = std::min(length, 0.9 * left / change);
        }
        // a phase about to vanish twice running, or T moving by the largest step twice running: the answer
        // lies outside this phase region or far from here, where the search brackets it
        cut = length < 1.0 ? cut + 1 : 0;
        if (!(length > 1e-3) || cut == 2) return std::nullopt;
        const bool limited = std::fabs(length * dt) > 0.2 * t;
        far = limited ? far + 1 : 0;
        if (far == 2) return std::nullopt;
        if (limited) length = 0.2 * t / std::fabs(dt);
        for (std::size_t r = 0; r < unknowns; ++r) amounts[r] += length * step[r];
        eq.t = t + length * dt;
        double taken = 0.0;
        for (std::size_t k = 0; k < last; ++k) {
            double total = 0.0;
            for (std::size_t ai = 0; ai < m; ++ai) total += amounts[k * m + ai];
            if (!(total > 0.0)) return std::nullopt;
            eq.fractions[k] = total;
            taken += total;
            for (std::size_t ai = 0; ai < m; ++ai) eq.phases[k].x[index[ai]] = amounts[k * m + ai] / total;
        }
        if (!(taken < 1.0)) return std::nullopt;
        eq.fractions[last] = 1.0 - taken;
        for (std::size_t ai = 0; ai < m; ++ai) {
            double held = 0.0;
            for (std::size_t k = 0; k < last; ++k) held += amounts[k * m + ai];
            rest[ai] = z[index[ai]] - held;
        }
        for (std::size_t ai = 0; ai < m; ++ai) eq.phases[last].x[index[ai]] = rest[ai] / (1.0 - taken);
        // a full step this small, from fugacities equal to 1e-5, has squared the errors of the last: T is
        // known to far below the tolerance (the fugacities' mismatch moves T with it, by about 0.6 K per
        // unit near a dew point). The rate of the value along the equilibrium, F_T + F_n . dn/dT with
        // A dn/dT = -g_T, scales the confirmation. The phases keep the densities of the last step: the
        // full flash that confirms the answer solves them afresh from there.
        const bool converged = length == 1.0 && std::fabs(dt) <= tolerance * t && mismatch <= 1e-5;
        if (!converged) continue;  // the phases are evaluated at the new (T, x) as the next step begins
        SmallVector<double, two_phase_system> lu(unknowns * unknowns);
        for (std::size_t r = 0; r < unknowns; ++r)
            for (std::size_t c = 0; c < unknowns; ++c) lu[r * unknowns + c] = jacobian[r * size + c];
        SmallVector<double, max_dense_rows> w(unknowns);
        for (std::size_t r = 0; r < unknowns; ++r) w[r] = -g_t[r];
        if (!lu_solve(std::span<double>(lu.data(), unknowns * unknowns), unknowns,
                      std::span<double>(w.data(), unknowns)))
            return std::nullopt;
        double along = jacobian[unknowns * size + unknowns];
        for (std::size_t r = 0; r < unknowns; ++r) along += jacobian[unknowns * size + r] * w[r];
        if (!(along > 0.0)) return std::nullopt;
        return JointAnswer{std::move(eq), along};
    }
    return std::nullopt;
}

}  // namespace ozra::caloric_flash_detail
