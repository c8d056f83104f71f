#pragma once

#include <concepts>
#include <cstddef>
#include <span>

#include "parameters/records.hpp"
#include "util/small_buffer.hpp"

namespace ozra {

/// A model's residual at one temperature and composition, for evaluating it at many densities (a
/// density solve, the choice of the stable root, ln phi): what does not depend on rho (alpha, the
/// mixture parameters, the temperature factors of the association strengths) is computed once, when
/// `Residual::at(t, x)` makes it. The model's own operations at (T, rho, x) are computed through it,
/// so both give the same bits. It refers to x, which must outlive it; it allocates nothing for up to
/// 64 components (and at least 16 association sites). `set_temperature(t)` moves it to another temperature
/// for the same x, recomputing only what depends on T, to the values `at(t, x)` gives.
template <class E>
concept TxResidual = requires(const E& e, E& moved, double rho, double t) {
    { e.helmholtz(rho) } -> std::same_as<double>;
    { e.df_dt(rho) } -> std::same_as<double>;
    { e.df_dv(rho) } -> std::same_as<double>;
    { e.df_dn(rho) } -> std::same_as<DVec>;
    { e.max_density() } -> std::same_as<double>;
    moved.set_temperature(t);
};

/// A residual Helmholtz-energy model. Every operation is a pure function of (T [K], rho [mol/m3], x)
/// and the model's immutable parameters:
///   helmholtz   F = A^res/(nRT) per mole of mixture
///   df_dt       (dF/dT) at constant rho and x [1/K]
///   df_dv       (dF/dv) at constant T and x, v = 1/rho [mol/m3]
///   df_dn       d(nF)/dn_i at constant T, total volume and the other amounts, at n_i = x_i
///   max_density largest admissible molar density for x [mol/m3]
///   at          the residual at fixed (T, x), a `TxResidual`
/// x is never normalised; its length must equal `components()`, which callers check.
template <class M>
concept Residual = requires(const M& m, double t, double rho, std::span<const double> x) {
    { m.helmholtz(t, rho, x) } -> std::same_as<double>;
    { m.df_dt(t, rho, x) } -> std::same_as<double>;
    { m.df_dv(t, rho, x) } -> std::same_as<double>;
    { m.df_dn(t, rho, x) } -> std::same_as<DVec>;
    { m.max_density(x) } -> std::same_as<double>;
    { m.at(t, x) } -> TxResidual;
    { m.components() } -> std::same_as<std::size_t>;
    { m.properties() } -> std::same_as<const Properties&>;
};

/// The residual of `model` at fixed (T, x) for the unit composition x = e_i (pure component i):
/// through the model's `at_unit`, which makes it in O(n), where it has one, else `at(t, x)`.
template <class M>
auto unit_at(const M& model, double t, std::span<const double> x, std::size_t i) {
    if constexpr (requires { model.at_unit(t, x, i); }) {
        return model.at_unit(t, x, i);
    } else {
        return model.at(t, x);
    }
}

}  // namespace ozra
