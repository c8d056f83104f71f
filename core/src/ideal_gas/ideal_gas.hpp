#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <variant>


namespace ozra::ideal_gas {

/// Reference state of every pure ideal gas: H = 0 at 298.15 K, S = 0 at 298.15 K and 1e5 Pa.
inline constexpr double reference_temperature = 298.15;  // K
inline constexpr double reference_pressure = 1e5;        // Pa

/// Cp = a + b T + c T^2 + d T^3 + e T^4 (the polynomial form of Poling, Prausnitz & O'Connell 2001).
struct Polynomial {
    std::array<double, 5> c{};
};
/// Cp = A + B ((C/T)/sinh(C/T))^2 + D ((E/T)/cosh(E/T))^2 (Aly & Lee 1981; DIPPR equation 107).
struct Dippr107 {
    std::array<double, 5> c{};
};
/// Cp = cp, independent of temperature.
struct Constant {
    double cp = 0.0;
};
using HeatCapacity = std::variant<Polynomial, Dippr107, Constant>;

/// The ideal-gas heat capacity of one component [J/(mol K)], T in K, with the range its data hold for.
struct IdealGas {
    HeatCapacity cp_model = Constant{};
    std::optional<double> t_min;  // K
    std::optional<double> t_max;  // K

    [[nodiscard]] double cp(double t) const noexcept;
    /// H(T) - H(298.15 K) [J/mol], the closed-form integral of cp.
    [[nodiscard]] double enthalpy(double t) const noexcept;
    /// S(T) - S(298.15 K) at fixed pressure [J/(mol K)], the closed-form integral of cp / T.
    [[nodiscard]] double entropy(double t) const noexcept;
    /// True when t lies outside [t_min, t_max] (where those are given).
    [[nodiscard]] bool out_of_range(double t) const noexcept {
        return (t_min && t < *t_min) || (t_max && t > *t_max);
    }

    /// "polynomial[a, b, c, d, e]", "dippr107[..]", "constant[cp]"
    [[nodiscard]] std::string display() const;
};

/// Mixture values at x from the components' ideal gases [per mole of mixture].
struct Mixture {
    double cp;        // J/(mol K)
    double enthalpy;  // J/mol
    double entropy;   // J/(mol K) at (T, rho R T), with the ideal mixing term -R sum x ln x
};

/// The ideal-gas part at (T, rho, x) per mole of mixture (x need not be normalised); every component
/// must have its data.
Mixture mixture(std::span<const std::optional<IdealGas>> gases, double t, double rho,
                std::span<const double> x) noexcept;

}  // namespace ozra::ideal_gas
