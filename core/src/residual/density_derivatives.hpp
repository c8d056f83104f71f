#pragma once

#include <concepts>
#include <utility>

#include "autodiff/dual.hpp"
#include "consts.hpp"

namespace ozra {

/// A residual at fixed (T, x) that gives dF/dv as a function of rho for every scalar type (`df_dv_at`),
/// so that the density searches take their slopes exact from one dual pass.
template <class E>
concept DensityDifferentiable = requires(const E& e, autodiff::Dual<double> rho) {
    { e.df_dv_at(rho) } -> std::same_as<autodiff::Dual<double>>;
};

/// (dP/drho) at constant T and x [Pa m3/mol] at rho, exact: with P = RT (rho - dF/dv),
/// RT (1 - d(dF/dv)/drho), from one dual pass in rho through dF/dv.
template <DensityDifferentiable E>
double dp_drho(const E& tx, double t, double rho) {
    const autodiff::Dual<double> fv = tx.df_dv_at(autodiff::variable<autodiff::Dual<double>>(rho, 1u));
    return gas_constant * t * (1.0 - fv.d);
}

/// A residual at fixed (T, x) with P and dP/drho of its own, in closed form (`pressure_and_slope`).
template <class E>
concept ClosedFormPressure = requires(const E& e, double t, double rho) {
    { e.pressure_and_slope(t, rho) } -> std::same_as<std::pair<double, double>>;
};

/// The model pressure P = RT (rho - dF/dv) [Pa] and its slope (dP/drho) at constant T and x at rho, from
/// one dual pass: one evaluation of the model where a search needs both.
template <DensityDifferentiable E>
std::pair<double, double> dual_pressure_and_slope(const E& tx, double t, double rho) {
    const autodiff::Dual<double> fv = tx.df_dv_at(autodiff::variable<autodiff::Dual<double>>(rho, 1u));
    return {t * ((1.0 - fv.v / rho) * rho * gas_constant), gas_constant * t * (1.0 - fv.d)};
}

/// P [Pa] and dP/drho at constant T and x at rho: the residual's closed form where it has one, else
/// `dual_pressure_and_slope`.
template <DensityDifferentiable E>
std::pair<double, double> pressure_and_slope(const E& tx, double t, double rho) {
    if constexpr (ClosedFormPressure<E>) {
        return tx.pressure_and_slope(t, rho);
    } else {
        return dual_pressure_and_slope(tx, t, rho);
    }
}

}  // namespace ozra
