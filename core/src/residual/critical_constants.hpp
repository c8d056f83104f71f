#pragma once

#include <concepts>
#include <cstddef>
#include <expected>
#include <string>

#include "residual/derivatives.hpp"
#include "residual/pure_critical_point.hpp"
#include "util/small_buffer.hpp"

namespace ozra {

/// Critical temperature [K], critical pressure [Pa] and acentric factor of every pure component: what
/// the correlation of Wilson (1968) needs for the first estimates of K-values and saturation points.
struct PureCriticalConstants {
    DVec tc, pc, w;
};

/// The same of one pure component.
struct ComponentCriticalConstants {
    double tc, pc, w;
};

/// The critical constants of pure component i from the model's own critical point (where the pure
/// fluid's dP/drho and d2P/drho2 vanish) and its vapour pressure at Tr = 0.7 for the acentric factor,
/// through the derivative engine; a model the engine cannot differentiate reports that it has none.
template <class M>
std::expected<ComponentCriticalConstants, std::string> critical_constants_of_component(const M& model, std::size_t i) {
    if constexpr (Differentiable<M>) {
        DVec unit(model.components(), 0.0);
        unit[i] = 1.0;
        return pure_critical_constants_from_model<M, ComponentCriticalConstants>(model, i, model.components(),
                                                                                 model.max_density(unit.span()));
    } else {
        return std::unexpected("no critical constants for component " + std::to_string(i) +
                               " (the model gives none and no residual the derivative engine can differentiate)");
    }
}

/// The critical constants of every component: the model's `pure_critical_constants()` where it gives
/// them (or an error), else `critical_constants_of_component` of each.
template <class M>
std::expected<PureCriticalConstants, std::string> pure_critical_constants(const M& model) {
    if constexpr (requires {
                      {
                          model.pure_critical_constants()
                      } -> std::convertible_to<std::expected<PureCriticalConstants, std::string>>;
                  }) {
        return model.pure_critical_constants();
    } else {
        const std::size_t n = model.components();
        PureCriticalConstants c{DVec(n), DVec(n), DVec(n)};
        for (std::size_t i = 0; i < n; ++i) {
            const auto component = critical_constants_of_component(model, i);
            if (!component) return std::unexpected(component.error());
            c.tc[i] = component->tc;
            c.pc[i] = component->pc;
            c.w[i] = component->w;
        }
        return c;
    }
}

}  // namespace ozra
