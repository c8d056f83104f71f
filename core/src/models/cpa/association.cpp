#include "models/cpa/association.hpp"

#include <cmath>

namespace ozra::cpa {

using associative::StrengthPoint;

DVec AssociativeCPA::effective_b(double g) const {
    DVec b(b_.size(), for_overwrite);
    for (std::size_t i = 0; i < b_.size(); ++i) b[i] = g * b_[i];
    return b;
}

double AssociativeCPA::bonded(std::span<const double> x, std::span<const double> x_unbonded) const {
    double s = 0.0;
    for (std::size_t j = 0; j < assoc_.size(); ++j) {
        const auto& site = assoc_.sites[j];
        s += (1.0 - x_unbonded[j]) * x[site.owner] * site.mul;
    }
    return s;
}

AssociativeCPA::Tx::Tx(const AssociativeCPA& model, double t, std::span<const double> x)
    : model_(&model), t_(t), x_(x), mixed_b_(model.rdf().mixed_b(x)),
      factors_(associative::strength_factors(model.assoc_, t)), sites_(associative::sites_mole_frac(model.assoc_, x)),
      form_(associative::closed_form(model.assoc_)) {
    for (const double m : sites_)
        if (m == 0.0) form_ = associative::ClosedForm::None;
}

void AssociativeCPA::Tx::set_temperature(double t) {
    t_ = t;
    factors_ = associative::strength_factors(model_->assoc_, t);
}

double AssociativeCPA::Tx::constant(std::size_t k, double g, double rho) const {
    const auto& assoc = model_->assoc_;
    if (k >= assoc.interactions.size()) return 0.0;
    const auto& pair = assoc.interactions[k];
    const std::size_t a = assoc.sites[pair.j].owner;
    const std::size_t b = assoc.sites[pair.l].owner;
    return pair.strength(factors_[k], g * model_->b_[a], g * model_->b_[b]) * x_[a] * x_[b] * rho;
}

AssociativeCPA::Solution AssociativeCPA::Tx::solve(double rho) const {
    const auto& assoc = model_->assoc_;
    const DVec b = model_->effective_b(model_->rdf().g_at(rho, mixed_b_).first);
    const StrengthPoint at = point(b, rho);
    Matrix k = associative::association_constants(assoc, x_, factors_, at);
    DVec x_unbonded = associative::unbonded_sites_fraction_of_sites(assoc, sites_, k, at);
    return {std::move(k), std::move(x_unbonded)};
}

double AssociativeCPA::Tx::helmholtz(double rho) const {
    const auto& assoc = model_->assoc_;
    const Solution s = solve(rho);
    double f = 0.0;
    for (std::size_t j = 0; j < assoc.size(); ++j) {
        const auto& site = assoc.sites[j];
        const double xj = s.x_unbonded[j];
        f += x_[site.owner] * site.mul * (std::log(xj) - xj / 2.0 + 0.5);
    }
    return f;
}

double AssociativeCPA::Tx::df_dt(double rho) const {
    // g does not depend on T: the same effective co-volumes serve K and dK/dT.
    const auto& assoc = model_->assoc_;
    const DVec b = model_->effective_b(model_->rdf().g_at(rho, mixed_b_).first);
    const StrengthPoint at = point(b, rho);
    const Matrix k = associative::association_constants(assoc, x_, factors_, at);
    const DVec x_unbonded = associative::unbonded_sites_fraction_of_sites(assoc, sites_, k, at);
    return associative::df_dt(assoc, x_unbonded, associative::dk_dt(assoc, x_, at));
}

double AssociativeCPA::Tx::df_dv(double rho) const {
    // the hot path of the density solver: g and d ln g / d rho from one evaluation of the RDF
    const auto& assoc = model_->assoc_;
    const auto [g, dlngdrho] = model_->rdf().g_at(rho, mixed_b_);
    double sum;
    if (form_ == associative::ClosedForm::TwoSites) {
        // the closed form straight from K_01, without the matrix (the same values)
        const auto [x0, x1] = associative::two_site_fractions(sites_[0], sites_[1], assoc.sites[0].mul,
                                                              assoc.sites[1].mul, constant(0, g, rho));
        const double x_unbonded[2] = {x0, x1};
        sum = model_->bonded(x_, x_unbonded);
    } else if (form_ == associative::ClosedForm::OneSite) {
        const double x_unbonded[1] = {associative::one_site_fraction(sites_[0], assoc.sites[0].mul, constant(0, g, rho))};
        sum = model_->bonded(x_, x_unbonded);
    } else {
        const DVec b = model_->effective_b(g);
        const StrengthPoint at = point(b, rho);
        const Matrix k = associative::association_constants(assoc, x_, factors_, at);
        sum = model_->bonded(x_, associative::unbonded_sites_fraction_of_sites(assoc, sites_, k, at));
    }
    return sum * (rho * dlngdrho + 1.0) * rho * 0.5;
}

DVec AssociativeCPA::Tx::df_dn(double rho) const {
    const auto& assoc = model_->assoc_;
    const Solution s = solve(rho);
    const double sum = model_->bonded(x_, s.x_unbonded);
    DVec result = model_->rdf().ndlngdni_at(rho, mixed_b_);
    for (double& v : result) v = -0.5 * sum * v;
    for (std::size_t j = 0; j < assoc.size(); ++j) {
        const auto& site = assoc.sites[j];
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
