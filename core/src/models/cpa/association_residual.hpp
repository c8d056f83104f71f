#pragma once

#include <cmath>
#include <cstddef>
#include <span>

#include "autodiff/dual.hpp"
#include "models/cpa/association.hpp"
#include "util/linear_solve.hpp"
#include "util/small_buffer.hpp"

namespace ozra::cpa {

/// g(eta) of the radial distribution function at contact, for every scalar type: Carnahan-Starling
/// (1 - eta/2)/(1 - eta)^3 or the simplified 1/(1 - 1.9 eta) of Kontogeorgis et al. (1999).
template <class S>
S rdf_at_eta(RDFmodelOption model, const S& eta) {
    if (model == RDFmodelOption::Kg) return 1.0 / (1.0 - 1.9 * eta);
    const S d = 1.0 - eta;
    return (1.0 - eta / 2.0) / (d * d * d);
}

/// F_assoc = A_assoc/(nRT) per mole at (T, rho, x), for every scalar type, from the site fractions X0
/// converged at the point's values (`AssociativeCPA::Tx::solve`).
///
/// The converged iteration is not differentiated through its steps (Michelsen & Hendriks, 2001): Newton
/// steps on the mass-action equations g_j = 1/X_j - 1 - rho sum_l Delta_jl m_l n_l X_l = 0 from X0, taken
/// in the scalar type, make the derivatives of X exact to an order that doubles with every step, and
///   Q(X) = sum_j m_j n_j (ln X_j - X_j + 1) - (rho/2) sum_jl m_j n_j m_l n_l X_j X_l Delta_jl,
/// which equals F_assoc at the solution and is stationary in X there, doubles that order again.
/// The equations are in their unreduced form, so a site whose owner is absent (m_j = 0) keeps its row.
template <class S>
S association_alphar(const AssociativeCPA& model, const S& t, const S& rho, std::span<const S> x,
                     std::span<const double> x0) {
    using std::log;
    const associative::AssociativeParameters& p = model.parameters();
    const std::span<const double> b = model.covolumes();
    const std::size_t ns = p.size();
    if (ns == 0) return S(0.0);
    S bm(0.0);
    for (std::size_t i = 0; i < b.size(); ++i) bm += x[i] * b[i];
    const S g = rdf_at_eta(model.rdf_model(), rho * bm / 4.0);
    // M_jl = rho Delta_jl m_l n_l, so that g_j = 1/X_j - 1 - sum_l M_jl X_l (inline up to 16 sites).
    SmallVector<S, 256> m(ns * ns, S(0.0));
    for (const associative::SitesInteraction& pair : p.interactions) {
        const std::size_t a = p.sites[pair.j].owner, c = p.sites[pair.l].owner;
        const S gb_a = g * b[a], gb_c = g * b[c];
        const S delta = pair.strength(pair.temperature_factor(p.sites, t), gb_a, gb_c) * rho;
        m[pair.j * ns + pair.l] = delta * (x[c] * p.sites[pair.l].mul);
        if (pair.j != pair.l) m[pair.l * ns + pair.j] = delta * (x[a] * p.sites[pair.j].mul);
    }
    // Two Newton steps from X0, J dX = -g(X), J_jl = -delta_jl/X_j^2 - M_jl: each doubles the order to
    // which the derivatives of X are exact (1, then 3), which makes Q exact to order 7.
    SmallVector<S, inline_components> xu(ns, S(0.0));
    for (std::size_t j = 0; j < ns; ++j) xu[j] = S(x0[j]);
    SmallVector<S, 256> jacobian(ns * ns, S(0.0));
    SmallVector<S, inline_components> step(ns, S(0.0));
    // One step serves derivatives up to the third (Q exact to order 3), two up to the seventh.
    const int steps = autodiff::depth<S> <= 3 ? 1 : 2;
    for (int newton = 0; newton < steps; ++newton) {
        for (std::size_t j = 0; j < ns; ++j) {
            S bonded(0.0);
            for (std::size_t l = 0; l < ns; ++l) {
                bonded += m[j * ns + l] * xu[l];
                jacobian[j * ns + l] = -m[j * ns + l];
            }
            const S inverse = 1.0 / xu[j];
            jacobian[j * ns + j] -= inverse * inverse;
            step[j] = -((inverse - 1.0) - bonded);
        }
        if (!lu_solve(std::span<S>(jacobian.data(), ns * ns), ns, std::span<S>(step.data(), ns))) break;
        for (std::size_t j = 0; j < ns; ++j) xu[j] += step[j];
    }
    S q(0.0);
    for (std::size_t j = 0; j < ns; ++j) {
        const associative::Site& site = p.sites[j];
        const S weight = x[site.owner] * site.mul;
        S bonded(0.0);
        for (std::size_t l = 0; l < ns; ++l) bonded += m[j * ns + l] * xu[l];
        q += weight * ((log(xu[j]) - xu[j] + 1.0) - 0.5 * xu[j] * bonded);
    }
    return q;
}

template <class S>
S AssociativeCPA::alphar(const S& t, const S& rho, std::span<const S> x, std::span<const double> sites) const {
    return association_alphar(*this, t, rho, x, sites);
}

template <class S>
S AssociativeCPA::Tx::alphar_at(const S& rho) const {
    const DVec sites = solve(autodiff::value(rho)).x_unbonded;
    SmallVector<S, inline_components> xs(x_.size(), S(0.0));
    for (std::size_t k = 0; k < x_.size(); ++k) xs[k] = S(x_[k]);
    return association_alphar(*model_, S(t_), rho, std::span<const S>(xs.data(), x_.size()), sites.span());
}

/// d ln g/d eta of the radial distribution function, for every scalar type.
template <class S>
S rdf_log_slope(RDFmodelOption model, const S& eta) {
    if (model == RDFmodelOption::Kg) return 1.9 / (1.0 - 1.9 * eta);
    return (5.0 - 2.0 * eta) / ((2.0 - eta) * (1.0 - eta));
}

template <class S>
S AssociativeCPA::Tx::df_dv_at(const S& rho) const {
    if (form_ == associative::ClosedForm::None) {
        // the iteration's X through the engine's view: dF/dv = -rho^2 dF/drho
        using D = autodiff::Dual<S>;
        const D f = alphar_at(D(rho, S(1.0)));
        return -(rho * rho) * f.d;
    }
    // The closed forms are explicit in rho: the operations of `df_dv`, for every scalar type.
    const auto& assoc = model_->assoc_;
    const S eta = rho * mixed_b_ / 4.0;
    const S g = rdf_at_eta(model_->rdf_model(), eta);
    const S dlngdrho = (mixed_b_ / 4.0) * rdf_log_slope(model_->rdf_model(), eta);
    S sum(0.0);
    if (form_ == associative::ClosedForm::TwoSites) {
        const S delta = strength(0, g);
        const auto [x0, x1] = associative::two_site_fractions<S>(delta * sites_[1] * rho, delta * sites_[0] * rho,
                                                                 assoc.sites[0].mul, assoc.sites[1].mul);
        const S x_unbonded[2] = {x0, x1};
        sum = model_->bonded(x_, std::span<const S>(x_unbonded, 2));
    } else {
        const S x_unbonded[1] = {associative::one_site_fraction<S>(strength(0, g) * sites_[0] * rho, assoc.sites[0].mul)};
        sum = model_->bonded(x_, std::span<const S>(x_unbonded, 1));
    }
    return sum * (rho * dlngdrho + 1.0) * rho * 0.5;
}

}  // namespace ozra::cpa
