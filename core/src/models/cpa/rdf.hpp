#pragma once

#include <span>
#include <utility>

#include "models/cpa/parameters.hpp"
#include "util/small_buffer.hpp"

namespace ozra::cpa {

/// The radial distribution function at contact of CPA, g(eta) with eta = rho b_m / 4 and
/// b_m = sum_i x_i b_i: Carnahan-Starling, g = (1 - eta/2)/(1 - eta)^3, or the simplified form of
/// Kontogeorgis et al. (1999), g = 1/(1 - 1.9 eta). The operations at (rho, b_m) serve evaluations at
/// one composition and many densities.
class RDFcpa {
public:
    RDFcpa(std::span<const double> b, RDFmodelOption model) : b_(b), model_(model) {}

    /// b_m = sum_i x_i b_i [m3/mol]
    [[nodiscard]] double mixed_b(std::span<const double> x) const noexcept;

    [[nodiscard]] double g(double rho, std::span<const double> x) const noexcept { return g_at(rho, mixed_b(x)).first; }
    [[nodiscard]] double dlngdrho(double rho, std::span<const double> x) const noexcept {
        return g_at(rho, mixed_b(x)).second;
    }
    /// n d ln g / d n_i at fixed T and V.
    [[nodiscard]] DVec ndlngdni(double rho, std::span<const double> x) const { return ndlngdni_at(rho, mixed_b(x)); }

    /// g and d ln g / d rho at fixed x [m3/mol], at rho and b_m.
    [[nodiscard]] std::pair<double, double> g_at(double rho, double bm) const noexcept;
    /// n d ln g / d n_i at rho and b_m.
    [[nodiscard]] DVec ndlngdni_at(double rho, double bm) const;

private:
    /// g and d ln g / d eta
    [[nodiscard]] std::pair<double, double> at_eta(double eta) const noexcept;

    std::span<const double> b_;
    RDFmodelOption model_;
};

}  // namespace ozra::cpa
