#pragma once

#include <span>

#include "models/cubic/mixing_rule.hpp"
#include "models/cubic/parameters.hpp"
#include "residual/residual.hpp"

namespace ozra::cubic {

/// The generalized two-constant cubic equation of state with a volume shift (Martin, 1979),
///   P = RT/(v + c - b) - a/((v + c + delta1 b)(v + c + delta2 b)),
/// as a residual Helmholtz-energy model, with a, b, c from the quadratic mixing rule.
class Cubic {
public:
    explicit Cubic(CubicParameters parameters) : parameters_(std::move(parameters)) {}

    [[nodiscard]] const CubicParameters& parameters() const noexcept { return parameters_; }
    [[nodiscard]] std::size_t components() const noexcept { return parameters_.components(); }
    [[nodiscard]] const Properties& properties() const noexcept { return parameters_.properties; }

    [[nodiscard]] double helmholtz(double t, double rho, std::span<const double> x) const;
    [[nodiscard]] double df_dt(double t, double rho, std::span<const double> x) const;
    [[nodiscard]] double df_dv(double t, double rho, std::span<const double> x) const;
    [[nodiscard]] DVec df_dn(double t, double rho, std::span<const double> x) const;
    /// 0.9 / sum_i x_i (b_i - c_i): 90 % of the pole density.
    [[nodiscard]] double max_density(std::span<const double> x) const;

private:
    CubicParameters parameters_;
};
static_assert(Residual<Cubic>);

}  // namespace ozra::cubic
