#include "models/cubic/mixing_rule.hpp"

#include <cmath>

namespace ozra::cubic {
namespace {

constexpr double sqrt2_lower = -0.41421356237309515;  // 1 - sqrt(2)
constexpr double sqrt2_upper = 2.414213562373095;     // 1 + sqrt(2)

}  // namespace

Mixture Quadratic::apply(double t, std::span<const double> x, std::span<const double> alpha, const CubicParameters& p) {
    const std::size_t n = p.components();
    Mixture m{{}, DVec(n), DVec(n), DVec(n)};
    double a = 0.0, b = 0.0, c = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        double sa = 0.0, sb = 0.0, sc = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            const double pij = x[i] * x[j];
            const double root = std::sqrt(alpha[j] * alpha[i]);
            const double not_k = 1.0 - p.kij(i, j).at(t);
            b += pij * p.bij(i, j);
            c += pij * p.cij(i, j);
            a += ((pij * p.aij(i, j)) * root) * not_k;
            sa += ((p.aij(i, j) * x[j]) * root) * not_k;
            sb += p.bij(i, j) * x[j];
            sc += p.cij(i, j) * x[j];
        }
        m.sa[i] = sa;
        m.sb[i] = sb;
        m.sc[i] = sc;
    }
    m.mixed = p.model == CubicModelOption::Srk ? MixedParameters{b, c, a, 0.0, 1.0}
                                                : MixedParameters{b, c, a, sqrt2_lower, sqrt2_upper};
    return m;
}

double Quadratic::dw_dt(double t, std::span<const double> x, std::span<const double> alpha, const CubicParameters& p) {
    const std::size_t n = p.components();
    DVec dalpha(n);
    dalpha_dt(p.alpha, p.tc, t, dalpha.data());
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double ai = p.aij(i, i);
        const double pi = alpha[i] * ai;
        for (std::size_t j = 0; j < n; ++j) {
            const double aj = p.aij(j, j);
            const double pj = alpha[j] * aj;
            const double r = std::sqrt(pi * pj);
            const Kij& k = p.kij(i, j);
            const double g = ((aj * dalpha[j]) * pi + (dalpha[i] * ai) * pj) * ((1.0 - k.at(t)) * 0.5) / r;
            s += (x[i] * x[j]) * (g - k.b * r);
        }
    }
    return s;
}

DwDni Quadratic::dw_dni(const Mixture& m) {
    const std::size_t n = m.sa.size();
    DwDni d{DVec(n), DVec(n), DVec(n)};
    for (std::size_t i = 0; i < n; ++i) {
        d.dbdn[i] = 2.0 * m.sb[i] - m.mixed.b;
        d.dcdn[i] = 2.0 * m.sc[i] - m.mixed.c;
        d.dadn[i] = m.sa[i] + m.sa[i];
    }
    return d;
}

}  // namespace ozra::cubic
