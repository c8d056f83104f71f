#pragma once

#include <cmath>
#include <cstddef>
#include <expected>
#include <string>

#include "consts.hpp"
#include "residual/derivatives.hpp"
#include "util/small_buffer.hpp"

namespace ozra {

/// A pure component's critical point and acentric factor from the model itself, for models that give no
/// critical constants of their own: the critical point by Newton's method on dP/drho = d2P/drho2 = 0 in
/// (T, rho) (with A_0k the reduced density derivatives: 1 + 2A01 + A02 = 0 and 2A01 + 4A02 + A03 = 0,
/// the T derivatives from A_1k = -T dA_0k/dT), and omega = -1 - log10(P_sat(0.7 Tc)/Pc) from the vapour
/// pressure, by Newton's method on equal pressure and chemical potential of the two phases.
namespace pure_critical {

struct Point {
    double t;
    double rho;
};

/// A_{nt,nd} of component i (x = e_i).
template <Differentiable M>
double derivative(const M& model, const DVec& unit, double t, double rho, int nt, int nd) {
    return reduced_derivative(model, t, rho, unit.span(), nt, nd);
}

/// 1 + 2A01 + A02, (RT)^-1 dP/drho
template <Differentiable M>
double slope(const M& model, const DVec& unit, double t, double rho) {
    return 1.0 + 2.0 * derivative(model, unit, t, rho, 0, 1) + derivative(model, unit, t, rho, 0, 2);
}

/// The critical point of component i from a start density (a share of the maximum density): first the
/// temperature where dP/drho vanishes at that density (bisection from above), then Newton in (T, rho).
template <Differentiable M>
std::expected<Point, std::string> critical_point(const M& model, const DVec& unit, double rho_start) {
    double rho = rho_start;
    // The spinodal temperature at rho_start: dP/drho > 0 above it.
    double hot = 100.0;
    while (slope(model, unit, hot, rho) <= 0.0 && hot < 1e5) hot *= 2.0;
    double cold = hot;
    while (slope(model, unit, cold, rho) > 0.0 && cold > 1e-3) cold /= 2.0;
    if (!(slope(model, unit, cold, rho) <= 0.0)) return std::unexpected("no spinodal");
    for (int k = 0; k < 60; ++k) {
        const double mid = 0.5 * (hot + cold);
        (slope(model, unit, mid, rho) > 0.0 ? hot : cold) = mid;
    }
    double t = hot;
    for (int it = 0; it < 50; ++it) {
        double a[5], b[4];  // A0k, k = 1..4, and A1k, k = 1..3
        for (int k = 1; k <= 4; ++k) a[k] = derivative(model, unit, t, rho, 0, k);
        for (int k = 1; k <= 3; ++k) b[k] = derivative(model, unit, t, rho, 1, k);
        const double f1 = 1.0 + 2.0 * a[1] + a[2];
        const double f2 = 2.0 * a[1] + 4.0 * a[2] + a[3];
        // d a_k/d ln rho = k a_k + a_(k+1);  d a_k/d ln T = -b_k
        const double j11 = -(2.0 * b[1] + b[2]), j12 = f2;
        const double j21 = -(2.0 * b[1] + 4.0 * b[2] + b[3]), j22 = 2.0 * a[1] + 10.0 * a[2] + 7.0 * a[3] + a[4];
        const double det = j11 * j22 - j12 * j21;
        if (!(std::fabs(det) > 0.0) || !std::isfinite(det)) return std::unexpected("singular critical conditions");
        double d_ln_t = -(f1 * j22 - j12 * f2) / det;
        double d_ln_rho = -(j11 * f2 - j21 * f1) / det;
        const double largest = std::fmax(std::fabs(d_ln_t), std::fabs(d_ln_rho));
        if (largest > 0.2) {
            d_ln_t *= 0.2 / largest;
            d_ln_rho *= 0.2 / largest;
        }
        t *= std::exp(d_ln_t);
        rho *= std::exp(d_ln_rho);
        if (largest < 1e-13) return Point{t, rho};
    }
    return std::unexpected("the critical conditions did not converge");
}

/// ln P/(RT) and mu^r/(RT) + ln rho of component i at (T, rho), with their derivatives in ln rho.
template <Differentiable M>
void phase_terms(const M& model, const DVec& unit, double t, double rho, double& p, double& mu, double& slope_p) {
    const double a0 = derivative(model, unit, t, rho, 0, 0);
    const double a1 = derivative(model, unit, t, rho, 0, 1);
    const double a2 = derivative(model, unit, t, rho, 0, 2);
    p = rho * (1.0 + a1);
    mu = a0 + a1 + std::log(rho);
    slope_p = rho * (1.0 + 2.0 * a1 + a2);  // dp/d ln rho; d mu/d ln rho = slope_p / rho
}

/// Newton's method in (ln rho_v, ln rho_l) on equal pressure and chemical potential of component i at T
/// below its critical point, from the densities given, each step at most `cap` in either logarithm and
/// the liquid kept below 0.999 rho_max. True, with the densities and P/(RT) of the vapour, when a step
/// falls below 1e-12 or (near Tc, where the Jacobian is nearly singular and the steps stall at rounding)
/// the residuals reach rounding, with the liquid still denser than `apart` times the vapour.
template <Differentiable M>
bool coexistence(const M& model, const DVec& unit, double t, double rho_max, double cap, double apart,
                 double& rho_v, double& rho_l, double& p_over_rt) {
    for (int it = 0; it < 100; ++it) {
        double pv, mv, sv, pl, ml, sl;
        phase_terms(model, unit, t, rho_v, pv, mv, sv);
        phase_terms(model, unit, t, rho_l, pl, ml, sl);
        const double e1 = pv - pl, e2 = mv - ml;
        // J = [[sv, -sl], [sv/rho_v, -sl/rho_l]]
        const double det = -sv * sl / rho_l + sl * sv / rho_v;
        if (!(std::fabs(det) > 0.0) || !std::isfinite(det)) return false;
        double dv = -(e1 * (-sl / rho_l) - (-sl) * e2) / det;
        double dl = -(sv * e2 - (sv / rho_v) * e1) / det;
        const double largest = std::fmax(std::fabs(dv), std::fabs(dl));
        if (largest > cap) {
            dv *= cap / largest;
            dl *= cap / largest;
        }
        rho_v *= std::exp(dv);
        rho_l = std::fmin(rho_l * std::exp(dl), 0.999 * rho_max);
        p_over_rt = pv;
        if ((largest < 1e-12 || (std::fabs(e1) < 1e-14 * pv && std::fabs(e2) < 1e-14)) && rho_l > apart * rho_v)
            return true;
    }
    return false;
}

/// The vapour pressure of component i at T below its critical point (Tc, rho_c), from rho_c/50 and
/// 2.5 rho_c (kept below the maximum density).
template <Differentiable M>
std::expected<double, std::string> vapour_pressure(const M& model, const DVec& unit, double t, double rho_c,
                                                   double rho_max) {
    double rho_v = rho_c / 50.0, rho_l = std::fmin(2.5 * rho_c, 0.98 * rho_max), p_over_rt = 0.0;
    if (coexistence(model, unit, t, rho_max, 0.5, 1.5, rho_v, rho_l, p_over_rt)) return p_over_rt * gas_constant * t;
    return std::unexpected("no vapour pressure at 0.7 Tc");
}

}  // namespace pure_critical

struct ComponentCriticalConstants;

/// Tc, Pc and omega of component i of a model that gives F for every scalar type; `max_density(x)` of
/// the model bounds the densities.
template <Differentiable M, class Constants>
std::expected<Constants, std::string> pure_critical_constants_from_model(const M& model, std::size_t i,
                                                                         std::size_t components, double rho_max) {
    DVec unit(components, 0.0);
    unit[i] = 1.0;
    const auto critical = pure_critical::critical_point(model, unit, 0.3 * rho_max);
    if (!critical) {
        return std::unexpected("no critical point of component " + std::to_string(i) + " (" + critical.error() + ")");
    }
    const double tc = critical->t, rho_c = critical->rho;
    const double pc = rho_c * gas_constant * tc * (1.0 + pure_critical::derivative(model, unit, tc, rho_c, 0, 1));
    const auto p_sat = pure_critical::vapour_pressure(model, unit, 0.7 * tc, rho_c, rho_max);
    if (!p_sat) return std::unexpected("no acentric factor of component " + std::to_string(i) + " (" + p_sat.error() + ")");
    return Constants{tc, pc, -1.0 - std::log10(*p_sat / pc)};
}

}  // namespace ozra
