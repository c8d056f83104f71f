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

/// A pair's own factor, as `temperature_factor` of explicit parameters, to a bit.
double own_factor(double epsilon, double kappa, double rt) noexcept { return exp_minus_one(epsilon / rt) * kappa; }

/// An Elliott site's own factor, as `SitesInteraction::ecr_factor`, to a bit.
double ecr_site_factor(double epsilon, double kappa, double rt) noexcept { return kappa * exp_minus_one(epsilon / rt); }

/// Elliott's rule from the sites' own factors, as `temperature_factor`: an inert partner makes the
/// strength 0.
double ecr_pair_factor(double first, double second) noexcept {
    const double product = first * second;
    return product == 0.0 ? 0.0 : std::sqrt(product);
}

}  // namespace

FactorPlan FactorPlan::from(const AssociativeParameters& p) {
    FactorPlan plan;
    plan.size_ = p.interactions.size();
    const auto same_energy = [](double a, double b) { return a == b; };
    const auto same_site = [](const EcrSite& a, const EcrSite& b) {
        return a.epsilon == b.epsilon && a.kappa == b.kappa;
    };
    std::vector<double> energies;  // per slot of Mean: a distinct site energy [J/mol]
    for (std::size_t k = 0; k < p.interactions.size(); ++k) {
        const SitesInteraction& pair = p.interactions[k];
        const Site& a = p.sites[pair.j];
        const Site& b = p.sites[pair.l];
        if (const auto* e = std::get_if<Explicit>(&pair.params)) {
            // the first earlier pair with the same parameters, itself never a copy
            std::size_t first = k;
            for (std::size_t i = 0; i < k && first == k; ++i)
                if (same_parameters(pair.params, p.interactions[i].params)) first = i;
            if (first != k) {
                plan.copies_.push_back({k, first});
            } else if (e->epsilon == (a.epsilon + b.epsilon) * 0.5) {
                plan.means_.push_back({k, slot_of(energies, a.epsilon, same_energy),
                                       slot_of(energies, b.epsilon, same_energy), e->epsilon, e->kappa});
            } else {
                plan.directs_.push_back({k, e->epsilon, e->kappa});
            }
        } else {
            plan.elliotts_.push_back({k, slot_of(plan.ecr_sites_, EcrSite{a.epsilon, a.kappa}, same_site),
                                      slot_of(plan.ecr_sites_, EcrSite{b.epsilon, b.kappa}, same_site)});
        }
    }
    // where the sites' exponentials are not fewer than the pairs they serve, each pair evaluates its own
    if (energies.size() >= plan.means_.size()) {
        for (const Mean& mean : plan.means_) plan.directs_.push_back({mean.k, mean.epsilon, mean.kappa});
        plan.means_.clear();
        energies.clear();
    }
    for (const double energy : energies) plan.half_energies_.push_back(energy * 0.5);
    return plan;
}

StrengthFactors FactorPlan::at(double t) const {
    const double rt = gas_constant * t;
    StrengthFactors factors(size_, for_overwrite);
    // exp(eps_s/(2RT)) per distinct site energy, whose products give the pairs' exp(eps_jl/RT) without a
    // square root (inline up to 64 components of three site types each)
    SmallVector<double, 3 * inline_components> exps(half_energies_.size(), for_overwrite);
    for (std::size_t s = 0; s < half_energies_.size(); ++s) exps[s] = std::exp(half_energies_[s] / rt);
    for (const Mean& pair : means_) {
        const double mean = exps[pair.first] * exps[pair.second];
        factors[pair.k] = mean >= 2.0 && mean < std::numeric_limits<double>::infinity()
                              ? (mean - 1.0) * pair.kappa
                              : own_factor(pair.epsilon, pair.kappa, rt);
    }
    for (const Direct& pair : directs_) factors[pair.k] = own_factor(pair.epsilon, pair.kappa, rt);
    if (!elliotts_.empty()) {
        // one expm1 per distinct Elliott site
        SmallVector<double, 3 * inline_components> ecr(ecr_sites_.size(), for_overwrite);
        for (std::size_t s = 0; s < ecr_sites_.size(); ++s)
            ecr[s] = ecr_site_factor(ecr_sites_[s].epsilon, ecr_sites_[s].kappa, rt);
        for (const Elliott& pair : elliotts_) factors[pair.k] = ecr_pair_factor(ecr[pair.first], ecr[pair.second]);
    }
    for (const Copy& pair : copies_) factors[pair.k] = factors[pair.first];
    return factors;
}

double FactorPlan::first_at(double t) const {
    // A plan of one pair holds one direct pair or one of Elliott's rule: a mean of site energies alone
    // serves no other pair and is evaluated directly (`from`).
    const double rt = gas_constant * t;
    for (const Direct& pair : directs_)
        if (pair.k == 0) return own_factor(pair.epsilon, pair.kappa, rt);
    for (const Elliott& pair : elliotts_) {
        if (pair.k != 0) continue;
        const EcrSite& a = ecr_sites_[pair.first];
        const EcrSite& b = ecr_sites_[pair.second];
        return ecr_pair_factor(ecr_site_factor(a.epsilon, a.kappa, rt), ecr_site_factor(b.epsilon, b.kappa, rt));
    }
    return at(t)[0];
}

}  // namespace ozra::associative
