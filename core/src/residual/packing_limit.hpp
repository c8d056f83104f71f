#pragma once

#include <concepts>

namespace ozra {

/// Where a model's densities end: `max_density` is the share `max_density_share` of the packing limit,
/// and `pole` tells whether the pressure diverges to +infinity there (so that a root above
/// `max_density` can be bracketed between the two).
struct PackingLimit {
    double max_density_share;
    bool pole;
};

/// The packing limit of the residual at fixed (T, x): the model's `packing_limit()` where it declares
/// one, else `max_density` itself with no pole known beyond it (the density search then ends at
/// `max_density`).
template <class E>
constexpr PackingLimit packing_limit(const E& tx) noexcept {
    if constexpr (requires {
                      { tx.packing_limit() } noexcept -> std::same_as<PackingLimit>;
                  }) {
        return tx.packing_limit();
    } else {
        return {1.0, false};
    }
}

}  // namespace ozra
