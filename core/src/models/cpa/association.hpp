#pragma once

#include <span>
#include <vector>

#include "models/associative/mod.hpp"
#include "models/associative/site_classes.hpp"
#include "models/cpa/parameters.hpp"
#include "models/cpa/rdf.hpp"

namespace ozra::cpa {

/// The association term of CPA: F_assoc = sum_j x_(j) n_j (ln X_j - X_j/2 + 1/2), with strengths on the
/// co-volumes times the radial distribution function, and its derivatives (Michelsen & Hendriks, 2001).
class AssociativeCPA {
public:
    class Tx;

    AssociativeCPA(associative::AssociativeParameters assoc, std::vector<double> b, RDFmodelOption rdf_model)
        : assoc_(std::move(assoc)), form_(associative::closed_form(assoc_)),
          classes_(associative::SiteClasses::from(assoc_)),
          factor_plan_(associative::FactorPlan::from(assoc_)), b_(std::move(b)),
          rdf_model_(rdf_model), unit_terms_(unit_terms(classes_, pair_volumes(assoc_, b_))) {}

    [[nodiscard]] const associative::AssociativeParameters& parameters() const noexcept { return assoc_; }
    /// The sites grouped by equal unbonded fraction: one unknown of the mass-action solve per class.
    [[nodiscard]] const associative::SiteClasses& classes() const noexcept { return classes_; }
    [[nodiscard]] RDFcpa rdf() const noexcept { return RDFcpa(b_, rdf_model_); }
    [[nodiscard]] const std::vector<double>& covolumes() const noexcept { return b_; }
    [[nodiscard]] RDFmodelOption rdf_model() const noexcept { return rdf_model_; }
    /// The closed form that solves the site fractions, if any.
    [[nodiscard]] associative::ClosedForm closed_form() const noexcept { return form_; }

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

    /// The unbonded fraction of every class converged at (T, rho, x): what `alphar` starts from.
    [[nodiscard]] DVec prepare(double t, double rho, std::span<const double> x) const;
    /// F_assoc for every scalar type from the class fractions converged at the point (the derivative
    /// engine's view; defined in association_residual.hpp).
    template <class S>
    [[nodiscard]] S alphar(const S& t, const S& rho, std::span<const S> x, std::span<const double> classes) const;

    /// K at (T, rho, x).
    [[nodiscard]] Matrix assoc_consts(double t, double rho, std::span<const double> x) const;
    /// The strengths Delta_jl of the interacting pairs at (T, rho, x), 0 elsewhere.
    [[nodiscard]] Matrix delta_assoc(double t, double rho, std::span<const double> x) const;

private:
    /// dF/dv of a closed form at rho from the pair's temperature factor, g and d ln g/d rho, and the
    /// mole fractions of the sites' owners (x1 unused for one C site).
    [[nodiscard]] double closed_form_df_dv(double factor, double rho, double g, double dlngdrho, double x0,
                                           double x1) const noexcept;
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

    /// Per interaction, the strength over its temperature factor at g = 1: (b_a + b_b)/2 for explicit
    /// cross parameters, sqrt(b_a b_b) for Elliott's rule.
    static std::vector<double> pair_volumes(const associative::AssociativeParameters& assoc,
                                            const std::vector<double>& b);

    /// One term of the class matrix at rho g = 1: factor_k volume_k x_owner mul added to its cell, in the
    /// order of the classes' entries within each cell; the first term of a cell sets it.
    struct UnitTerm {
        std::size_t cell;  // row * classes + col
        std::size_t interaction;
        std::size_t owner;
        double mul;
        double volume;
        bool first;
    };
    /// The terms grouped by cell, and whether some cell has none (it stays 0).
    struct UnitTerms {
        std::vector<UnitTerm> terms;
        bool all_cells = false;
    };
    static UnitTerms unit_terms(const associative::SiteClasses& classes, const std::vector<double>& volumes);

    associative::AssociativeParameters assoc_;
    associative::ClosedForm form_;
    associative::SiteClasses classes_;
    associative::FactorPlan factor_plan_;
    std::vector<double> b_;
    RDFmodelOption rdf_model_;
    UnitTerms unit_terms_;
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

    /// The class fractions at rho (the derivative engine's inner unknowns).
    [[nodiscard]] DVec prepare(double rho) const;
    /// X of every site at rho (from its class).
    [[nodiscard]] DVec unbonded(double rho) const;

    [[nodiscard]] double helmholtz(double rho) const;
    [[nodiscard]] double df_dt(double rho) const;
    [[nodiscard]] double df_dv(double rho) const;
    [[nodiscard]] DVec df_dn(double rho) const;
    void set_temperature(double t);
    /// The same T at the composition x: the temperature factors kept, the site fractions solved afresh.
    void set_composition(std::span<const double> x);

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
    /// sum_c W_c (1 - X_c) = sum_j (1 - X_j) x_(j) n_j, for every scalar type.
    template <class S>
    [[nodiscard]] S bonded_classes(std::span<const S> x_unbonded) const {
        S s(0.0);
        for (std::size_t c = 0; c < x_unbonded.size(); ++c) s += (1.0 - x_unbonded[c]) * weights_[c];
        return s;
    }
    /// The class fractions at rho: those of the last density this object solved when rho is that
    /// density, else Newton's method started from them moved along their slope (or cold on the
    /// first call); throws
    /// `ModelFailure` ("Unbonded fraction") where no solver converges.
    [[nodiscard]] const DVec& class_fractions(double rho) const;
    /// The same with g and d ln g/d rho at rho already evaluated.
    [[nodiscard]] const DVec& class_fractions(double rho, double g, double dlngdrho) const;
    /// M at rho g = 1, from the temperature factors, into `unit_` of the classes' size.
    void set_unit() const;
    /// The class weights, matrix and fractions, made on first use: the closed forms of one A and
    /// one B site, or one C site, give the pressure without them.
    void prepare_classes() const;

    const AssociativeCPA* model_;
    double t_;
    std::span<const double> x_;
    double mixed_b_;
    associative::StrengthFactors factors_;
    associative::ClosedForm form_;
    DVec sites_;    // site mole fractions m_j = x_(j), for the closed forms of the sites
    mutable DVec weights_;  // W_c = sum_{j in c} x_(j) n_j
    // M_ce/(rho g): the strengths are linear in g under both rules, so the class matrix at any density
    // is this one times rho g.
    mutable Matrix unit_;
    // The class fractions of the last density solved at this (T, x) (or the last temperature): the
    // same density returns them, a nearby one of the same root search or batch starts Newton there.
    // Only the cost depends on them; an object is used by one thread at a time.
    mutable DVec last_classes_;
    mutable DVec last_slope_;  // dX_c/drho there
    mutable double last_rho_ = -1.0;
    mutable bool warm_ = false;  // whether last_classes_ holds converged fractions
    mutable bool classes_ready_ = false;
};

inline AssociativeCPA::Tx AssociativeCPA::at(double t, std::span<const double> x) const { return Tx(*this, t, x); }
inline double AssociativeCPA::helmholtz(double t, double rho, std::span<const double> x) const {
    return at(t, x).helmholtz(rho);
}
inline double AssociativeCPA::df_dt(double t, double rho, std::span<const double> x) const {
    return at(t, x).df_dt(rho);
}
inline double AssociativeCPA::df_dv(double t, double rho, std::span<const double> x) const {
    // A closed form at one point needs neither the classes' members of the (T, x) object nor the
    // object's making and unmaking, which cost as much as the closed form itself.
    if (form_ != associative::ClosedForm::None) {
        const double factor = factor_plan_.first_at(t);
        const auto [g, dlngdrho] = rdf().g_at(rho, rdf().mixed_b(x));
        const double x1 = form_ == associative::ClosedForm::TwoSites ? x[assoc_.sites[1].owner] : 0.0;
        return closed_form_df_dv(factor, rho, g, dlngdrho, x[assoc_.sites[0].owner], x1);
    }
    return at(t, x).df_dv(rho);
}
inline DVec AssociativeCPA::df_dn(double t, double rho, std::span<const double> x) const {
    return at(t, x).df_dn(rho);
}

}  // namespace ozra::cpa
