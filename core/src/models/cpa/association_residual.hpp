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

/// Newton steps on the class equations g_c = 1/X_c - 1 - sum_e M_ce X_e = 0 from fractions converged
/// in value, taken in the scalar type: each doubles the order to which the derivatives of X are exact
/// (1, 3, 7), so `steps` of them serve derivatives up to order 2^steps - 1. J_ce = -delta_ce/X_c^2 - M_ce.
template <class S>
void newton_in_scalar(std::span<const S> m, std::span<S> xu, int steps) {
    const std::size_t nc = xu.size();
    SmallVector<S, 256> jacobian(nc * nc, S(0.0));  // inline up to 16 classes
    SmallVector<S, inline_components> step(nc, S(0.0));
    for (int newton = 0; newton < steps; ++newton) {
        for (std::size_t c = 0; c < nc; ++c) {
            S bonded(0.0);
            for (std::size_t e = 0; e < nc; ++e) {
                bonded += m[c * nc + e] * xu[e];
                jacobian[c * nc + e] = -m[c * nc + e];
            }
            const S inverse = 1.0 / xu[c];
            jacobian[c * nc + c] -= inverse * inverse;
            step[c] = -((inverse - 1.0) - bonded);
        }
        if (!lu_solve(std::span<S>(jacobian.data(), nc * nc), nc, std::span<S>(step.data(), nc))) return;
        for (std::size_t c = 0; c < nc; ++c) xu[c] += step[c];
    }
}

/// Newton steps that make derivatives up to the order of S exact in X: 0 for double, 1 for a dual,
/// 2 up to the third order, 3 beyond.
template <class S>
inline constexpr int newton_steps_for = autodiff::depth<S> == 0 ? 0 : autodiff::depth<S> == 1 ? 1
                                                                    : autodiff::depth<S> <= 3     ? 2
                                                                                                  : 3;

/// F_assoc = A_assoc/(nRT) per mole at (T, rho, x), for every scalar type, from the class fractions X0
/// converged at the point's values (`AssociativeCPA::prepare`).
///
/// The converged iteration is not differentiated through its steps (Michelsen & Hendriks, 2001): Newton
/// steps on the mass-action equations of the classes from X0, taken in the scalar type, make the
/// derivatives of X exact to an order that doubles with every step, and
///   Q(X) = sum_c W_c (ln X_c - X_c + 1) - (1/2) sum_ce W_c X_c M_ce X_e,
/// which equals F_assoc at the solution and is stationary in X there, doubles that order again.
/// The equations are in their unreduced form, so a class whose owner is absent (W_c = 0) keeps its row.
template <class S>
S association_alphar(const AssociativeCPA& model, const S& t, const S& rho, std::span<const S> x,
                     std::span<const double> x0) {
    using std::log;
    const associative::AssociativeParameters& p = model.parameters();
    const associative::SiteClasses& classes = model.classes();
    const std::span<const double> b = model.covolumes();
    const std::size_t nc = classes.size();
    if (nc == 0) return S(0.0);
    S bm(0.0);
    for (std::size_t i = 0; i < b.size(); ++i) bm += x[i] * b[i];
    const S g = rdf_at_eta(model.rdf_model(), rho * bm / 4.0);
    // M_ce = rho sum_{l in e} Delta_{r(c) l} x_(l) n_l (inline up to 16 classes).
    SmallVector<S, 256> m(nc * nc, S(0.0));
    for (const associative::SiteClasses::Entry& entry : classes.entries) {
        const associative::SitesInteraction& pair = p.interactions[entry.interaction];
        const S gb_a = g * b[p.sites[pair.j].owner], gb_c = g * b[p.sites[pair.l].owner];
        const S delta = pair.strength(pair.temperature_factor(p.sites, t), gb_a, gb_c) * rho;
        m[entry.row * nc + entry.col] += delta * (x[entry.owner] * entry.mul);
    }
    SmallVector<S, inline_components> xu(nc, S(0.0));
    for (std::size_t c = 0; c < nc; ++c) xu[c] = S(x0[c]);
    // One step serves derivatives up to the third (Q exact to order 3), two up to the seventh.
    newton_in_scalar<S>(std::span<const S>(m.data(), nc * nc), std::span<S>(xu.data(), nc),
                        autodiff::depth<S> <= 3 ? 1 : 2);
    SmallVector<S, inline_components> weight(nc, S(0.0));
    for (const associative::Site& site : p.sites) weight[classes.class_of[site.idx]] += x[site.owner] * site.mul;
    S q(0.0);
    for (std::size_t c = 0; c < nc; ++c) {
        S bonded(0.0);
        for (std::size_t e = 0; e < nc; ++e) bonded += m[c * nc + e] * xu[e];
        q += weight[c] * ((log(xu[c]) - xu[c] + 1.0) - 0.5 * xu[c] * bonded);
    }
    return q;
}

template <class S>
S AssociativeCPA::alphar(const S& t, const S& rho, std::span<const S> x, std::span<const double> classes) const {
    return association_alphar(*this, t, rho, x, classes);
}

template <class S>
S AssociativeCPA::Tx::alphar_at(const S& rho) const {
    const DVec classes = class_fractions(autodiff::value(rho));
    SmallVector<S, inline_components> xs(x_.size(), S(0.0));
    for (std::size_t k = 0; k < x_.size(); ++k) xs[k] = S(x_[k]);
    return association_alphar(*model_, S(t_), rho, std::span<const S>(xs.data(), x_.size()), classes.span());
}

/// d ln g/d eta of the radial distribution function, for every scalar type.
template <class S>
S rdf_log_slope(RDFmodelOption model, const S& eta) {
    if (model == RDFmodelOption::Kg) return 1.9 / (1.0 - 1.9 * eta);
    return (5.0 - 2.0 * eta) / ((2.0 - eta) * (1.0 - eta));
}

template <class S>
S AssociativeCPA::Tx::df_dv_at(const S& rho) const {
    // dF/dv = S (rho d ln g/d rho + 1) rho / 2 with S = sum_c W_c (1 - X_c), X explicit in rho through a
    // closed form, or Newton steps in the scalar type from the fractions converged at rho's value.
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
    } else if (form_ == associative::ClosedForm::OneSite) {
        const S x_unbonded[1] = {associative::one_site_fraction<S>(strength(0, g) * sites_[0] * rho, assoc.sites[0].mul)};
        sum = model_->bonded(x_, std::span<const S>(x_unbonded, 1));
    } else {
        const auto& classes = model_->classes_;
        const std::size_t nc = classes.size();
        SmallVector<S, 256> m(nc * nc, S(0.0));  // inline up to 16 classes
        const S scale = rho * g;
        for (std::size_t k = 0; k < nc * nc; ++k) m[k] = unit_.row(0)[k] * scale;
        SmallVector<S, inline_components> xu(nc, S(0.0));
        using Form = associative::SiteClasses::Form;
        if (classes.form == Form::One) {
            xu[0] = associative::one_site_fraction<S>(m[0], 1.0);
        } else if (classes.form == Form::Pair) {
            const auto [x0, x1] = associative::two_site_fractions<S>(m[1], m[2], 1.0, 1.0);
            xu[0] = x0;
            xu[1] = x1;
        } else {
            const DVec& converged = class_fractions(autodiff::value(rho));
            for (std::size_t c = 0; c < nc; ++c) xu[c] = S(converged[c]);
            newton_in_scalar<S>(std::span<const S>(m.data(), nc * nc), std::span<S>(xu.data(), nc),
                                newton_steps_for<S>);
        }
        sum = bonded_classes(std::span<const S>(xu.data(), nc));
    }
    return sum * (rho * dlngdrho + 1.0) * rho * 0.5;
}

}  // namespace ozra::cpa
