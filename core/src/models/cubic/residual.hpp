#pragma once

#include <cmath>
#include <cstddef>
#include <span>

#include "consts.hpp"
#include "models/cubic/parameters.hpp"
#include "util/small_buffer.hpp"

namespace ozra::cubic {

/// delta1 and delta2 of the generalized cubic: (0, 1) for srk, (1 - sqrt 2, 1 + sqrt 2) for Peng-Robinson.
struct Deltas {
    double delta1;
    double delta2;
};
inline constexpr Deltas srk_deltas{0.0, 1.0};
inline constexpr Deltas pr_deltas{-0.41421356237309515, 2.414213562373095};
[[nodiscard]] constexpr Deltas deltas_of(CubicModelOption model) noexcept {
    return model == CubicModelOption::Srk ? srk_deltas : pr_deltas;
}

/// F = A^res/(nRT) per mole of the generalized cubic with a volume shift, from the mixture's a, b, c at
/// (T, rho), written in rho so that its derivatives keep their precision down to the dilute gas:
///   F = -ln(1 + (c - b) rho) - a/(R T b (delta2 - delta1)) ln((1 + (c + delta2 b) rho)/(1 + (c + delta1 b) rho)),
/// the same function as the volume form of the tuned path (-ln(E/v) with E = v + c - b, and so on).
template <class S>
S cubic_helmholtz(const S& a, const S& b, const S& c, Deltas d, const S& t, const S& rho) {
    using std::log1p;
    const S attraction = log1p((c + d.delta2 * b) * rho) - log1p((c + d.delta1 * b) * rho);
    return -log1p((c - b) * rho) - a / (gas_constant * t * b * (d.delta2 - d.delta1)) * attraction;
}

/// dF/dv at (T, rho) of the mixture a, b, c (v = 1/rho), -(b - c)/(v E) + a/(R T D1 D2) with E, D1, D2 as
/// above: the hot operation of the density searches, generic in rho so that a dual number gives its
/// slope exactly (dP/drho = RT (1 - d(dF/dv)/drho)); with doubles the tuned path's very operations.
template <class S>
S cubic_df_dv(double a, double b, double c, Deltas d, double t, const S& rho) {
    const S v = 1.0 / rho;
    const S big_v = c + v;
    const S e = big_v - b;
    const S d1 = b * d.delta1 + big_v;
    const S d2 = b * d.delta2 + big_v;
    const S h = gas_constant_inv / d1 / d2;
    return -(b - c) / v / e + h * a / t;
}

/// The quadratic mixing rule written plainly, for every scalar type: over all ordered pairs,
///   a = sum_i y_i sum_j y_j (1 - k_ij(T)), y_i = x_i sqrt(a_i alpha_i),
/// and b = sum_ij x_i x_j (b_i + b_j)/2 = (sum_i x_i)(sum_j x_j b_j), c alike.
/// The derivative engine differentiates through it; the tuned rule must agree with it to rounding.
template <class S>
struct PlainMixture {
    S a;
    S b;
    S c;
};

template <class S>
PlainMixture<S> plain_mixture(const CubicParameters& p, const S& t, std::span<const S> x) {
    using std::sqrt;
    const std::size_t n = p.components();
    PlainMixture<S> m{S(0.0), S(0.0), S(0.0)};
    // y_i = x_i sqrt(a_i alpha_i) once per component (alpha is the costly part for dual numbers); the pairs
    // then multiply by constants where no k_ij depends on T
    SmallVector<S, inline_components> y(n, S(0.0));
    for (std::size_t i = 0; i < n; ++i) y[i] = x[i] * (sqrt(p.a[i]) * sqrt_alpha_of(p.alpha, i, p.tc[i], t));
    S x_sum(0.0), b_sum(0.0), c_sum(0.0);
    for (std::size_t i = 0; i < n; ++i) {
        S row(0.0);
        if (p.kij.depends_on_t()) {
            const double* k_a = p.kij.a_row(i);
            const double* k_b = p.kij.b_row(i);
            for (std::size_t j = 0; j < n; ++j) row += y[j] * (1.0 - (k_b[j] * t + k_a[j]));
        } else {
            const double* not_k = p.kij.not_k_row(i);
            for (std::size_t j = 0; j < n; ++j) row += y[j] * not_k[j];
        }
        m.a += y[i] * row;
        x_sum += x[i];
        b_sum += x[i] * p.b[i];
        c_sum += x[i] * p.c[i];
    }
    m.b = x_sum * b_sum;
    m.c = x_sum * c_sum;
    return m;
}

/// F of the cubic model at (T, rho, x) for every scalar type, through the plain mixing rule.
template <class S>
S cubic_alphar(const CubicParameters& p, const S& t, const S& rho, std::span<const S> x) {
    const PlainMixture<S> m = plain_mixture(p, t, x);
    return cubic_helmholtz(m.a, m.b, m.c, deltas_of(p.model), t, rho);
}

}  // namespace ozra::cubic
