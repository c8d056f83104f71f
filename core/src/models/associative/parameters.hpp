#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "models/associative/records.hpp"
#include "models/associative/sites.hpp"
#include "models/associative/sites_interaction.hpp"
#include "parameters/records.hpp"

namespace ozra::associative {

/// The sites of all components and the pairs among them that bond: fixed at assembly, read at every
/// evaluation. na, nb, nc count site entries (not multiplicities) and select the solver's closed forms.
struct AssociativeParameters {
    std::vector<Site> sites;
    std::vector<SitesInteraction> interactions;
    std::size_t na = 0;
    std::size_t nb = 0;
    std::size_t nc = 0;
    // The records the parameters were assembled from, kept to write them back.
    std::vector<AssociationPureRecord> pure_sources;
    BinaryMap<AssociationBinaryRecord> binary_sources;

    /// One site per component and nonzero multiplicity (A, then B, then C, component by component)
    /// and their interactions. The properties are not used.
    static AssociativeParameters from_raw(const std::vector<AssociationPureRecord>& pure,
                                          const BinaryMap<AssociationBinaryRecord>& binary,
                                          const std::optional<Properties>& properties = std::nullopt);

    [[nodiscard]] std::size_t size() const noexcept { return sites.size(); }
    [[nodiscard]] std::string display() const;
};

}  // namespace ozra::associative
