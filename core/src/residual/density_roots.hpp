#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>

namespace ozra {

/// The densities [mol/m3] at which a residual at fixed (T, x) has the pressure P, ascending: every
/// root between zero and the pole (one or three for a cubic equation of state).
struct DensityRoots {
    std::array<double, 3> rho{};
    std::size_t count = 0;
};

/// A residual at fixed (T, x) whose pressure roots come in closed form, with no iterative search.
template <class E>
concept HasDensityRoots = requires(const E& e, double p) {
    { e.density_roots(p) } -> std::same_as<DensityRoots>;
};

/// The closed-form pressure roots of `tx` at P [Pa], where its model has them (a closed set of models
/// answers with an optional); nothing otherwise.
template <class E>
std::optional<DensityRoots> closed_form_roots(const E& tx, double p) {
    if constexpr (requires { { tx.density_roots(p) } -> std::same_as<std::optional<DensityRoots>>; }) {
        return tx.density_roots(p);
    } else if constexpr (HasDensityRoots<E>) {
        return tx.density_roots(p);
    } else {
        return std::nullopt;
    }
}

/// Whether `tx` meets P at one density at most, where its model tells without solving (a cubic
/// equation of state with one real root in Z); nothing otherwise.
template <class E>
std::optional<bool> single_density_root(const E& tx, double p) {
    if constexpr (requires { { tx.single_density_root(p) } -> std::same_as<bool>; }) {
        return tx.single_density_root(p);
    } else {
        return std::nullopt;
    }
}

}  // namespace ozra
