#pragma once

namespace ozra {

/// Molar gas constant R [J/(mol K)] (CODATA 2018, exact).
inline constexpr double gas_constant = 8.31446261815324;

/// 1/R [mol K/J], the same number as used inside the models.
inline constexpr double gas_constant_inv = 0.12027235504272604;

/// Avogadro constant N_A [1/mol] and Boltzmann constant k_B [J/K] (SI 2019, exact).
inline constexpr double avogadro = 6.02214076e23;
inline constexpr double boltzmann = 1.380649e-23;

}  // namespace ozra
