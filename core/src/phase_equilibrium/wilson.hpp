#pragma once

#include <cmath>
#include <span>

#include "residual/critical_constants.hpp"

namespace ozra {

/// The coefficient of Wilson's (1968) correlation, ln K_i = ln(pc_i / P) + 5.373 (1 + omega_i)(1 - tc_i / T).
inline constexpr double wilson_coefficient = 5.373;

/// ln K_i = ln(pc_i / P) + 5.373 (1 + omega_i)(1 - tc_i / T), the K-values y_i / x_i of Wilson (1968).
inline void wilson_ln_k(const PureCriticalConstants& c, double t, double p, std::span<double> ln_k) {
    for (std::size_t i = 0; i < ln_k.size(); ++i)
        ln_k[i] = std::log(c.pc[i] / p) + wilson_coefficient * (1.0 + c.w[i]) * (1.0 - c.tc[i] / t);
}

}  // namespace ozra
