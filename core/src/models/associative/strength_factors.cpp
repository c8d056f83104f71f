#include "models/associative/strength_factors.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include "consts.hpp"

namespace ozra::associative {
namespace {

/// The index of value in slots, appended where it is new.
template <class T, class Same>
std::size_t slot_of(std::vector<T>& slots, const T& value, Same same) {
    const auto found = std::ranges::find_if(slots, [&](const T& s) { return same(s, value); });
    if (found != slots.end()) return static_cast<std::size_t>(found - slots.begin());
    slots.push_back(value);
    return slots.size() - 1;
}

/// e^x - 1: from exp where e^x >= 2 (x > 0.7), so that the subtraction loses at most one bit, from
/// expm1 below; the library's expm1 costs two to three exponentials.
double exp_minus_one(double x) noexcept { return x > 0.7 ? std::exp(x) - 1.0 : std::expm1(x); }

}  // namespace

FactorPlan FactorPlan::from(const AssociativeParameters& p) {
    FactorPlan plan;
    const auto same_energy = [](double a, double b) { return a == b; };
    const auto same_site = [](const EcrSite& a, const EcrSite& b) {
        return a.epsilon == b.epsilon && a.kappa == b.kappa;
    };
    std::size_t means = 0;
    for (std::size_t k = 0; k < p.interactions.size(); ++k) {
        const SitesInteraction& pair = p.interactions[k];
        const Site& a = p.sites[pair.j];
        const Site& b = p.sites[pair.l];
        Recipe recipe;
        if (const auto* e = std::get_if<Explicit>(&pair.params)) {
            recipe.epsilon = e->epsilon;
            recipe.kappa = e->kappa;
            for (std::size_t i = 0; i < k && recipe.kind == Kind::Direct; ++i) {
                if (!same_parameters(pair.params, p.interactions[i].params)) continue;
                recipe.kind = Kind::Copy;
                recipe.first = i;
            }
            if (recipe.kind == Kind::Direct && e->epsilon == (a.epsilon + b.epsilon) * 0.5) {
                recipe.kind = Kind::Mean;
                recipe.first = slot_of(plan.energies_, a.epsilon, same_energy);
                recipe.second = slot_of(plan.energies_, b.epsilon, same_energy);
                ++means;
            }
        } else {
            recipe.kind = Kind::Elliott;
            recipe.first = slot_of(plan.ecr_sites_, EcrSite{a.epsilon, a.kappa}, same_site);
            recipe.second = slot_of(plan.ecr_sites_, EcrSite{b.epsilon, b.kappa}, same_site);
        }
        plan.recipes_.push_back(recipe);
    }
    // where the sites' exponentials are not fewer than the pairs they serve, each pair evaluates its own
    if (plan.energies_.size() >= means) {
        for (Recipe& recipe : plan.recipes_)
            if (recipe.kind == Kind::Mean) recipe.kind = Kind::Direct;
        plan.energies_.clear();
    }
    return plan;
}

StrengthFactors FactorPlan::at(double t) const {
    const double rt = gas_constant * t;
    // one exponential per distinct site energy, one expm1 per distinct Elliott site (inline up to 64
    // components of three site types each)
    SmallVector<double, 3 * inline_components> exps(energies_.size(), for_overwrite);
    // exp(eps_s/(2RT)), whose products give the pairs' exp(eps_jl/RT) without a square root
    for (std::size_t s = 0; s < energies_.size(); ++s) exps[s] = std::exp(energies_[s] * 0.5 / rt);
    SmallVector<double, 3 * inline_components> ecr(ecr_sites_.size(), for_overwrite);
    // as `SitesInteraction::ecr_factor`, to a bit
    for (std::size_t s = 0; s < ecr_sites_.size(); ++s)
        ecr[s] = ecr_sites_[s].kappa * exp_minus_one(ecr_sites_[s].epsilon / (gas_constant * t));
    StrengthFactors factors(recipes_.size(), for_overwrite);
    for (std::size_t k = 0; k < recipes_.size(); ++k) {
        const Recipe& recipe = recipes_[k];
        switch (recipe.kind) {
            case Kind::Copy: factors[k] = factors[recipe.first]; break;
            case Kind::Mean: {
                const double mean = exps[recipe.first] * exps[recipe.second];
                factors[k] = mean >= 2.0 && mean < std::numeric_limits<double>::infinity()
                                 ? (mean - 1.0) * recipe.kappa
                                 : exp_minus_one(recipe.epsilon / rt) * recipe.kappa;
                break;
            }
            case Kind::Elliott: {
                // as `temperature_factor`: an inert partner makes the strength 0
                const double product = ecr[recipe.first] * ecr[recipe.second];
                factors[k] = product == 0.0 ? 0.0 : std::sqrt(product);
                break;
            }
            // as `temperature_factor` of explicit parameters, to a bit
            case Kind::Direct: factors[k] = exp_minus_one(recipe.epsilon / rt) * recipe.kappa; break;
        }
    }
    return factors;
}

}  // namespace ozra::associative
