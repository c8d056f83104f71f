#pragma once

#include <concepts>
#include <cstddef>
#include <span>

#include "parameters/records.hpp"
#include "util/small_buffer.hpp"

namespace ozra {

/// A residual Helmholtz-energy model. Every operation is a pure function of (T [K], rho [mol/m3], x)
/// and the model's immutable parameters:
///   helmholtz   F = A^res/(nRT) per mole of mixture
///   df_dt       (dF/dT) at constant rho and x [1/K]
///   df_dv       (dF/dv) at constant T and x, v = 1/rho [mol/m3]
///   df_dn       d(nF)/dn_i at constant T, total volume and the other amounts, at n_i = x_i
///   max_density largest admissible molar density for x [mol/m3]
/// x is never normalised; its length must equal `components()`, which callers check.
template <class M>
concept Residual = requires(const M& m, double t, double rho, std::span<const double> x) {
    { m.helmholtz(t, rho, x) } -> std::same_as<double>;
    { m.df_dt(t, rho, x) } -> std::same_as<double>;
    { m.df_dv(t, rho, x) } -> std::same_as<double>;
    { m.df_dn(t, rho, x) } -> std::same_as<DVec>;
    { m.max_density(x) } -> std::same_as<double>;
    { m.components() } -> std::same_as<std::size_t>;
    { m.properties() } -> std::same_as<const Properties&>;
};

}  // namespace ozra
