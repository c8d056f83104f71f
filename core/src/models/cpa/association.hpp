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
    class Tx;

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

    /// The strengths' temperature factors and the mixed co-volume at (T, x), once.
    [[nodiscard]] Tx at(double t, std::span<const double> x) const;

    [[nodiscard]] double helmholtz(double t, double rho, std::span<const double> x) const;
    [[nodiscard]] double df_dt(double t, double rho, std::span<const double> x) const;
    [[nodiscard]] double df_dv(double t, double rho, std::span<const double> x) const;
    [[nodiscard]] DVec df_dn(double t, double rho, std::span<const double> x) const;

    /// F_assoc for every scalar type from the site fractions converged at the point (the derivative
    /// engine's view; defined in association_residual.hpp).
    template <class S>
    [[nodiscard]] S alphar(const S& t, const S& rho, std::span<const S> x, std::span<const double> sites) const;

    /// K at (T, rho, x).
    [[nodiscard]] Matrix assoc_consts(double t, double rho, std::span<const double> x) const;
    /// The strengths Delta_jl of the interacting pairs at (T, rho, x), 0 elsewhere.
    [[nodiscard]] Matrix delta_assoc(double t, double rho, std::span<const double> x) const;

private:
    /// Effective co-volumes g b_i.
    [[nodiscard]] DVec effective_b(double g) const;
    /// sum_j (1 - X_j) x_(j) n_j
    template <class S>
    [[nodiscard]] S bonded(std::span<const double> x, std::span<const S> x_unbonded) const {
        S s(0.0);
        for (std::size_t j = 0; j < assoc_.size(); ++j) {
            const auto& site = assoc_.sites[j];
            s += (1.0 - x_unbonded[j]) * x[site.owner] * site.mul;
        }
        return s;
    }

    associative::AssociativeParameters assoc_;
    std::vector<double> b_;
    RDFmodelOption rdf_model_;
};

/// The association term at fixed (T, x): the temperature factors of the strengths and the mixed
/// co-volume of the RDF are evaluated when it is made; each density then needs g, K and X.
class AssociativeCPA::Tx {
public:
    Tx(const AssociativeCPA& model, double t, std::span<const double> x);

    /// K and X at rho; a mass-action solve that does not converge throws `ModelFailure`.
    [[nodiscard]] Solution solve(double rho) const;
    /// F_assoc as a function of rho at this (T, x), for every scalar type (defined in
    /// association_residual.hpp).
    template <class S>
    [[nodiscard]] S alphar_at(const S& rho) const;
    /// dF_assoc/dv = -rho^2 dF_assoc/drho as a function of rho, for every scalar type.
    template <class S>
    [[nodiscard]] S df_dv_at(const S& rho) const;

    [[nodiscard]] double helmholtz(double rho) const;
    [[nodiscard]] double df_dt(double rho) const;
    [[nodiscard]] double df_dv(double rho) const;
    [[nodiscard]] DVec df_dn(double rho) const;
    void set_temperature(double t);

private:
    [[nodiscard]] associative::StrengthPoint point(const DVec& b, double rho) const { return {b, t_, rho}; }
    /// Delta of the k-th interaction at g, as `scaled_constants` takes it (0 without it).
    template <class S>
    [[nodiscard]] S strength(std::size_t k, const S& g) const {
        const auto& assoc = model_->assoc_;
        if (k >= assoc.interactions.size()) return S(0.0);
        const auto& pair = assoc.interactions[k];
        return pair.strength(S(factors_[k]), g * model_->b_[assoc.sites[pair.j].owner],
                             g * model_->b_[assoc.sites[pair.l].owner]);
    }
    /// X at (g, rho) from the scaled constants, Newton starting from the last X this object found;
    /// throws `ModelFailure` ("Unbonded fraction") where no solver converges.
    [[nodiscard]] DVec unbonded(double g, double rho) const;

    const AssociativeCPA* model_;
    double t_;
    std::span<const double> x_;
    double mixed_b_;
    associative::StrengthFactors factors_;
    DVec sites_;  // site mole fractions m_j = x_(j)
    associative::ClosedForm form_;
    // The fractions of the last density solved at this (T, x) (or the last temperature): the next
    // solve, a nearby density of the same root search or batch, starts there. Only the cost depends
    // on it; an object is used by one thread at a time.
    mutable DVec last_unbonded_;
};

inline AssociativeCPA::Tx AssociativeCPA::at(double t, std::span<const double> x) const { return Tx(*this, t, x); }
inline double AssociativeCPA::helmholtz(double t, double rho, std::span<const double> x) const {
    return at(t, x).helmholtz(rho);
}
inline double AssociativeCPA::df_dt(double t, double rho, std::span<const double> x) const {
    return at(t, x).df_dt(rho);
}
inline double AssociativeCPA::df_dv(double t, double rho, std::span<const double> x) const {
    return at(t, x).df_dv(rho);
}
inline DVec AssociativeCPA::df_dn(double t, double rho, std::span<const double> x) const {
    return at(t, x).df_dn(rho);
}

}  // namespace ozra::cpa
