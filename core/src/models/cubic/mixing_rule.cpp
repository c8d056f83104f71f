#include "models/cubic/mixing_rule.hpp"

#include <cmath>

namespace ozra::cubic {
namespace {

constexpr double sqrt2_lower = -0.41421356237309515;  // 1 - sqrt(2)
constexpr double sqrt2_upper = 2.414213562373095;     // 1 + sqrt(2)

/// sum_{j < n} term(j) in four partial sums, (s0 + s1) + (s2 + s3): independent chains that the compiler
/// vectorises without reordering any of them, so the bits do not depend on the instruction set.
template <class Term>
double sum4(std::size_t n, Term term) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    std::size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        s0 += term(j);
        s1 += term(j + 1);
        s2 += term(j + 2);
        s3 += term(j + 3);
    }
    for (; j < n; ++j) s0 += term(j);
    return (s0 + s1) + (s2 + s3);
}

}  // namespace

PairTables PairTables::from(const CubicParameters& p) {
    const std::size_t n = p.components();
    PairTables tables{Matrix(n), Matrix(n), false};
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            tables.ka(i, j) = p.kij(i, j).a;
            tables.kb(i, j) = p.kij(i, j).b;
            tables.shifted = tables.shifted || p.cij(i, j) != 0.0;
        }
    }
    return tables;
}

namespace {

/// The pass over the pairs shared by `mixed` and `apply`: s_i = sqrt(a_i alpha_i) into s, y_i = x_i s_i
/// into y, the row sums handed to rows(i, w_i, sb_i, sc_i), and the mixture.
template <class Rows>
MixedParameters mix(double t, std::span<const double> x, const CubicParameters& p, const PairTables& tables, double* s,
                    double* y, Rows rows) {
    const std::size_t n = p.components();
    cubic::alpha(p.alpha, p.tc, t, s);
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = std::sqrt(p.aij(i, i) * s[i]);
        y[i] = x[i] * s[i];
    }
    double a = 0.0, b = 0.0, c = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double* ka = tables.ka.row(i);
        const double* kb = tables.kb.row(i);
        const double* bij = p.bij.row(i);
        const double* cij = p.cij.row(i);
        const double w = sum4(n, [&](std::size_t j) { return y[j] * (1.0 - (kb[j] * t + ka[j])); });
        const double sb = sum4(n, [&](std::size_t j) { return bij[j] * x[j]; });
        const double sc = tables.shifted ? sum4(n, [&](std::size_t j) { return cij[j] * x[j]; }) : 0.0;
        rows(i, w, sb, sc);
        a += y[i] * w;
        b += x[i] * sb;
        c += x[i] * sc;
    }
    if (p.model == CubicModelOption::Srk) return {b, c, a, 0.0, 1.0};
    return {b, c, a, sqrt2_lower, sqrt2_upper};
}

}  // namespace

MixedParameters Quadratic::mixed(double t, std::span<const double> x, const CubicParameters& p,
                                 const PairTables& tables) {
    const std::size_t n = p.components();
    DVec s(n, for_overwrite), y(n, for_overwrite);
    return mix(t, x, p, tables, s.data(), y.data(), [](std::size_t, double, double, double) {});
}

Mixture Quadratic::apply(double t, std::span<const double> x, const CubicParameters& p, const PairTables& tables) {
    const std::size_t n = p.components();
    Mixture m{{}, DVec(n, for_overwrite), DVec(n, for_overwrite), DVec(n, for_overwrite), DVec(n, for_overwrite)};
    DVec y(n, for_overwrite);
    m.mixed = mix(t, x, p, tables, m.s.data(), y.data(), [&](std::size_t i, double w, double sb, double sc) {
        m.w[i] = w;
        m.sb[i] = sb;
        m.sc[i] = sc;
    });
    return m;
}

double Quadratic::dw_dt(double t, std::span<const double> x, const Mixture& m, const CubicParameters& p,
                        const PairTables& tables) {
    const std::size_t n = p.components();
    DVec dalpha(n, for_overwrite);
    dalpha_dt(p.alpha, p.tc, t, dalpha.data());
    // d s_i/dT = a_i alpha'_i / (2 s_i); the derivative of the kij part is -k'_ij s_i s_j.
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i) s += (x[i] * (p.aij(i, i) * dalpha[i] / m.s[i])) * m.w[i];
    DVec y(n, for_overwrite);
    for (std::size_t i = 0; i < n; ++i) y[i] = x[i] * m.s[i];
    double dk = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double* kb = tables.kb.row(i);
        dk += y[i] * sum4(n, [&](std::size_t j) { return y[j] * kb[j]; });
    }
    return s - dk;
}

DwDni Quadratic::dw_dni(const Mixture& m) {
    const std::size_t n = m.w.size();
    DwDni d{DVec(n, for_overwrite), DVec(n, for_overwrite), DVec(n, for_overwrite)};
    for (std::size_t i = 0; i < n; ++i) {
        const double sa = m.s[i] * m.w[i];
        d.dbdn[i] = 2.0 * m.sb[i] - m.mixed.b;
        d.dcdn[i] = 2.0 * m.sc[i] - m.mixed.c;
        d.dadn[i] = sa + sa;
    }
    return d;
}

}  // namespace ozra::cubic
