#pragma once

#include <cmath>

#include "consts.hpp"

namespace ozra {

/// Reference viscosity of Rosenfeld (1999) for entropy scaling [Pa s]:
///   eta_ref = (N_A rho)^(2/3) sqrt(m k_B T),  m = M / N_A / 1000 the mass of one molecule [kg],
/// with T [K], rho [mol/m3] and M [g/mol]. The operations follow this order.
inline double rosenfeld_viscosity(double t, double rho, double molar_weight) noexcept {
    const double a = std::pow(avogadro * rho, 2.0 / 3.0);
    const double m = molar_weight / avogadro / 1000.0;
    const double b = std::sqrt(m * boltzmann * t);
    return a * b;
}

}  // namespace ozra
