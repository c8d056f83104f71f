#pragma once

#include <span>

#include "models/cpa/parameters.hpp"
#include "util/small_buffer.hpp"

namespace ozra::cpa {

/// The radial distribution function at contact of CPA, g(eta) with eta = rho b_m / 4 and
/// b_m = sum_i x_i b_i: Carnahan-Starling, g = (1 - eta/2)/(1 - eta)^3, or the simplified form of
/// Kontogeorgis et al. (1999), g = 1/(1 - 1.9 eta).
class RDFcpa {
public:
    RDFcpa(std::span<const double> b, RDFmodelOption model) : b_(b), model_(model) {}

    /// g, d ln g / d rho at fixed x [m3/mol], and n d ln g / d n_i at fixed T and V.
    struct Values {
        double g;
        double dlngdrho;
        DVec ndlngdni;
    };

    [[nodiscard]] double g(double rho, std::span<const double> x) const noexcept;
    [[nodiscard]] double dlngdrho(double rho, std::span<const double> x) const noexcept;
    [[nodiscard]] DVec ndlngdni(double rho, std::span<const double> x) const;
    /// g and d ln g / d rho together.
    [[nodiscard]] std::pair<double, double> g_and_dlngdrho(double rho, std::span<const double> x) const noexcept;
    /// All three at once.
    [[nodiscard]] Values values(double rho, std::span<const double> x) const;

private:
    [[nodiscard]] double mixed_b(std::span<const double> x) const noexcept;
    /// g and d ln g / d eta
    [[nodiscard]] std::pair<double, double> at_eta(double eta) const noexcept;

    std::span<const double> b_;
    RDFmodelOption model_;
};

}  // namespace ozra::cpa
