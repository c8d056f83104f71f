#pragma once

#include <cmath>

#include <cstddef>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "autodiff/dual.hpp"
#include "consts.hpp"
#include "models/associative/records.hpp"
#include "models/associative/sites.hpp"
#include "parameters/records.hpp"

namespace ozra::associative {

/// Cross energy and volume of a site pair, from which its strength follows.
struct Explicit {
    double epsilon = 0.0;  // J/mol
    double kappa = 0.0;
};
/// Elliott's rule: the strength is the geometric mean of the two sites' self strengths.
struct EcrParams {};

using InteractionParams = std::variant<Explicit, EcrParams>;

/// Whether two interactions have the same parameters (hence strengths of the same function of T for
/// explicit ones).
inline bool same_parameters(const InteractionParams& a, const InteractionParams& b) noexcept {
    if (a.index() != b.index()) return false;
    if (const auto* e = std::get_if<Explicit>(&a)) {
        const auto& f = std::get<Explicit>(b);
        return e->epsilon == f.epsilon && e->kappa == f.kappa;
    }
    return true;
}

/// "ECR" or "(epsilon=.., kappa=..)"
std::string display(const InteractionParams& params);

/// One pair of sites (j <= l, indices into the site list) that bond, with the parameters of the pair.
struct SitesInteraction {
    std::size_t j = 0;
    std::size_t l = 0;
    InteractionParams params;

    /// Every pair the site types allow and the component records make active, ordered by j then l.
    static std::vector<SitesInteraction> new_interactions(std::span<const Site> sites,
                                                          const BinaryMap<AssociationBinaryRecord>& binary);

    /// Association strength Delta_jl [m3/mol] at T [K], with the owners' effective co-volumes
    /// (co-volume times the radial distribution function) b_a and b_b:
    /// `strength(temperature_factor(sites, t), b_a, b_b)`.
    [[nodiscard]] double association_strength_jl(std::span<const Site> sites, double t, double b_a,
                                                 double b_b) const noexcept {
        return strength(temperature_factor(sites, t), b_a, b_b);
    }
    /// The part of the strength that depends on T only: kappa (exp(epsilon/RT) - 1) of the pair, or
    /// the geometric mean of the two sites' factors for Elliott's rule. Evaluated once per temperature
    /// where many densities follow.
    template <class S>
    [[nodiscard]] S temperature_factor(std::span<const Site> sites, const S& t) const noexcept {
        using std::expm1, std::sqrt;
        if (const auto* e = std::get_if<Explicit>(&params)) return expm1(e->epsilon / (gas_constant * t)) * e->kappa;
        const S product = ecr_factor(sites[j], t) * ecr_factor(sites[l], t);
        // An inert partner makes the strength 0 at every temperature, with every derivative.
        if (autodiff::value(product) == 0.0) return S(0.0);
        return sqrt(product);
    }
    /// The strength from the temperature factor and the effective co-volumes.
    template <class S>
    [[nodiscard]] S strength(const S& factor, const S& b_a, const S& b_b) const noexcept {
        using std::sqrt;
        if (std::holds_alternative<Explicit>(params)) return factor * (b_a + b_b) * 0.5;
        return sqrt(b_a * b_b) * factor;
    }
    /// kappa (exp(epsilon/RT) - 1), the self-association factor of one site in Elliott's rule.
    template <class S>
    [[nodiscard]] static S ecr_factor(const Site& site, const S& t) noexcept {
        using std::expm1;
        return site.kappa * expm1(site.epsilon / (gas_constant * t));
    }
    /// dDelta_jl/dT at fixed effective co-volumes.
    [[nodiscard]] double association_strength_jl_dt(std::span<const Site> sites, double t, double b_a,
                                                    double b_b) const noexcept;

    /// "SitesInteraction(j=0, l=1, params=(epsilon=16655, kappa=0.0692))"
    [[nodiscard]] std::string display() const;
};

}  // namespace ozra::associative
