#pragma once

#include <cstddef>
#include <string>

namespace ozra::associative {

/// Association site types: A bonds with B and C, B with A and C, C with every type (itself included).
enum class SiteType { A, B, C };

/// "A", "B" or "C"
char letter(SiteType type) noexcept;

/// Whether a site of type `first` can bond with a site of type `second`.
constexpr bool can_bond(SiteType first, SiteType second) noexcept {
    return first == SiteType::C || second == SiteType::C || first != second;
}

/// One site type of one component, with its multiplicity and the owner's association energy and volume.
struct Site {
    SiteType type = SiteType::A;
    std::size_t owner = 0;  // component index
    std::size_t idx = 0;    // index in the site list
    double mul = 0.0;       // multiplicity n_j
    double epsilon = 0.0;   // J/mol
    double kappa = 0.0;     // dimensionless

    /// A site takes part in association when both its energy and its volume are nonzero.
    [[nodiscard]] bool active() const noexcept { return epsilon != 0.0 && kappa != 0.0; }
    /// "Site(type=A, owner=0, idx=0, mul=2, epsilon=16655, kappa=0.0692)"
    [[nodiscard]] std::string display() const;
};

}  // namespace ozra::associative
