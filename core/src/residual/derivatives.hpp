#pragma once

#include <concepts>
#include <cstddef>
#include <limits>
#include <span>

#include "autodiff/dual.hpp"
#include "residual/directional.hpp"
#include "util/matrix.hpp"
#include "util/small_buffer.hpp"

namespace ozra {

/// A model the derivative engine differentiates: it writes F = A^res/(nRT) per mole at (T, rho, x) once,
/// generic over the scalar type (double and the dual numbers of `autodiff`), given what `prepare(t, rho,
/// x)` converged to at the point's values (the site fractions of an association term; empty for a model
/// with no inner unknowns).
template <class M>
concept Differentiable = requires(const M& m, double t, double rho, std::span<const double> x,
                                  autodiff::Dual<double> ts, std::span<const autodiff::Dual<double>> xs) {
    { m.prepare(t, rho, x) } -> std::same_as<DVec>;
    { m.alphar(t, rho, x, m.prepare(t, rho, x).span()) } -> std::same_as<double>;
    { m.alphar(ts, ts, xs, m.prepare(t, rho, x).span()) } -> std::same_as<autodiff::Dual<double>>;
};

/// The derivatives of F(T, V, n) = A^res/(RT) [dimensionless] of n moles in the volume V [m3] that a
/// caller asks for, as flags; a flag's derivative is in the member of the same name.
namespace wanted {
inline constexpr unsigned f = 1u << 0;
inline constexpr unsigned f_t = 1u << 1;
inline constexpr unsigned f_v = 1u << 2;
inline constexpr unsigned f_n = 1u << 3;
inline constexpr unsigned f_tt = 1u << 4;
inline constexpr unsigned f_tv = 1u << 5;
inline constexpr unsigned f_vv = 1u << 6;
inline constexpr unsigned f_tn = 1u << 7;
inline constexpr unsigned f_vn = 1u << 8;
inline constexpr unsigned f_nn = 1u << 9;
inline constexpr unsigned f_vvv = 1u << 10;
}  // namespace wanted

/// F(T, V, n) and its derivatives in T [K], V [m3] and the amounts n [mol]: the members asked for are
/// set, the others are NaN or empty.
struct ResidualDerivatives {
    // written out, so that a value-initialised one does not zero the inline storage
    ResidualDerivatives() noexcept {}
    static constexpr double unset = std::numeric_limits<double>::quiet_NaN();
    double f = unset;
    double f_t = unset;
    double f_v = unset;
    double f_tt = unset;
    double f_tv = unset;
    double f_vv = unset;
    double f_vvv = unset;
    DVec f_n;
    DVec f_tn;
    DVec f_vn;
    Matrix f_nn;
};

/// The derivatives of F(T, V, n) that `wanted` asks for (flags of `ozra::wanted`), by forward-mode
/// automatic differentiation of the model's generic F: exact to rounding, no step sizes.
template <Differentiable M>
ResidualDerivatives residual_derivatives(const M& model, double t, double v, std::span<const double> n,
                                         unsigned asked);

/// F, F_T, F_V, F_TT, F_TV and F_VV at fixed amounts from the model's closed form where it has one (a closed
/// set of models answers with a bool), into `out`; false otherwise.
template <class M>
bool closed_form_fixed_composition(const M& model, double t, double v, std::span<const double> n,
                                   ResidualDerivatives& out) {
    if constexpr (requires { { model.fixed_composition_derivatives(t, v, n, out) } -> std::same_as<bool>; }) {
        return model.fixed_composition_derivatives(t, v, n, out);
    } else if constexpr (requires { model.fixed_composition_derivatives(t, v, n, out); }) {
        model.fixed_composition_derivatives(t, v, n, out);
        return true;
    } else {
        return false;
    }
}

/// The same for one mole at rho from a residual at fixed (T, x), where it gives them in closed form (and
/// can reuse what it holds, such as CPA's site fractions at that density); false otherwise. The amounts
/// are the composition x of the residual, in the volume sum x / rho.
template <class E>
bool closed_form_fixed_composition_at(const E& tx, double rho, ResidualDerivatives& out) {
    if constexpr (requires { { tx.fixed_composition_derivatives(rho, out) } -> std::same_as<bool>; }) {
        return tx.fixed_composition_derivatives(rho, out);
    } else if constexpr (requires { tx.fixed_composition_derivatives(rho, out); }) {
        tx.fixed_composition_derivatives(rho, out);
        return true;
    } else {
        return false;
    }
}

/// A^r_{nt,nd} = tau^nt delta^nd d^(nt+nd) alpha^r / d tau^nt d delta^nd at fixed x, with alpha^r = F(T, rho,
/// x) per mole, tau = 1/T and delta = rho (Lemmon & Span, 2006), for 0 <= nt <= 2 and 0 <= nd <= 3.
template <Differentiable M>
double reduced_derivative(const M& model, double t, double rho, std::span<const double> x, int nt, int nd);

/// The derivatives above at (T [K], V [m3], n [mol]) along dn [mol], by nested dual numbers.
template <Differentiable M>
DirectionalDerivatives directional_derivatives(const M& model, double t, double v, std::span<const double> n,
                                               std::span<const double> dn);

}  // namespace ozra
