/*
 * Defines the derivative engine's templates: F(T, V, n) is written as N times the model's per-mole
 * alphar, with T, V, the amounts or a line parameter s seeded as nested dual numbers. Each dual
 * level is one bit, and `part` or `top` of the result reads the mixed derivative along the chosen
 * bits. Every public entry first calls `prepare` once at the point's plain values and passes that
 * inner state to every pass as doubles, so it is held fixed and never differentiated.
 * `residual_derivatives` runs only the passes the flags need, `directional_derivatives` runs three
 * third-order passes in s, and `reduced_derivative` picks the nesting depth at compile time and
 * turns T derivatives into tau ones.
 */
#pragma once

// The definitions of the derivative engine's templates, for the files that instantiate them for a model.

#include <cstddef>
#include <span>
#include <utility>

#include "autodiff/dual.hpp"
#include "residual/derivatives.hpp"

namespace ozra {
namespace engine {

using autodiff::Dual;
using autodiff::part;
using autodiff::top;
using autodiff::variable;

/// Levels of the hyper-dual passes: bit 0 the inner eps, bit 1 the outer one.
inline constexpr unsigned inner = 1u, outer = 2u, both = 3u;

/// F(T, V, n) = N F(T, N/V, n/N), N = sum n, in the scalar type S, with T, V and each n_i seeded along
/// the levels given.
template <class S, class M>
S total_helmholtz(const M& model, std::span<const double> prepared, double t, unsigned t_levels, double v,
                  unsigned v_levels, std::span<const double> n, std::size_t i, unsigned i_levels, std::size_t j,
                  unsigned j_levels) {
    // When i == j both level sets land on one amount; for the diagonal of F_nn (outer and inner)
    // that gives levels 3, so the top part is d2F/dn_i^2.
    const std::size_t count = n.size();
    SmallVector<S, inline_components> amounts(count, S(0.0));
    S total(0.0);
    for (std::size_t k = 0; k < count; ++k) {
        unsigned levels = 0;
        if (k == i) levels |= i_levels;
        if (k == j) levels |= j_levels;
        amounts[k] = variable<S>(n[k], levels);
        total += amounts[k];
    }
    // x and rho are built from the seeded amounts, so a change in n_i also moves every x_k and the
    // density through N.
    SmallVector<S, inline_components> x(count, S(0.0));
    for (std::size_t k = 0; k < count; ++k) x[k] = amounts[k] / total;
    const S rho = total / variable<S>(v, v_levels);
    return total * model.alphar(variable<S>(t, t_levels), rho, std::span<const S>(x.data(), count), prepared);
}

// An index no component has, so a pass given it seeds no amount.
inline constexpr std::size_t none = static_cast<std::size_t>(-1);

/// F(T, V, n + s dn) in the scalar type S, with s seeded along `s_levels` and T and V along theirs.
template <class S, class M>
S directional_helmholtz(const M& model, std::span<const double> prepared, double t, unsigned t_levels, double v,
                        unsigned v_levels, std::span<const double> n, std::span<const double> dn, unsigned s_levels) {
    const std::size_t count = n.size();
    // s has value 0 so the line is evaluated at n itself; the amounts n + s dn carry dn in their
    // eps parts.
    const S s = variable<S>(0.0, s_levels);
    SmallVector<S, inline_components> amounts(count, S(0.0));
    S total(0.0);
    for (std::size_t k = 0; k < count; ++k) {
        amounts[k] = S(n[k]) + dn[k] * s;
        total += amounts[k];
    }
    SmallVector<S, inline_components> x(count, S(0.0));
    for (std::size_t k = 0; k < count; ++k) x[k] = amounts[k] / total;
    const S rho = total / variable<S>(v, v_levels);
    return total * model.alphar(variable<S>(t, t_levels), rho, std::span<const S>(x.data(), count), prepared);
}

}  // namespace engine

template <Differentiable M>
DirectionalDerivatives directional_derivatives(const M& model, double t, double v, std::span<const double> n,
                                               std::span<const double> dn) {
    using namespace engine;
    using Third = Dual<Dual<Dual<double>>>;
    // Mole fractions and rho = N/V at the point, only to converge the model's inner unknowns
    // there.
    double total = 0.0;
    for (const double amount : n) total += amount;
    DVec x(n.size(), for_overwrite);
    for (std::size_t k = 0; k < n.size(); ++k) x[k] = n[k] / total;
    const DVec prepared = model.prepare(t, total / v, x.span());
    const std::span<const double> p = prepared.span();
    DirectionalDerivatives out;
    // s on all three levels (7): bits 0 and 1 give d2F/ds2, the top d3F/ds3.
    const Third cubic = directional_helmholtz<Third>(model, p, t, 0, v, 0, n, dn, 7u);
    out.f_ss = part(cubic, 3u);
    out.f_sss = top(cubic);
    // s on two levels (3) and T or V on the third (4), so the top is d3F/ds2 dT or d3F/ds2 dV.
    out.f_sst = top(directional_helmholtz<Third>(model, p, t, 4u, v, 0, n, dn, 3u));
    out.f_ssv = top(directional_helmholtz<Third>(model, p, t, 0, v, 4u, n, dn, 3u));
    return out;
}

template <Differentiable M>
ResidualDerivatives residual_derivatives(const M& model, double t, double v, std::span<const double> n,
                                         unsigned asked) {
    using namespace engine;
    using HD = Dual<Dual<double>>;
    using Third = Dual<HD>;
    ResidualDerivatives out;
    const std::size_t count = n.size();
    double total = 0.0;
    for (const double amount : n) total += amount;
    DVec x(count, for_overwrite);
    for (std::size_t k = 0; k < count; ++k) x[k] = n[k] / total;
    const DVec prepared = model.prepare(t, total / v, x.span());
    const std::span<const double> inner_state = prepared.span();
    const auto pass = [&](unsigned t_levels, unsigned v_levels, std::size_t i = none, unsigned i_levels = 0,
                          std::size_t j = none, unsigned j_levels = 0) {
        return total_helmholtz<HD>(model, inner_state, t, t_levels, v, v_levels, n, i, i_levels, j, j_levels);
    };

    // One pass with T on the outer level and V on the inner gives F, both first derivatives and
    // F_TV together.
    if (asked & (wanted::f | wanted::f_t | wanted::f_v | wanted::f_tv)) {
        const HD r = pass(outer, inner);
        out.f = autodiff::value(r);
        out.f_v = part(r, inner);
        out.f_t = part(r, outer);
        out.f_tv = top(r);
    }
    if (asked & wanted::f_tt) out.f_tt = top(pass(both, 0));
    if (asked & wanted::f_vvv) {
        // V on three levels; bits 0 and 1 give F_VV and the top F_VVV, so the second-order pass
        // below is skipped.
        const Third r = total_helmholtz<Third>(model, inner_state, t, 0, v, 7u, n, none, 0, none, 0);
        out.f_vv = part(r, 3u);
        out.f_vvv = top(r);
    } else if (asked & wanted::f_vv) {
        out.f_vv = top(pass(0, both));
    }
    if (asked & (wanted::f_n | wanted::f_tn)) {
        out.f_n = DVec(count, for_overwrite);
        if (asked & wanted::f_tn) out.f_tn = DVec(count, for_overwrite);
        for (std::size_t i = 0; i < count; ++i) {
            // T inner and n_i outer: the outer part is dF/dn_i and the top d2F/dT dn_i, one pass
            // per component even when only F_n is asked.
            const HD r = pass(inner, 0, i, outer);
            out.f_n[i] = part(r, outer);
            if (asked & wanted::f_tn) out.f_tn[i] = top(r);
        }
    }
    if (asked & wanted::f_vn) {
        out.f_vn = DVec(count, for_overwrite);
        for (std::size_t i = 0; i < count; ++i) out.f_vn[i] = top(pass(0, inner, i, outer));
    }
    if (asked & wanted::f_nn) {
        out.f_nn = Matrix(count);
        for (std::size_t i = 0; i < count; ++i) {
            // F_nn is symmetric, so only j <= i is computed and mirrored: three components take 6
            // passes, not 9.
            for (std::size_t j = 0; j <= i; ++j) {
                const double f = top(pass(0, 0, i, outer, j, inner));
                out.f_nn(i, j) = f;
                out.f_nn(j, i) = f;
            }
        }
    }
    return out;
}

namespace engine {

/// d^(nt+nd) F / dT^nt d rho^nd at fixed x with T seeded on the nt outer levels and rho on the nd inner ones,
/// and (for nt = 2) the derivative with one T level less: the T derivatives behind the tau derivatives.
template <int Depth>
struct Nested {
    using type = Dual<typename Nested<Depth - 1>::type>;
};
// Depth 0 is a plain double, which ends the recursion of `Nested`.
template <>
struct Nested<0> {
    using type = double;
};

template <int Depth, class M>
double reduced_of_depth(const M& model, std::span<const double> prepared, double t, double rho,
                        std::span<const double> x, int nt, int nd) {
    using S = typename Nested<Depth>::type;
    // rho takes the nd low bits and T the next nt; for nt = 2, nd = 1 that is rho_levels = 1 and
    // t_levels = 6 on a depth-3 number.
    const unsigned rho_levels = (1u << nd) - 1u;
    const unsigned t_levels = ((1u << nt) - 1u) << nd;
    SmallVector<S, inline_components> xs(x.size(), S(0.0));
    for (std::size_t k = 0; k < x.size(); ++k) xs[k] = S(x[k]);
    const S r = model.alphar(variable<S>(t, t_levels), variable<S>(rho, rho_levels),
                             std::span<const S>(xs.data(), x.size()), prepared);
    // delta = rho, so delta^nd is rho raised to nd.
    double rho_power = 1.0;
    for (int k = 0; k < nd; ++k) rho_power *= rho;
    // tau d/dtau = -T d/dT and tau^2 d^2/dtau^2 = 2T d/dT + T^2 d^2/dT^2.
    const double with_all = part(r, t_levels | rho_levels);
    if (nt == 0) return rho_power * with_all;
    // Keeps every rho bit and the lowest T bit, one T derivative fewer; for nt = 2, nd = 1 that is
    // part 3, d2F/dT drho, while with_all is part 7.
    const double with_one_t = part(r, (1u << nd) | rho_levels);
    if (nt == 1) return rho_power * (-t * with_one_t);
    return rho_power * (2.0 * t * with_one_t + t * t * with_all);
}

}  // namespace engine

template <Differentiable M>
double reduced_derivative(const M& model, double t, double rho, std::span<const double> x, int nt, int nd) {
    using namespace engine;
    // The inner unknowns are converged once at (T, rho, x) and shared by the single pass.
    const DVec prepared = model.prepare(t, rho, x);
    const std::span<const double> p = prepared.span();
    // The nesting depth must be a compile-time constant, so each total order nt + nd gets its own
    // instantiation; with nt <= 2 and nd <= 3 the largest sum, 5, falls to the default.
    switch (nt + nd) {
        case 0: return reduced_of_depth<0>(model, p, t, rho, x, nt, nd);
        case 1: return reduced_of_depth<1>(model, p, t, rho, x, nt, nd);
        case 2: return reduced_of_depth<2>(model, p, t, rho, x, nt, nd);
        case 3: return reduced_of_depth<3>(model, p, t, rho, x, nt, nd);
        case 4: return reduced_of_depth<4>(model, p, t, rho, x, nt, nd);
        default: return reduced_of_depth<5>(model, p, t, rho, x, nt, nd);
    }
}

}  // namespace ozra
