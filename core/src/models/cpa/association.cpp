#include "models/cpa/association.hpp"

#include <cmath>

namespace ozra::cpa {

using associative::StrengthPoint;

DVec AssociativeCPA::effective_b(double g) const {
    DVec b(b_.size());
    for (std::size_t i = 0; i < b_.size(); ++i) b[i] = g * b_[i];
    return b;
}

AssociativeCPA::Solution AssociativeCPA::solve(double t, double rho, std::span<const double> x) const {
    const DVec b = effective_b(rdf().g(rho, x));
    const StrengthPoint at{b, t, rho};
    Matrix k = associative::association_constants(assoc_, x, at);
    DVec x_unbonded = associative::unbonded_sites_fraction(assoc_, x, k, at);
    return {std::move(k), std::move(x_unbonded)};
}

double AssociativeCPA::bonded(std::span<const double> x, const DVec& x_unbonded) const {
    double s = 0.0;
    for (std::size_t j = 0; j < assoc_.size(); ++j) {
        const auto& site = assoc_.sites[j];
        s += (1.0 - x_unbonded[j]) * x[site.owner] * site.mul;
    }
    return s;
}

double AssociativeCPA::helmholtz(double t, double rho, std::span<const double> x) const {
    const Solution s = solve(t, rho, x);
    double f = 0.0;
    for (std::size_t j = 0; j < assoc_.size(); ++j) {
        const auto& site = assoc_.sites[j];
        const double xj = s.x_unbonded[j];
        f += x[site.owner] * site.mul * (std::log(xj) - xj / 2.0 + 0.5);
    }
    return f;
}

double AssociativeCPA::df_dt(double t, double rho, std::span<const double> x) const {
    // g does not depend on T: the same effective co-volumes serve K and dK/dT.
    const DVec b = effective_b(rdf().g(rho, x));
    const StrengthPoint at{b, t, rho};
    const Matrix k = associative::association_constants(assoc_, x, at);
    const DVec x_unbonded = associative::unbonded_sites_fraction(assoc_, x, k, at);
    return associative::df_dt(assoc_, x_unbonded, associative::dk_dt(assoc_, x, at));
}

double AssociativeCPA::df_dv(double t, double rho, std::span<const double> x) const {
    // the hot path of the density solver: g and d ln g / d rho from one evaluation of the RDF
    const auto [g, dlngdrho] = rdf().g_and_dlngdrho(rho, x);
    const DVec b = effective_b(g);
    const StrengthPoint at{b, t, rho};
    const Matrix k = associative::association_constants(assoc_, x, at);
    const double sum = bonded(x, associative::unbonded_sites_fraction(assoc_, x, k, at));
    return sum * (rho * dlngdrho + 1.0) * rho * 0.5;
}

DVec AssociativeCPA::df_dn(double t, double rho, std::span<const double> x) const {
    const Solution s = solve(t, rho, x);
    const double sum = bonded(x, s.x_unbonded);
    DVec result = rdf().ndlngdni(rho, x);
    for (double& v : result) v = -0.5 * sum * v;
    for (std::size_t j = 0; j < assoc_.size(); ++j) {
        const auto& site = assoc_.sites[j];
        result[site.owner] += site.mul * std::log(s.x_unbonded[j]);
    }
    return result;
}

Matrix AssociativeCPA::assoc_consts(double t, double rho, std::span<const double> x) const {
    const DVec b = effective_b(rdf().g(rho, x));
    return associative::association_constants(assoc_, x, StrengthPoint{b, t, rho});
}

Matrix AssociativeCPA::delta_assoc(double t, double rho, std::span<const double> x, const Matrix& k) const {
    const DVec m = associative::sites_mole_frac(assoc_, x);
    const std::size_t n = assoc_.size();
    Matrix delta(n, 0.0);
    bool dilute = false;
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t l = 0; l < n; ++l) {
            if (m[j] == 0.0 || m[l] == 0.0) {
                dilute = true;
                continue;
            }
            delta(j, l) = k(j, l) / (m[j] * m[l]) / rho;
        }
    }
    if (!dilute) return delta;
    const DVec b = effective_b(rdf().g(rho, x));
    for (const auto& pair : assoc_.interactions) {
        if (m[pair.j] != 0.0 && m[pair.l] != 0.0) continue;
        const double v = pair.association_strength_jl(assoc_.sites, t, b[assoc_.sites[pair.j].owner],
                                                      b[assoc_.sites[pair.l].owner]);
        delta(pair.j, pair.l) = v;
        delta(pair.l, pair.j) = v;
    }
    return delta;
}

}  // namespace ozra::cpa
