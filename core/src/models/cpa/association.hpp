#pragma once

#include <span>
#include <vector>

#include "models/associative/mod.hpp"
#include "models/cpa/parameters.hpp"
#include "models/cpa/rdf.hpp"

namespace ozra::cpa {

/// The association term of CPA: F_assoc = sum_j x_(j) n_j (ln X_j - X_j/2 + 1/2), with strengths on the
/// co-volumes times the radial distribution function, and its derivatives (Michelsen & Hendriks, 2001).
class AssociativeCPA {
public:
    AssociativeCPA(associative::AssociativeParameters assoc, std::vector<double> b, RDFmodelOption rdf_model)
        : assoc_(std::move(assoc)), b_(std::move(b)), rdf_model_(rdf_model) {}

    [[nodiscard]] const associative::AssociativeParameters& parameters() const noexcept { return assoc_; }
    [[nodiscard]] RDFcpa rdf() const noexcept { return RDFcpa(b_, rdf_model_); }
    [[nodiscard]] const std::vector<double>& covolumes() const noexcept { return b_; }
    [[nodiscard]] RDFmodelOption rdf_model() const noexcept { return rdf_model_; }

    /// K and X at one point.
    struct Solution {
        Matrix k;
        DVec x_unbonded;
    };
    [[nodiscard]] Solution solve(double t, double rho, std::span<const double> x) const;

    [[nodiscard]] double helmholtz(double t, double rho, std::span<const double> x) const;
    [[nodiscard]] double df_dt(double t, double rho, std::span<const double> x) const;
    [[nodiscard]] double df_dv(double t, double rho, std::span<const double> x) const;
    [[nodiscard]] DVec df_dn(double t, double rho, std::span<const double> x) const;

    /// K at (T, rho, x).
    [[nodiscard]] Matrix assoc_consts(double t, double rho, std::span<const double> x) const;
    /// Delta_jl = K_jl/(m_j m_l)/rho; where a site's owner is absent (m = 0) the strength itself.
    [[nodiscard]] Matrix delta_assoc(double t, double rho, std::span<const double> x, const Matrix& k) const;

private:
    /// Effective co-volumes g b_i.
    [[nodiscard]] DVec effective_b(double g) const;
    /// sum_j (1 - X_j) x_(j) n_j
    [[nodiscard]] double bonded(std::span<const double> x, const DVec& x_unbonded) const;

    associative::AssociativeParameters assoc_;
    std::vector<double> b_;
    RDFmodelOption rdf_model_;
};

}  // namespace ozra::cpa
