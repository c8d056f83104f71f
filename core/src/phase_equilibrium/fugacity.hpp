#pragma once

#include <cmath>
#include <expected>
#include <limits>
#include <optional>
#include <utility>
#include <span>

#include "consts.hpp"
#include "state/density_initialization.hpp"
#include "state/density_solver.hpp"
#include "state/eos.hpp"
#include "residual/composition_hessian.hpp"
#include "residual/density_derivatives.hpp"
#include "residual/derivatives.hpp"
#include "residual/density_roots.hpp"
#include "residual/fugacity_coefficients.hpp"
#include "state/eos_error.hpp"
#include "util/matrix.hpp"
#include "util/small_buffer.hpp"

namespace ozra {

/// One phase at the (T, P) of an equilibrium: its composition (mole fractions), its density
/// [mol/m3] at (T, P, x) and ln phi there. Per-component values inline up to 64 components.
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
/// (n-hexane in water), more than fugacities equal to 1e-10 allow. The slope is exact
/// (`dp_drho`); a density already at P to rounding is kept, as is every density of a model whose
/// residual gives no slope. `tx` is the residual at the phase's (T, x).
template <TxResidual E>
double polish_density(const E& tx, double t, double p, double rho) {
    if constexpr (DensityDifferentiable<E>) {
        const auto [p0, slope] = pressure_and_slope(tx, t, rho);
        if (!(std::fabs(p0 - p) > 1e-14 * p)) return rho;
        const double polished = rho - (p0 - p) / slope;
        // Only a small correction on the stable branch (dp/drho > 0) is taken.
        return slope > 0.0 && std::fabs(polished - rho) < 1e-6 * rho ? polished : rho;
    } else {
        return rho;
    }
}

/// Solves the density of `phase` at (T, P, phase.x) from `init` and evaluates ln phi there (against
/// P), all from `tx`, the residual at (T, phase.x). From the phase's last density (`InitialDensity`: its
/// composition moved a little) Newton steps with the exact slope (`newton_root`) settle the root on its
/// own branch, to the last digits of its pressure; a vapour or liquid start takes the root of its kind
/// where the model gives the roots in closed form (a cubic). The density search only where these fail.
/// Allocates nothing (up to 64 components) unless the density solver fails.
template <TxResidual E>
std::expected<void, EosError> evaluate_with(const E& tx, double t, double p, const DensityInitialization& init,
                                            PhaseState& phase) {
    // A density taken from another composition may lie beyond this one's maximum density: start such
    // a search from the liquid start instead.
    const auto* start = std::get_if<InitialDensity>(&init);
    const bool beyond = start && !(start->density < 0.99 * tx.max_density());
    double rho = std::numeric_limits<double>::quiet_NaN();
    if (start && !beyond) {
        rho = newton_root(tx, t, p, start->density);
        // A start across the unstable branch from the root (a composition that moved far): where
        // the pressure has one root, any search from the start ends there.
        if (!std::isfinite(rho))
            if (const auto roots = closed_form_roots(tx, p); roots && roots->count == 1)
                rho = newton_root(tx, t, p, roots->rho[0]);
    } else if (!std::holds_alternative<Stable>(init)) {
        if (const auto roots = closed_form_roots(tx, p); roots && roots->count > 0) {
            const bool vapour = !beyond && std::holds_alternative<Vapor>(init);
            rho = newton_root(tx, t, p, vapour ? roots->rho[0] : roots->rho[roots->count - 1]);
        }
    }
    if (std::isfinite(rho)) {
        phase.rho = rho;
    } else {
        const auto searched = density_at(tx, beyond ? DensityInitialization{Liquid{}} : init, t, p);
        if (!searched) return std::unexpected(searched.error());
        phase.rho = polish_density(tx, t, p, *searched);
    }
    phase.lnphi = lnphi_against(tx, t, phase.rho, p);
    return {};
}

/// `evaluate_with` the residual at (T, phase.x), made here.
template <Residual R>
std::expected<void, EosError> evaluate(const EquationOfState<R>& eos, double t, double p,
                                       const DensityInitialization& init, PhaseState& phase) {
    return evaluate_with(eos.at(t, phase.x.span()), t, p, init, phase);
}

/// A residual at fixed (T, x) that takes another composition at the same T in place, keeping what
/// depends on T alone.
template <class E>
concept Recomposable = requires(E& e, std::span<const double> x) { e.set_composition(x); };

/// The residual of a phase whose composition moves (the iterations of a split, of a trial phase, of a
/// saturation point): made once, then moved to each new composition while T stays, so that what
/// depends on T alone (alpha, the association strengths' temperature factors) is formed once; made
/// afresh at another T.
template <Residual R>
class PhaseResidual {
public:
    using Tx = decltype(std::declval<const EquationOfState<R>&>().at(0.0, std::span<const double>()));

    explicit PhaseResidual(const EquationOfState<R>& eos) : eos_(&eos) {}

    /// The residual at (t, x) (x must outlive its use).
    const Tx& at(double t, std::span<const double> x) {
        if constexpr (Recomposable<Tx>) {
            if (tx_ && t == t_) {
                tx_->set_composition(x);
                return *tx_;
            }
        }
        tx_.emplace(eos_->at(t, x));
        t_ = t;
        return *tx_;
    }

private:
    const EquationOfState<R>* eos_;
    double t_ = 0.0;
    std::optional<Tx> tx_;
};

/// `evaluate_with` the residual of `residual` at (T, phase.x).
template <Residual R>
std::expected<void, EosError> evaluate(PhaseResidual<R>& residual, double t, double p,
                                       const DensityInitialization& init, PhaseState& phase) {
    return evaluate_with(residual.at(t, phase.x.span()), t, p, init, phase);
}

/// The same phase again after its composition changed a little: its density follows from the last one.
template <Residual R>
std::expected<void, EosError> reevaluate(const EquationOfState<R>& eos, double t, double p, PhaseState& phase) {
    return evaluate(eos, t, p, InitialDensity{phase.rho}, phase);
}

/// The same through the phase's residual.
template <Residual R>
std::expected<void, EosError> reevaluate(PhaseResidual<R>& residual, double t, double p, PhaseState& phase) {
    return evaluate(residual, t, p, InitialDensity{phase.rho}, phase);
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
    // written out, so that a value-initialised one (a vector of them) does not zero the inline storage
    LnPhiDerivatives() noexcept {}
    Matrix dn;
    DVec dp;
    DVec dt;
};

/// The derivatives above from those at constant (T, V, n) (Michelsen and Mollerup, 2007):
///   N d ln phi_i/d n_j |T,P = N A_ij + 1 + N P_i P_j / (RT dP/dV),
///   d ln phi_i/d P |T,n     = -P_i / (RT dP/dV) - 1/P,
///   d ln phi_i/d T |P,n     = A_iT + 1/T + P_i P_T / (RT dP/dV),
/// where A_ij and A_iT are the derivatives of A_i = d(nF)/dn_i (`df_dn`) at constant V, P_i = dP/dn_i and
/// P_T = dP/dT at constant V. A_ij, P_i and dP/dV come in closed form where the model gives them
/// (`CompositionHessian`), as do A_iT and d^2F/dT dV (`HasTemperatureDerivatives`); the rest comes from the
/// derivative engine: exact, with no step size.
/// `tx` is the residual at (T, x); `lnphi_derivatives` makes it.
template <Residual R, TxResidual E>
void lnphi_derivatives_with(const EquationOfState<R>& eos, const E& tx, double t, double rho,
                            std::span<const double> x, bool with_temperature, LnPhiDerivatives& out) {
    const std::size_t n = x.size();
    const double rt = gas_constant * t;
    const double p0 = pressure_at(tx, t, rho);
    const double v = 1.0 / rho;

    CompositionHessian hessian;
    const bool closed = closed_form_hessian(tx, rho, hessian);
    ResidualDerivatives d;
    const bool closed_t = with_temperature && closed_form_temperature(tx, rho, d.f_tn, d.f_tv);
    unsigned asked = closed ? 0u : wanted::f_nn | wanted::f_vn | wanted::f_vv;
    if (with_temperature && !closed_t) asked |= wanted::f_tn | wanted::f_tv;
    if constexpr (Differentiable<R>) {
        if (asked) d = residual_derivatives(eos.residual(), t, v, x, asked);
    } else if (asked) {
        // Neither closed forms nor a residual the engine can differentiate: no derivatives, which the
        // Newton steps that asked for them report as a failure to converge.
        d.f_nn = Matrix(n, ResidualDerivatives::unset);
        d.f_vn = DVec(n, ResidualDerivatives::unset);
        d.f_tn = DVec(n, ResidualDerivatives::unset);
    }
    if (!closed) {
        // One mole: P = RT (1/V - F_V), so dP/dn_i = RT (1/V - F_Vi) and dP/dV = -RT (1/V^2 + F_VV).
        hessian.f_nn = d.f_nn;
        hessian.dp_dn = DVec(n, for_overwrite);
        for (std::size_t i = 0; i < n; ++i) hessian.dp_dn[i] = rt * (rho - d.f_vn[i]);
        hessian.dp_dv = -rt * (rho * rho + d.f_vv);
    }
    out.dn = hessian.f_nn;
    const DVec& p_n = hessian.dp_dn;
    const double dp_dv = hessian.dp_dv;
    out.dp = DVec(n);
    const double inv_rt_dp_dv = 1.0 / (rt * dp_dv);
    for (std::size_t i = 0; i < n; ++i) {
        const double pi = p_n[i] * inv_rt_dp_dv;
        for (std::size_t j = 0; j < n; ++j) out.dn(i, j) += 1.0 + pi * p_n[j];
        out.dp[i] = -pi - 1.0 / p0;
    }
    if (!with_temperature) return;
    // P_T = R (1/V - F_V) - RT F_TV, with F_V = df_dv for one mole
    const double dp_dt = gas_constant * (rho - tx.df_dv(rho)) - rt * d.f_tv;
    out.dt = DVec(n);
    for (std::size_t i = 0; i < n; ++i) out.dt[i] = d.f_tn[i] + 1.0 / t + p_n[i] * dp_dt * inv_rt_dp_dv;
}

template <Residual R>
void lnphi_derivatives(const EquationOfState<R>& eos, double t, double rho, std::span<const double> x,
                       bool with_temperature, LnPhiDerivatives& out) {
    lnphi_derivatives_with(eos, eos.at(t, x), t, rho, x, with_temperature, out);
}

}  // namespace ozra
