#pragma once

#include <cmath>
#include <concepts>
#include <span>
#include <variant>

#include "consts.hpp"
#include "contribution/contribution.hpp"
#include "models/cpa/mod.hpp"
#include "models/cubic/mod.hpp"
#include "util/small_buffer.hpp"

namespace ozra {

/// Critical temperature [K], critical pressure [Pa] and acentric factor of every component: what the
/// correlation of Wilson (1968) needs for the first estimates of K-values and saturation points.
struct CriticalConstants {
    DVec tc, pc, w;
};

namespace wilson_detail {

/// Soave's kappa(omega) of the model, inverted (the quadratic of Soave, 1972, and of Peng and
/// Robinson, 1976); kappa beyond the parabola's top gives the omega of the top.
inline double omega_from_kappa(double kappa, cubic::CubicModelOption model) {
    const bool srk = model == cubic::CubicModelOption::Srk;
    const double c0 = srk ? 0.48 : 0.37464, c1 = srk ? 1.574 : 1.54226, c2 = srk ? 0.176 : 0.26992;
    const double discriminant = c1 * c1 - 4.0 * c2 * (kappa - c0);
    return (c1 - std::sqrt(std::fmax(discriminant, 0.0))) / (2.0 * c2);
}

}  // namespace wilson_detail

/// The cubic model's own values where its records carry them (tc, and pc and omega of classic
/// records); otherwise pc = R Omega_b tc / b and omega from the model's alpha at Tr = 0.7, read as
/// a Soave alpha, sqrt(alpha) = 1 + kappa (1 - sqrt(0.7)).
inline CriticalConstants critical_constants(const cubic::Cubic& model) {
    const auto& p = model.parameters();
    const std::size_t n = p.components();
    const double omega_b = p.model == cubic::CubicModelOption::Srk ? 0.08664 : 0.07780;
    CriticalConstants c{DVec(n), DVec(n), DVec(n)};
    for (std::size_t i = 0; i < n; ++i) {
        c.tc[i] = p.tc[i];
        const cubic::CubicPureRecord* source = i < p.pure_sources.size() ? &p.pure_sources[i] : nullptr;
        const auto* classic = source ? std::get_if<cubic::Classic>(&source->parameters) : nullptr;
        c.pc[i] = classic ? classic->pc : omega_b * gas_constant * p.tc[i] / p.bij(i, i);
        const auto* soave = source ? std::get_if<cubic::SoaveRecord>(&source->alpha) : nullptr;
        if (soave) {
            c.w[i] = soave->w;
        } else {
            DVec alpha(n);
            cubic::alpha(p.alpha, p.tc, 0.7 * p.tc[i], alpha.data());
            const double kappa = (std::sqrt(alpha[i]) - 1.0) / (1.0 - std::sqrt(0.7));
            c.w[i] = wilson_detail::omega_from_kappa(kappa, p.model);
        }
    }
    return c;
}

/// CPA: the constants of its cubic part (for associating components only a rough estimate, since
/// association carries much of their attraction; enough for first estimates).
inline CriticalConstants critical_constants(const cpa::CPA& model) { return critical_constants(model.cubic()); }

inline CriticalConstants critical_constants(const PyContribution& model) {
    return std::visit([](const auto& m) { return critical_constants(m); }, model.model());
}

/// A model that can give `CriticalConstants` for its components: those above, and any other model
/// with a `critical_constants` found by argument-dependent lookup.
template <class R>
concept HasCriticalConstants = requires(const R& r) {
    { critical_constants(r) } -> std::same_as<CriticalConstants>;
};

/// ln K_i = ln(pc_i / P) + 5.373 (1 + omega_i)(1 - tc_i / T), the K-values y_i / x_i of Wilson (1968).
inline void wilson_ln_k(const CriticalConstants& c, double t, double p, std::span<double> ln_k) {
    for (std::size_t i = 0; i < ln_k.size(); ++i)
        ln_k[i] = std::log(c.pc[i] / p) + 5.373 * (1.0 + c.w[i]) * (1.0 - c.tc[i] / t);
}

}  // namespace ozra
