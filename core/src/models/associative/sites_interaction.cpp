/*
 * Builds the bonding pairs among the sites and the temperature derivative of their strengths.
 * new_interactions visits each unordered pair of sites once (self-pairs included), keeps those
 * whose types can bond and whose sites are active or named by a binary record, and gives each the
 * record's set values, its combining rule's values or, without a record, cr1's. ECR pairs store no
 * numbers; their derivative is formed from each site's own energy and volume.
 */
#include "models/associative/sites_interaction.hpp"

#include <cmath>
#include <optional>

#include "consts.hpp"
#include "util/text.hpp"

namespace ozra::associative {
namespace {

/// The pair parameters a combining rule gives two sites.
InteractionParams by_rule(const CombiningRuleOption& rule, const Site& a, const Site& b) {
    // mcr1 averages the energies and takes the rule's kappa; any other rule averages the energies
    // and takes the geometric mean of the volumes: energies 16000 and 14000 give 15000, volumes
    // 0.01 and 0.04 give 0.02.
    if (std::holds_alternative<Ecr>(rule)) return EcrParams{};
    const double epsilon = (a.epsilon + b.epsilon) * 0.5;
    if (const auto* mcr1 = std::get_if<Mcr1>(&rule)) return Explicit{epsilon, mcr1->kappa};
    return Explicit{epsilon, std::sqrt(a.kappa * b.kappa)};
}

InteractionParams by_record(const AssociationBinaryRecord* record, const Site& a, const Site& b) {
    // Without a record the pair follows cr1.
    if (!record) return by_rule(Cr1{}, a, b);
    if (const auto* set = std::get_if<SetParameters>(&record->value)) return Explicit{set->epsilon, set->kappa};
    return by_rule(std::get<CombiningRuleOption>(record->value), a, b);
}

/// d/dT of `ecr_factor`.
double ecr_factor_dt(const Site& site, double t) noexcept {
    // -kappa e^(epsilon/RT) epsilon/(R T^2), the T-derivative of kappa e^(epsilon/RT).
    return -site.kappa * std::exp(site.epsilon / (gas_constant * t)) * site.epsilon / (gas_constant * t * t);
}

}  // namespace

std::string display(const InteractionParams& params) {
    if (std::holds_alternative<EcrParams>(params)) return "ECR";
    const auto& e = std::get<Explicit>(params);
    return "(epsilon=" + text::plain(e.epsilon) + ", kappa=" + text::plain(e.kappa) + ")";
}

std::vector<SitesInteraction> SitesInteraction::new_interactions(std::span<const Site> sites,
                                                                 const BinaryMap<AssociationBinaryRecord>& binary) {
    std::vector<SitesInteraction> interactions;
    for (std::size_t j = 0; j < sites.size(); ++j) {
        for (std::size_t l = j; l < sites.size(); ++l) {
            const Site& a = sites[j];
            const Site& b = sites[l];
            if (!can_bond(a.type, b.type)) continue;
            const AssociationBinaryRecord* record = nullptr;
            // Either order of the owners may be stored, so both are tried.
            if (!binary.empty()) {
                auto found = binary.find({a.owner, b.owner});
                if (found == binary.end()) found = binary.find({b.owner, a.owner});
                if (found != binary.end()) record = &found->second;
            }
            // Counts the active ends, 0 to 2: two active sites always bond, two inert ones never.
            const int active = static_cast<int>(a.active()) + static_cast<int>(b.active());
            // Cross association with an inert site (solvation) happens only where a record asks for it.
            if (active == 0 || (active == 1 && !record)) continue;
            // Stored with j <= l in site order, the order mirror's lookup relies on.
            interactions.push_back({a.idx, b.idx, by_record(record, a, b)});
        }
    }
    return interactions;
}

double SitesInteraction::association_strength_jl_dt(std::span<const Site> sites, double t, double b_a,
                                                    double b_b) const noexcept {
    // The T-derivative of kappa e^(epsilon/RT) times the mean co-volume (b_a + b_b)/2.
    if (const auto* e = std::get_if<Explicit>(&params))
        return -std::exp(e->epsilon / (gas_constant * t)) * e->epsilon * e->kappa / (gas_constant * t * t) *
               (b_a + b_b) * 0.5;
    // ECR: the result is the T-derivative of sqrt(b_a b_b fj fl) at fixed co-volumes, by the
    // product rule under the root.
    const double fj = ecr_factor(sites[j], t);
    const double fl = ecr_factor(sites[l], t);
    // An inert partner makes the strength 0 at every temperature; the quotient below would be 0/0.
    if (fj * fl == 0.0) return 0.0;
    return std::sqrt(b_a * b_b) * 0.5 * (ecr_factor_dt(sites[j], t) * fl + ecr_factor_dt(sites[l], t) * fj) /
           std::sqrt(fj * fl);
}

std::string SitesInteraction::display() const {
    return "SitesInteraction(j=" + std::to_string(j) + ", l=" + std::to_string(l) +
           ", params=" + associative::display(params) + ")";
}

}  // namespace ozra::associative
