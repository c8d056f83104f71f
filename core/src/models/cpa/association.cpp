#include "models/cpa/association.hpp"

#include <cmath>
#include <string>

#include "residual/model_failure.hpp"

namespace ozra::cpa {

using associative::StrengthPoint;

DVec AssociativeCPA::effective_b(double g) const {
    DVec b(b_.size(), for_overwrite);
    for (std::size_t i = 0; i < b_.size(); ++i) b[i] = g * b_[i];
    return b;
}

AssociativeCPA::Tx::Tx(const AssociativeCPA& model, double t, std::span<const double> x)
    : model_(&model), t_(t), x_(x), mixed_b_(model.rdf().mixed_b(x)),
      factors_(associative::strength_factors(model.assoc_, t)), sites_(associative::sites_mole_frac(model.assoc_, x)),
      form_(associative::closed_form(model.assoc_)) {}

void AssociativeCPA::Tx::set_temperature(double t) {
    t_ = t;
    factors_ = associative::strength_factors(model_->assoc_, t);
}


DVec AssociativeCPA::Tx::unbonded(double g, double rho) const {
    const auto& assoc = model_->assoc_;
    const DVec b = model_->effective_b(g);
    const Matrix d = associative::scaled_constants(assoc, sites_, factors_, point(b, rho));
    auto x_unbonded = associative::unbonded_sites_fraction(assoc, d, last_unbonded_.span());
    if (!x_unbonded) throw ModelFailure(std::string(x_unbonded.error()));
    last_unbonded_ = *x_unbonded;
    return std::move(*x_unbonded);
}

AssociativeCPA::Solution AssociativeCPA::Tx::solve(double rho) const {
    const double g = model_->rdf().g_at(rho, mixed_b_).first;
    const DVec b = model_->effective_b(g);
    Matrix k = associative::association_constants(model_->assoc_, x_, factors_, point(b, rho));
    return {std::move(k), unbonded(g, rho)};
}

double AssociativeCPA::Tx::helmholtz(double rho) const {
    const auto& assoc = model_->assoc_;
    const DVec x_unbonded = unbonded(model_->rdf().g_at(rho, mixed_b_).first, rho);
    double f = 0.0;
    for (std::size_t j = 0; j < assoc.size(); ++j) {
        const auto& site = assoc.sites[j];
        const double xj = x_unbonded[j];
        f += x_[site.owner] * site.mul * (std::log(xj) - xj / 2.0 + 0.5);
    }
    return f;
}

double AssociativeCPA::Tx::df_dt(double rho) const {
    // g does not depend on T: the same effective co-volumes serve X and dK/dT.
    const auto& assoc = model_->assoc_;
    const double g = model_->rdf().g_at(rho, mixed_b_).first;
    const DVec b = model_->effective_b(g);
    return associative::df_dt(assoc, unbonded(g, rho), associative::dk_dt(assoc, x_, point(b, rho)));
}

double AssociativeCPA::Tx::df_dv(double rho) const {
    // the hot path of the density solver: g and d ln g / d rho from one evaluation of the RDF
    const auto& assoc = model_->assoc_;
    const auto [g, dlngdrho] = model_->rdf().g_at(rho, mixed_b_);
    double sum;
    if (form_ == associative::ClosedForm::TwoSites) {
        // the closed form straight from D_01 and D_10, without the matrix (the same values)
        const double delta = strength(0, g);
        const auto [x0, x1] = associative::two_site_fractions(delta * sites_[1] * rho, delta * sites_[0] * rho,
                                                              assoc.sites[0].mul, assoc.sites[1].mul);
        const double x_unbonded[2] = {x0, x1};
        sum = model_->bonded(x_, std::span<const double>(x_unbonded));
    } else if (form_ == associative::ClosedForm::OneSite) {
        const double x_unbonded[1] = {
            associative::one_site_fraction(strength(0, g) * sites_[0] * rho, assoc.sites[0].mul)};
        sum = model_->bonded(x_, std::span<const double>(x_unbonded));
    } else {
        sum = model_->bonded(x_, unbonded(g, rho).span());
    }
    return sum * (rho * dlngdrho + 1.0) * rho * 0.5;
}

DVec AssociativeCPA::Tx::df_dn(double rho) const {
    const auto& assoc = model_->assoc_;
    const DVec x_unbonded = unbonded(model_->rdf().g_at(rho, mixed_b_).first, rho);
    const double sum = model_->bonded(x_, std::span<const double>(x_unbonded));
    DVec result = model_->rdf().ndlngdni_at(rho, mixed_b_);
    for (double& v : result) v = -0.5 * sum * v;
    for (std::size_t j = 0; j < assoc.size(); ++j) {
        const auto& site = assoc.sites[j];
        result[site.owner] += site.mul * std::log(x_unbonded[j]);
    }
    return result;
}

Matrix AssociativeCPA::assoc_consts(double t, double rho, std::span<const double> x) const {
    const DVec b = effective_b(rdf().g(rho, x));
    return associative::association_constants(assoc_, x, StrengthPoint{b, t, rho});
}

Matrix AssociativeCPA::delta_assoc(double t, double rho, std::span<const double> x) const {
    const DVec b = effective_b(rdf().g(rho, x));
    Matrix delta(assoc_.size(), 0.0);
    for (const auto& pair : assoc_.interactions) {
        const double v = pair.association_strength_jl(assoc_.sites, t, b[assoc_.sites[pair.j].owner],
                                                      b[assoc_.sites[pair.l].owner]);
        delta(pair.j, pair.l) = v;
        delta(pair.l, pair.j) = v;
    }
    return delta;
}

}  // namespace ozra::cpa
