#pragma once

#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "autodiff/dual.hpp"
#include "consts.hpp"
#include "util/small_buffer.hpp"

namespace ozra {

/// One named term of a model's F, such as the cubic or the association term of CPA: it refers to the
/// part of the model that evaluates it, for every scalar type, given the model's inner unknowns.
template <class Part>
struct Term {
    std::string_view name;
    const Part& part;

    template <class S>
    [[nodiscard]] S alphar(const S& t, const S& rho, std::span<const S> x, std::span<const double> inner) const {
        return part.alphar(t, rho, x, inner);
    }
};

/// F of a model that is a sum of terms (a tuple of `Term`s): the sum of theirs, for every scalar type, so
/// that every derivative the engine takes is the sum of the terms' derivatives.
template <class S, class Terms>
S sum_of_terms(const Terms& terms, const S& t, const S& rho, std::span<const S> x, std::span<const double> inner) {
    return std::apply([&](const auto&... term) { return (term.alphar(t, rho, x, inner) + ...); }, terms);
}

/// One term's share of the residual Helmholtz energy [J/mol] and of the pressure [Pa] at (T, rho, x).
struct ContributionValue {
    std::string_view name;
    double helmholtz;
    double pressure;
};

/// The share of every term of `model` (its `terms()`): A_k = RT F_k and P_k = rho RT rho dF_k/drho, one
/// dual pass in rho each. The shares add up to A^res and to P - rho R T.
template <class M>
std::vector<ContributionValue> contribution_values(const M& model, double t, double rho, std::span<const double> x) {
    using D = autodiff::Dual<double>;
    const DVec inner = model.prepare(t, rho, x);
    SmallVector<D, inline_components> xs(x.size(), D(0.0));
    for (std::size_t k = 0; k < x.size(); ++k) xs[k] = D(x[k]);
    const double rt = gas_constant * t;
    std::vector<ContributionValue> out;
    std::apply(
        [&](const auto&... term) {
            const auto share = [&](const auto& one) {
                const D f = one.alphar(D(t), autodiff::variable<D>(rho, 1u), std::span<const D>(xs.data(), x.size()),
                                       inner.span());
                out.push_back({one.name, rt * f.v, rho * rt * rho * f.d});
            };
            (share(term), ...);
        },
        model.terms());
    return out;
}

}  // namespace ozra
