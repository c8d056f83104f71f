#pragma once

#include <concepts>
#include <span>

#include "util/matrix.hpp"
#include "util/small_buffer.hpp"

namespace ozra {

/// Second derivatives of the residual for one mole of mixture at (T, V, n = x), what the Newton steps
/// of phase equilibria need (Michelsen and Mollerup, 2007):
///   f_nn(i, j) = N d^2(nF)/dn_i dn_j at constant T and total volume (symmetric; dimensionless),
///   dp_dn[i]   = dP/dn_i at constant T and total volume [Pa/mol],
///   dp_dv      = dP/dV at constant T and n [Pa mol/m3].
struct CompositionHessian {
    // written out, so that a value-initialised one does not zero the inline storage
    CompositionHessian() noexcept {}
    Matrix f_nn;
    DVec dp_dn;
    double dp_dv = 0.0;
};

/// A residual at fixed (T, x) that gives these derivatives in closed form. Others are differenced.
template <class E>
concept HasCompositionHessian = requires(const E& e, double rho, CompositionHessian& out) {
    { e.composition_hessian(rho, out) } -> std::same_as<void>;
};

}  // namespace ozra

namespace ozra {

/// A residual at fixed (T, x) that gives the temperature derivatives at constant (V, n) for one mole in
/// closed form: d^2(nF)/dT dn_i into f_tn, and d^2F/dT dV as the result.
template <class E>
concept HasTemperatureDerivatives = requires(const E& e, double rho, DVec& f_tn) {
    { e.temperature_derivatives(rho, f_tn) } -> std::same_as<double>;
};

/// The closed-form temperature derivatives of `tx`, where its model has them: f_tn and f_tv; false
/// otherwise.
template <class E>
bool closed_form_temperature(const E& tx, double rho, DVec& f_tn, double& f_tv) {
    if constexpr (requires { { tx.temperature_derivatives(rho, f_tn, f_tv) } -> std::same_as<bool>; }) {
        return tx.temperature_derivatives(rho, f_tn, f_tv);
    } else if constexpr (HasTemperatureDerivatives<E>) {
        f_tv = tx.temperature_derivatives(rho, f_tn);
        return true;
    } else {
        return false;
    }
}

/// The closed-form derivatives of `tx` into `out`, where its model has them (a model that may or may
/// not, such as a closed set of models, answers with a bool); false otherwise.
template <class E>
bool closed_form_hessian(const E& tx, double rho, CompositionHessian& out) {
    if constexpr (requires { { tx.composition_hessian(rho, out) } -> std::same_as<bool>; }) {
        return tx.composition_hessian(rho, out);
    } else if constexpr (HasCompositionHessian<E>) {
        tx.composition_hessian(rho, out);
        return true;
    } else {
        return false;
    }
}

}  // namespace ozra

namespace ozra {

/// Whether the residual model `model` gives the closed-form derivatives (a closed set of models
/// answers for the model it holds).
template <class R>
bool has_closed_form_hessian(const R& model) {
    if constexpr (requires { { model.has_composition_hessian() } -> std::same_as<bool>; }) {
        return model.has_composition_hessian();
    } else {
        return HasCompositionHessian<decltype(model.at(0.0, std::span<const double>{}))>;
    }
}

}  // namespace ozra
