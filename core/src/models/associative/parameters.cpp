/*
 * Assembles the association parameters from one record per component: each nonzero A, B or C
 * multiplicity adds one site entry, component by component, and the bonding pairs are then derived
 * from the finished site list and the binary records, which are kept on the result. display
 * renders the counters, sites and interactions as indented text.
 */
#include "models/associative/parameters.hpp"

#include "util/text.hpp"

namespace ozra::associative {

AssociativeParameters AssociativeParameters::from_raw(const std::vector<AssociationPureRecord>& pure,
                                                      const BinaryMap<AssociationBinaryRecord>& binary,
                                                      const std::optional<Properties>&) {
    AssociativeParameters p;
    for (std::size_t i = 0; i < pure.size(); ++i) {
        const AssociationPureRecord& r = pure[i];
        // A zero multiplicity adds nothing, so idx (the list size before the push) stays
        // contiguous; count tallies entries, not multiplicities, so na=2 adds one A site with mul
        // 2 and raises p.na by one.
        const auto add = [&](SiteType type, std::uint32_t mul, std::size_t& count) {
            if (mul == 0) return;
            p.sites.push_back({type, i, p.sites.size(), static_cast<double>(mul), r.epsilon, r.kappa});
            ++count;
        };
        add(SiteType::A, r.na, p.na);
        add(SiteType::B, r.nb, p.nb);
        add(SiteType::C, r.nc, p.nc);
    }
    // The pairs need the complete site list, so they are built only after every component has
    // added its sites.
    p.interactions = SitesInteraction::new_interactions(p.sites, binary);
    p.pure_sources = pure;
    p.binary_sources = binary;
    return p;
}

std::string AssociativeParameters::display() const {
    constexpr std::string_view joiner = ",\n\t   ";
    return "AssociativeParameters(\n\tna=" + std::to_string(na) + ", nb=" + std::to_string(nb) +
           ", nc=" + std::to_string(nc) + ",\n\tsites=[\n\t   " +
           text::join(sites, joiner, [](const Site& s) { return s.display(); }) + "],\n\tinteractions=[\n\t   " +
           text::join(interactions, joiner, [](const SitesInteraction& s) { return s.display(); }) + "])";
}

}  // namespace ozra::associative
