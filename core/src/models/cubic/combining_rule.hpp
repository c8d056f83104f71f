#pragma once

#include <cmath>
#include <concepts>

namespace ozra::cubic::combining {

/// The pair values (a_ij, b_ij, c_ij) of two components from their own (a_i, b_i, c_i).
template <class C>
concept CombiningRuleModel = requires(double v) {
    { C::a(v, v) } -> std::same_as<double>;
    { C::b(v, v) } -> std::same_as<double>;
    { C::c(v, v) } -> std::same_as<double>;
};

/// Geometric mean for a, arithmetic means for b and c; the pair of a component with itself gives its
/// own values. The arithmetic means make the mixture's b and c linear in x, which the mixing rule
/// sums in O(n); no pair matrix is stored.
struct Classic {
    static double a(double ai, double aj) { return std::sqrt(aj * ai); }
    static double b(double bi, double bj) { return (bj + bi) * 0.5; }
    static double c(double ci, double cj) { return (cj + ci) * 0.5; }
};
static_assert(CombiningRuleModel<Classic>);

}  // namespace ozra::cubic::combining
