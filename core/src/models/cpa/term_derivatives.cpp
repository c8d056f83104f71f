// CPA's derivatives term by term in closed form: the cubic term's plus the association term's, from its
// site fractions converged once at the point.

#include <cstddef>
#include <span>

#include "consts.hpp"
#include "models/cpa/association_derivatives.hpp"
#include "models/cpa/mod.hpp"

namespace ozra::cpa {

namespace {

/// Adds the association term's derivatives at fixed amounts to the cubic term's in `out`.
void add_fixed_composition(const AssociationDerivatives& a, ResidualDerivatives& out) {
    out.f += a.f;
    out.f_t += a.f_t;
    out.f_v += a.f_v;
    out.f_tt += a.hessian(0, 0);
    out.f_tv += a.hessian(0, 1);
    out.f_vv += a.hessian(1, 1);
}

}  // namespace

void CPA::fixed_composition_derivatives(double t, double v, std::span<const double> n,
                                        ResidualDerivatives& out) const {
    cubic_.fixed_composition_derivatives(t, v, n, out);
    double total = 0.0;
    for (const double amount : n) total += amount;
    DVec x(n.size(), for_overwrite);
    for (std::size_t k = 0; k < n.size(); ++k) x[k] = n[k] / total;
    const DVec sites = assoc_.at(t, x.span()).unbonded(total / v);
    const AssociationDerivatives a = association_derivatives(assoc_, t, v, n, sites.span(), false);
    add_fixed_composition(a, out);
}

bool CPA::Tx::composition_hessian(double rho, CompositionHessian& out) const {
    cubic_.composition_hessian(rho, out);
    const DVec sites = assoc_.unbonded(rho);
    const AssociationDerivatives a = association_derivatives(*model_, t_, 1.0 / rho, x_, sites.span());
    // one mole: P = RT (1/V - F_V), so the association term adds -RT F_Vi to dP/dn_i and -RT F_VV to dP/dV
    const double rt = gas_constant * t_;
    const std::size_t n = x_.size();
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) out.f_nn(i, j) += a.hessian(2 + i, 2 + j);
        out.dp_dn[i] -= rt * a.hessian(1, 2 + i);
    }
    out.dp_dv -= rt * a.hessian(1, 1);
    assoc_f_tn_ = DVec(n, for_overwrite);
    for (std::size_t i = 0; i < n; ++i) assoc_f_tn_[i] = a.hessian(0, 2 + i);
    assoc_f_tv_ = a.hessian(0, 1);
    hessian_rho_ = rho;
    return true;
}

bool CPA::Tx::temperature_derivatives(double rho, DVec& f_tn, double& f_tv) const {
    f_tv = cubic_.temperature_derivatives(rho, f_tn);
    if (hessian_rho_ != rho) {
        const DVec sites = assoc_.unbonded(rho);
        const AssociationDerivatives a = association_derivatives(*model_, t_, 1.0 / rho, x_, sites.span());
        for (std::size_t i = 0; i < x_.size(); ++i) f_tn[i] += a.hessian(0, 2 + i);
        f_tv += a.hessian(0, 1);
        return true;
    }
    for (std::size_t i = 0; i < x_.size(); ++i) f_tn[i] += assoc_f_tn_[i];
    f_tv += assoc_f_tv_;
    return true;
}

void CPA::Tx::fixed_composition_derivatives(double rho, ResidualDerivatives& out) const {
    cubic_.fixed_composition_derivatives(rho, out);
    double total = 0.0;
    for (const double amount : x_) total += amount;
    const DVec sites = assoc_.unbonded(rho);
    const AssociationDerivatives a = association_derivatives(*model_, t_, total / rho, x_, sites.span(), false);
    add_fixed_composition(a, out);
}

}  // namespace ozra::cpa
