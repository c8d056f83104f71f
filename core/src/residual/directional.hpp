#pragma once

#include <concepts>
#include <span>

namespace ozra {

/// Derivatives of F(T, V, n) = A^res/(RT) along a line n + s dn at s = 0, what the criteria of a critical
/// point need: the quadratic and cubic forms of the stability limit and critical point (Heidemann &
/// Khalil, 1980; Michelsen, 1984), dn^T F_nn dn and sum dn_i dn_j dn_k F_ijk, and the temperature and volume
/// derivatives of the quadratic form. Each is one pass of Taylor arithmetic in s, not the full tensor.
struct DirectionalDerivatives {
    double f_ss = 0.0;   // d2F/ds2
    double f_sss = 0.0;  // d3F/ds3
    double f_sst = 0.0;  // d3F/ds2 dT [1/K]
    double f_ssv = 0.0;  // d3F/ds2 dV [1/m3]
};

/// A residual at fixed (T, x) that gives these derivatives for one mole (n = x) in closed form.
template <class E>
concept HasDirectionalDerivatives =
    requires(const E& e, double rho, std::span<const double> dn, DirectionalDerivatives& out) {
        { e.directional_derivatives(rho, dn, out) } -> std::same_as<void>;
    };

/// The closed-form directional derivatives of `tx` at n = x into `out`, where its model has them (a closed
/// set of models answers with a bool); false otherwise.
template <class E>
bool closed_form_directional(const E& tx, double rho, std::span<const double> dn, DirectionalDerivatives& out) {
    if constexpr (requires { { tx.directional_derivatives(rho, dn, out) } -> std::same_as<bool>; }) {
        return tx.directional_derivatives(rho, dn, out);
    } else if constexpr (HasDirectionalDerivatives<E>) {
        tx.directional_derivatives(rho, dn, out);
        return true;
    } else {
        return false;
    }
}

}  // namespace ozra
