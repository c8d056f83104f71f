#pragma once

#include <cmath>
#include <concepts>
#include <span>
#include <tuple>

#include "util/matrix.hpp"

namespace ozra::cubic::combining {

/// Pair matrices (a_ij, b_ij, c_ij) from the component values (a_i, b_i, c_i).
template <class C>
concept CombiningRuleModel = requires(std::span<const double> v) {
    { C::apply(v, v, v) } -> std::same_as<std::tuple<Matrix, Matrix, Matrix>>;
};

/// Geometric mean for a, arithmetic means for b and c; the diagonals are the component values.
struct Classic {
    static std::tuple<Matrix, Matrix, Matrix> apply(std::span<const double> a, std::span<const double> b,
                                                    std::span<const double> c) {
        const std::size_t n = a.size();
        Matrix aij(n), bij(n), cij(n);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) {
                aij(i, j) = std::sqrt(a[j] * a[i]);
                bij(i, j) = (b[j] + b[i]) * 0.5;
                cij(i, j) = (c[j] + c[i]) * 0.5;
            }
        }
        return {std::move(aij), std::move(bij), std::move(cij)};
    }
};
static_assert(CombiningRuleModel<Classic>);

}  // namespace ozra::cubic::combining
