#pragma once

#include <concepts>

namespace ozra {

/// How a model tells a clear gas from a clear liquid by density, as shares of its `max_density`: a
/// phase below `gas_below` is clearly a gas, one above `liquid_above` clearly a liquid, and one in
/// between (near a critical point) neither.
struct GasLiquidBounds {
    double gas_below;
    double liquid_above;
};

/// The model's `gas_liquid_bounds()` where it declares them, else those of the cubic equations of
/// state, where a molar volume above four and a half co-volumes (a quarter of the maximum density) is
/// a gas and one below twice the co-volume (0.6 of it) a liquid.
template <class M>
constexpr GasLiquidBounds gas_liquid_bounds(const M& model) noexcept {
    if constexpr (requires {
                      { model.gas_liquid_bounds() } noexcept -> std::same_as<GasLiquidBounds>;
                  }) {
        return model.gas_liquid_bounds();
    } else {
        return {0.25, 0.6};
    }
}

}  // namespace ozra
