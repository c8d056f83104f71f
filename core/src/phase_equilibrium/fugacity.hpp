#pragma once

#include <cmath>
#include <expected>
#include <span>

#include "consts.hpp"
#include "state/density_initialization.hpp"
#include "state/density_solver.hpp"
#include "state/eos.hpp"
#include "residual/composition_hessian.hpp"
#include "state/eos_error.hpp"
#include "util/matrix.hpp"
#include "util/small_buffer.hpp"

namespace ozra {

/// One phase at the (T, P) of an equilibrium: its composition (mole fractions), its density
/// [mol/m3] at (T, P, x) and ln phi there. Per-component values inline up to 16 components.
///
/// ln phi is taken against the given pressure P, ln phi_i = d(nF)/dn_i + ln(rho R T / P), so that
/// ln x_i + ln phi_i is the chemical potential mu_i / RT at (T, rho, x) up to a constant common to
/// all phases. The usual ln phi_i = d(nF)/dn_i - ln Z, which takes the model pressure at rho, is the
/// same at the root but also carries the root's own rounding: for a stiff liquid at low pressure one
/// unit in the last place of rho moves its pressure by eps K / P (K the bulk modulus), some 1e-9 at
/// 1 bar, which fugacities equal to 1e-10 could not get past.
struct PhaseState {
    DVec x;
    double rho = 0.0;
    DVec lnphi;
};

/// One more Newton step on p(rho) = P after the density solver, which stops once its relative step is
/// below 1e-8 and may leave the last iterate some 1e-12 off: a stiff liquid multiplies that by its
/// bulk modulus over P in its pressure and by up to hundreds in the ln phi of a trace component
/// (n-hexane in water), more than fugacities equal to 1e-10 allow. The slope comes from a forward
/// difference; a density already at P to rounding is kept. `tx` is the residual at the phase's
/// (T, x).
template <TxResidual E>
double polish_density(const E& tx, double t, double p, double rho) {
    const double p0 = pressure_at(tx, t, rho);
    if (!(std::fabs(p0 - p) > 1e-14 * p)) return rho;
    constexpr double h = 1e-6;
    const double slope = (pressure_at(tx, t, rho * (1.0 + h)) - p0) / (rho * h);
    const double polished = rho - (p0 - p) / slope;
    // Only a small correction on the stable branch (dp/drho > 0) is taken.
    return slope > 0.0 && std::fabs(polished - rho) < 1e-6 * rho ? polished : rho;
}

/// Solves the density of `phase` at (T, P, phase.x) from `init` and evaluates ln phi there (against
/// P), all from one residual at fixed (T, x). Allocates nothing (up to 16 components) unless the
/// density solver fails.
template <Residual R>
std::expected<void, EosError> evaluate(const EquationOfState<R>& eos, double t, double p,
                                       const DensityInitialization& init, PhaseState& phase) {
    const auto tx = eos.at(t, phase.x.span());
    // A density taken from another composition may lie beyond this one's maximum density: start such
    // a search from the liquid start instead.
    const auto* start = std::get_if<InitialDensity>(&init);
    const bool beyond = start && !(start->density < 0.99 * tx.max_density());
    const auto rho = density_at(tx, beyond ? DensityInitialization{Liquid{}} : init, t, p);
    if (!rho) return std::unexpected(rho.error());
    phase.rho = polish_density(tx, t, p, *rho);
    phase.lnphi = tx.df_dn(phase.rho);
    const double ln_ideal = std::log(phase.rho * gas_constant * t / p);
    for (double& v : phase.lnphi) v += ln_ideal;
    return {};
}

/// The same phase again after its composition changed a little: the density search starts from
/// the last density.
template <Residual R>
std::expected<void, EosError> reevaluate(const EquationOfState<R>& eos, double t, double p, PhaseState& phase) {
    return evaluate(eos, t, p, InitialDensity{phase.rho}, phase);
}

/// G/(RT) of one mole of the phase, relative to the pure ideal gases at (T, P):
/// sum_i x_i (ln x_i + ln phi_i), absent components adding nothing.
inline double reduced_gibbs_energy(const PhaseState& phase) {
    double g = 0.0;
    for (std::size_t i = 0; i < phase.x.size(); ++i)
        if (phase.x[i] > 0.0) g += phase.x[i] * (std::log(phase.x[i]) + phase.lnphi[i]);
    return g;
}

/// Derivatives of ln phi of one mole of a phase at (T, rho, x), for the Newton steps:
///   dn(i, j) = N d ln phi_i / d n_j at constant T and P (symmetric; dimensionless),
///   dp[i]    = d ln phi_i / d P at constant T and n [1/Pa],
///   dt[i]    = d ln phi_i / d T at constant P and n [1/K] (only when asked for).
struct LnPhiDerivatives {
    Matrix dn;
    DVec dp;
    DVec dt;
};

/// Finite differences for the second derivatives: forward ones cost half as many evaluations and are
/// accurate to about 1e-7, enough for the Newton steps of a phase split, which converge to the
/// exact fugacities whatever the Jacobian's last digits; central ones (about 1e-10) for the steep
/// saturation conditions.
enum class Differences { Forward, Central };

/// The derivatives above from those at constant (T, V, n) (Michelsen and Mollerup, 2007):
///   N d ln phi_i/d n_j |T,P = N A_ij + 1 + N P_i P_j / (RT dP/dV),
///   d ln phi_i/d P |T,n     = -P_i / (RT dP/dV) - 1/P,
///   d ln phi_i/d T |P,n     = A_iT + 1/T + P_i P_T / (RT dP/dV),
/// where A_i = d(nF)/dn_i (`df_dn`), A_ij and A_iT its derivatives at constant V, P_i = dP/dn_i and
/// P_T = dP/dT at constant V. A_ij, P_i and dP/dV come in closed form where the model gives them
/// (`CompositionHessian`); otherwise they and the temperature derivatives come from differences of
/// `df_dn` and the pressure (central ones one-sided for components below 2h), with no density solve:
/// n_j + h at constant V is the composition (x + h e_j)/(1 + h) at the density rho (1 + h).
template <Residual R>
void lnphi_derivatives(const EquationOfState<R>& eos, double t, double rho, std::span<const double> x,
                       bool with_temperature, Differences differences, LnPhiDerivatives& out) {
    const bool central = differences == Differences::Central;
    const double h = central ? 1e-5 : 1e-7;
    const std::size_t n = x.size();
    const double rt = gas_constant * t;
    const auto tx = eos.at(t, x);
    const double p0 = pressure_at(tx, t, rho);

    DVec p_n;  // dP/dn_j at constant T, V
    double dp_dv = 0.0;
    CompositionHessian hessian;
    if (closed_form_hessian(tx, rho, hessian)) {
        out.dn = hessian.f_nn;
        p_n = hessian.dp_dn;
        dp_dv = hessian.dp_dv;
    } else {
        // dP/dV = -rho^2 dP/drho at constant n, one mole.
        const double dp_drho =
            (pressure_at(tx, t, rho * (1.0 + h)) - pressure_at(tx, t, rho * (1.0 - h))) / (2.0 * h * rho);
        dp_dv = -rho * rho * dp_drho;
        const DVec fn0 = tx.df_dn(rho);
        out.dn = Matrix(n);
        p_n = DVec(n);
        DVec moved(n);
        for (std::size_t j = 0; j < n; ++j) {
            const auto at = [&](double step, double& pressure) {
                for (std::size_t i = 0; i < n; ++i) moved[i] = x[i] / (1.0 + step);
                moved[j] = (x[j] + step) / (1.0 + step);
                const double rho_moved = rho * (1.0 + step);
                const auto moved_tx = eos.at(t, moved.span());
                pressure = pressure_at(moved_tx, t, rho_moved);
                return moved_tx.df_dn(rho_moved);
            };
            double p_plus = 0.0, p_minus = 0.0;
            const DVec fn_plus = at(h, p_plus);
            if (central && x[j] >= 2.0 * h) {
                const DVec fn_minus = at(-h, p_minus);
                for (std::size_t i = 0; i < n; ++i) out.dn(i, j) = (fn_plus[i] - fn_minus[i]) / (2.0 * h);
                p_n[j] = (p_plus - p_minus) / (2.0 * h);
            } else {
                for (std::size_t i = 0; i < n; ++i) out.dn(i, j) = (fn_plus[i] - fn0[i]) / h;
                p_n[j] = (p_plus - p0) / h;
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                const double mean = 0.5 * (out.dn(i, j) + out.dn(j, i));
                out.dn(i, j) = mean;
                out.dn(j, i) = mean;
            }
        }
    }
    out.dp = DVec(n);
    const double inv_rt_dp_dv = 1.0 / (rt * dp_dv);
    for (std::size_t i = 0; i < n; ++i) {
        const double pi = p_n[i] * inv_rt_dp_dv;
        for (std::size_t j = 0; j < n; ++j) out.dn(i, j) += 1.0 + pi * p_n[j];
        out.dp[i] = -pi - 1.0 / p0;
    }
    if (!with_temperature) return;
    const double ht = h * t;
    const auto hot = eos.at(t + ht, x), cold = eos.at(t - ht, x);
    const DVec fn_hot = hot.df_dn(rho);
    const DVec fn_cold = cold.df_dn(rho);
    const double dp_dt = (pressure_at(hot, t + ht, rho) - pressure_at(cold, t - ht, rho)) / (2.0 * ht);
    out.dt = DVec(n);
    for (std::size_t i = 0; i < n; ++i)
        out.dt[i] = (fn_hot[i] - fn_cold[i]) / (2.0 * ht) + 1.0 / t + p_n[i] * dp_dt / (rt * dp_dv);
}

}  // namespace ozra
