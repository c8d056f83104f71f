#include "models/cubic/mixing_rule.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <cstring>

namespace ozra::cubic {
namespace {

constexpr double sqrt2_lower = -0.41421356237309515;  // 1 - sqrt(2)
constexpr double sqrt2_upper = 2.414213562373095;     // 1 + sqrt(2)

/// Two doubles in one register (SSE2 on x86-64; GCC and Clang vector extensions).
typedef double Pair __attribute__((vector_size(16)));

Pair load(const double* p) noexcept {
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

/// sum_{j < n} term(j) in eight partial sums s0..s7 (element j + k of each block of eight into s_k, the
/// tail into s0), added as ((s0 + s1) + (s2 + s3)) + ((s4 + s5) + (s6 + s7)). `pair(j)` gives terms j and
/// j + 1 together. The partial sums run as four vector registers, independent chains that keep the
/// adder busy, and the result has the same bits on every instruction set.
template <class Term, class PairTerm>
[[gnu::always_inline]] inline double sum8(std::size_t n, Term term, PairTerm pair) {
    Pair s01 = {0.0, 0.0}, s23 = {0.0, 0.0}, s45 = {0.0, 0.0}, s67 = {0.0, 0.0};
    std::size_t j = 0;
    for (; j + 8 <= n; j += 8) {
        s01 += pair(j);
        s23 += pair(j + 2);
        s45 += pair(j + 4);
        s67 += pair(j + 6);
    }
    double s0 = s01[0];
    for (; j < n; ++j) s0 += term(j);
    // Below eight terms the other partial sums are +0, and s0, a sum from +0, is never -0: adding
    // them would change nothing but the time.
    if (n < 8) return s0;
    return ((s0 + s01[1]) + (s23[0] + s23[1])) + ((s45[0] + s45[1]) + (s67[0] + s67[1]));
}

/// sum_j y_j (1 - (kb_j t + ka_j)), a row of the attraction sum.
[[gnu::always_inline]] inline double attraction_row(std::size_t n, const double* y, const double* ka, const double* kb, double t) {
    const Pair tt = {t, t}, one = {1.0, 1.0};
    return sum8(
        n, [&](std::size_t j) { return y[j] * (1.0 - (kb[j] * t + ka[j])); },
        [&](std::size_t j) { return load(y + j) * (one - (load(kb + j) * tt + load(ka + j))); });
}

/// sum_j a_j b_j
[[gnu::always_inline]] inline double dot(std::size_t n, const double* a, const double* b) {
    return sum8(
        n, [&](std::size_t j) { return a[j] * b[j]; }, [&](std::size_t j) { return load(a + j) * load(b + j); });
}

}  // namespace

PairTables PairTables::from(const CubicParameters& p) {
    const std::size_t n = p.components();
    PairTables tables{DVec(n), DVec(n), false};
    for (std::size_t i = 0; i < n; ++i) {
        tables.sqrt_a[i] = std::sqrt(p.a[i]);
        tables.covolume[i] = p.b[i] - p.c[i];
        tables.shifted = tables.shifted || p.c[i] != 0.0;
    }
    return tables;
}

namespace {

// The passes below take the number of components as `Fixed` where it is known when compiling (up to
// 16 components: constant loop bounds, scratch arrays of their own size, rows summed without loop
// control, and for one component a straight line of arithmetic) and 0 where it is read from the
// parameters: the same operations either way, so the same values.

/// `body.template operator()<N>()` with N = n for 1 <= n <= 16 and N = 0 (any number) otherwise.
template <class Body>
decltype(auto) with_size(std::size_t n, const Body& body) {
    switch (n) {
        case 1: return body.template operator()<1>();
        case 2: return body.template operator()<2>();
        case 3: return body.template operator()<3>();
        case 4: return body.template operator()<4>();
        case 5: return body.template operator()<5>();
        case 6: return body.template operator()<6>();
        case 7: return body.template operator()<7>();
        case 8: return body.template operator()<8>();
        case 9: return body.template operator()<9>();
        case 10: return body.template operator()<10>();
        case 11: return body.template operator()<11>();
        case 12: return body.template operator()<12>();
        case 13: return body.template operator()<13>();
        case 14: return body.template operator()<14>();
        case 15: return body.template operator()<15>();
        case 16: return body.template operator()<16>();
        default: return body.template operator()<0>();
    }
}

/// The sums linear in x: X = sum_j x_j, B = sum_j x_j b_j and C = sum_j x_j c_j into the mixture, and
/// (b, c) = (X B, X C).
template <std::size_t Fixed = 0>
std::pair<double, double> mix_composition(std::span<const double> x, const CubicParameters& p,
                                          const PairTables& tables, Mixture* sums) {
    const std::size_t n = Fixed ? Fixed : p.components();
    const double* xs = x.data();
    const double* bs = p.b.data();
    const double* cs = p.c.data();
    const double x_sum = sum8(n, [&](std::size_t j) { return xs[j]; }, [&](std::size_t j) { return load(xs + j); });
    const double b_sum = dot(n, xs, bs);
    const double c_sum = tables.shifted ? dot(n, xs, cs) : 0.0;
    if (sums) {
        sums->x_sum = x_sum;
        sums->b_sum = b_sum;
        sums->c_sum = c_sum;
    }
    return {x_sum * b_sum, x_sum * c_sum};
}

/// The rows from s_i = sqrt(a_i alpha_i): y_i = x_i s_i into y, the rows w_i into w (when not null),
/// and a.
template <std::size_t Fixed = 0>
double mix_rows(double t, std::span<const double> x, const CubicParameters& p, const double* __restrict s,
                double* __restrict y, double* __restrict w_rows) {
    const std::size_t n = Fixed ? Fixed : p.components();
    for (std::size_t i = 0; i < n; ++i) y[i] = x[i] * s[i];
    double a = 0.0;
    if (n < 8) {
        // Below eight terms each row is one sum in j order (`sum8`), and k_ij is symmetric: row i's
        // terms are column i of the matrices, so all rows add their j-th term together, along the
        // contiguous row j (the same sums, with the work of all rows in vector instructions).
        double w[8] = {};
        for (std::size_t j = 0; j < n; ++j) {
            const double yj = y[j];
            if (p.kij.depends_on_t()) {
                const double* ka = p.kij.a_row(j);
                const double* kb = p.kij.b_row(j);
                for (std::size_t i = 0; i < n; ++i) w[i] += yj * (1.0 - (kb[i] * t + ka[i]));
            } else {
                const double* not_k = p.kij.not_k_row(j);
                for (std::size_t i = 0; i < n; ++i) w[i] += yj * not_k[i];
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (w_rows) w_rows[i] = w[i];
            a += y[i] * w[i];
        }
        return a;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const double w = p.kij.depends_on_t() ? attraction_row(n, y, p.kij.a_row(i), p.kij.b_row(i), t)
                                              : dot(n, y, p.kij.not_k_row(i));
        if (w_rows) w_rows[i] = w;
        a += y[i] * w;
    }
    return a;
}

/// The temperature's part: s_i = sqrt(a_i) sqrt(alpha_i) into s, then `mix_rows`.
template <std::size_t Fixed = 0>
double mix_temperature(double t, std::span<const double> x, const CubicParameters& p, const PairTables& tables,
                       double* __restrict s, double* __restrict y, double* __restrict w_rows) {
    const std::size_t n = Fixed ? Fixed : p.components();
    cubic::sqrt_alpha(p.alpha, p.tc, t, s);
    for (std::size_t i = 0; i < n; ++i) s[i] = tables.sqrt_a[i] * s[i];
    return mix_rows<Fixed>(t, x, p, s, y, w_rows);
}

MixedParameters mixed_parameters(const CubicParameters& p, double b, double c, double a) {
    if (p.model == CubicModelOption::Srk) return {b, c, a, 0.0, 1.0};
    return {b, c, a, sqrt2_lower, sqrt2_upper};
}

/// Per-component scratch storage for n components, `Fixed` of them (0: any number), left unset: it is
/// written before it is read.
template <std::size_t Fixed>
struct Scratch {
    explicit Scratch(std::size_t) noexcept {}
    double* data() noexcept { return values; }
    double values[Fixed];
};

template <>
struct Scratch<0> {
    explicit Scratch(std::size_t n) : values(n, for_overwrite) {}
    double* data() noexcept { return values.data(); }
    DVec values;
};

/// `Quadratic::mixed` for `Fixed` components (0: any number).
template <std::size_t Fixed>
MixedParameters mixed_of(double t, std::span<const double> x, const CubicParameters& p, const PairTables& tables) {
    const std::size_t n = Fixed ? Fixed : p.components();
    Scratch<Fixed> s(n), y(n);
    const auto [b, c] = mix_composition<Fixed>(x, p, tables, nullptr);
    return mixed_parameters(p, b, c, mix_temperature<Fixed>(t, x, p, tables, s.data(), y.data(), nullptr));
}

}  // namespace

MixedParameters Quadratic::mixed(double t, std::span<const double> x, const CubicParameters& p,
                                 const PairTables& tables) {
    return with_size(p.components(), [&]<std::size_t N>() { return mixed_of<N>(t, x, p, tables); });
}

Mixture Quadratic::apply(double t, std::span<const double> x, const CubicParameters& p, const PairTables& tables) {
    const std::size_t n = p.components();
    Mixture m(n);
    const auto [b, c] = with_size(n, [&]<std::size_t N>() { return mix_composition<N>(x, p, tables, &m); });
    m.mixed = mixed_parameters(p, b, c, 0.0);
    at_temperature(m, t, x, p, tables);
    return m;
}

Mixture Quadratic::apply_unit(double t, std::size_t i, const CubicParameters& p, const PairTables& tables) {
    const std::size_t n = p.components();
    Mixture m(n);
    cubic::sqrt_alpha(p.alpha, p.tc, t, m.s.data());
    for (std::size_t j = 0; j < n; ++j) m.s[j] = tables.sqrt_a[j] * m.s[j];
    const double y = m.s[i];  // x_i s_i
    for (std::size_t j = 0; j < n; ++j) m.w[j] = y * p.kij.one_minus_k(j, i, t);
    // the sums of `mix_composition` with the exact zeros of the other components left out
    m.x_sum = 1.0;
    m.b_sum = p.b[i];
    m.c_sum = tables.shifted ? p.c[i] : 0.0;
    m.mixed = mixed_parameters(p, m.b_sum, m.c_sum, y * m.w[i]);
    return m;
}

void Quadratic::at_temperature(Mixture& m, double t, std::span<const double> x, const CubicParameters& p,
                               const PairTables& tables) {
    const std::size_t n = p.components();
    m.mixed.a = with_size(n, [&]<std::size_t N>() {
        Scratch<N> y(n);
        return mix_temperature<N>(t, x, p, tables, m.s.data(), y.data(), m.w.data());
    });
}

void Quadratic::at_composition(Mixture& m, double t, std::span<const double> x, const CubicParameters& p,
                               const PairTables& tables) {
    const std::size_t n = p.components();
    const auto [b, c] = with_size(n, [&]<std::size_t N>() { return mix_composition<N>(x, p, tables, &m); });
    const double a = with_size(n, [&]<std::size_t N>() {
        Scratch<N> y(n);
        return mix_rows<N>(t, x, p, m.s.data(), y.data(), m.w.data());
    });
    m.mixed = mixed_parameters(p, b, c, a);
}

DVec Quadratic::ds_dt(double t, const Mixture& mixture, const CubicParameters& p) {
    const std::size_t n = p.components();
    DVec ds(n, for_overwrite);
    dalpha_dt(p.alpha, p.tc, t, ds.data());
    for (std::size_t i = 0; i < n; ++i) ds[i] = p.a[i] * ds[i] / (2.0 * mixture.s[i]);
    return ds;
}

double Quadratic::dw_dt(double t, std::span<const double> x, const Mixture& m, const CubicParameters& p) {
    const std::size_t n = p.components();
    DVec dalpha(n, for_overwrite);
    dalpha_dt(p.alpha, p.tc, t, dalpha.data());
    // d s_i/dT = a_i alpha'_i / (2 s_i); the derivative of the kij part is -k'_ij s_i s_j.
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i) s += (x[i] * (p.a[i] * dalpha[i] / m.s[i])) * m.w[i];
    if (!p.kij.depends_on_t()) return s;  // s - 0
    DVec y(n, for_overwrite);
    for (std::size_t i = 0; i < n; ++i) y[i] = x[i] * m.s[i];
    double dk = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        dk += y[i] * dot(n, y.data(), p.kij.b_row(i));
    }
    return s - dk;
}

DwDni Quadratic::dw_dni(const Mixture& m, const CubicParameters& p) {
    const std::size_t n = m.w.size();
    DwDni d{DVec(n, for_overwrite), DVec(n, for_overwrite), DVec(n, for_overwrite)};
    for (std::size_t i = 0; i < n; ++i) {
        const double sa = m.s[i] * m.w[i];
        d.dbdn[i] = m.dbdn(p.b[i]);
        d.dcdn[i] = m.dcdn(p.c[i]);
        d.dadn[i] = sa + sa;
    }
    return d;
}

}  // namespace ozra::cubic
