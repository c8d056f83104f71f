#pragma once

#include <concepts>

#include "autodiff/dual.hpp"
#include "consts.hpp"

namespace ozra {

/// A residual at fixed (T, x) that gives F as a function of rho for every scalar type (`alphar_at`), so
/// that the density searches take their slopes exact from one dual pass.
template <class E>
concept DensityDifferentiable = requires(const E& e, autodiff::Dual<double> rho) {
    { e.alphar_at(rho) } -> std::same_as<autodiff::Dual<double>>;
};

/// (dP/drho) at constant T and x [Pa m3/mol] at rho, exact: RT (1 + 2 A01 + A02) with A0k = rho^k d^kF/drho^k,
/// from one hyper-dual pass in rho.
template <DensityDifferentiable E>
double dp_drho(const E& tx, double t, double rho) {
    using HD = autodiff::Dual<autodiff::Dual<double>>;
    const HD f = tx.alphar_at(autodiff::variable<HD>(rho, 3u));
    const double a01 = rho * autodiff::part(f, 1u);
    const double a02 = rho * rho * autodiff::top(f);
    return gas_constant * t * (1.0 + 2.0 * a01 + a02);
}

}  // namespace ozra
