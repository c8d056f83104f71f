#include "models/cpa/association_derivatives.hpp"

#include <cmath>
#include <cstddef>
#include <limits>

#include "autodiff/dual.hpp"
#include "models/cpa/association_residual.hpp"
#include "util/linear_solve.hpp"

namespace ozra::cpa {

AssociationDerivatives association_derivatives(const AssociativeCPA& model, double t, double v,
                                               std::span<const double> n, std::span<const double> x_unbonded,
                                               bool composition) {
    using HD = autodiff::Dual<autodiff::Dual<double>>;
    using autodiff::part;
    using autodiff::top;
    using autodiff::variable;
    const associative::AssociativeParameters& p = model.parameters();
    const std::span<const double> b = model.covolumes();
    const std::size_t c = n.size(), ns = p.size(), size = c + 2;
    // the variables whose second derivatives are formed: T and V, and the amounts where asked
    const std::size_t formed = composition ? size : 2;
    AssociationDerivatives out(c);
    if (ns == 0) return out;

    // g(eta) to second order, and G = g/V with its derivatives in V and n
    double covolume = 0.0;
    for (std::size_t k = 0; k < c; ++k) covolume += n[k] * b[k];
    const double eta = covolume / (4.0 * v);
    const HD g_of_eta = rdf_at_eta(model.rdf_model(), variable<HD>(eta, 3u));
    const double g = autodiff::value(g_of_eta), g1 = part(g_of_eta, 1u), g2 = top(g_of_eta);
    const double big_g = g / v, g_v = -(g1 * eta + g) / (v * v);
    const double g_vv = (g2 * eta * eta + 4.0 * g1 * eta + 2.0 * g) / (v * v * v);
    DVec g_n(c), g_vn(c);
    for (std::size_t k = 0; k < c; ++k) {
        g_n[k] = g1 * b[k] / (4.0 * v * v);
        g_vn[k] = -b[k] * (g2 * eta + 2.0 * g1) / (4.0 * v * v * v);
    }
    const auto g_nn = [&](std::size_t k, std::size_t l) { return g2 * b[k] * b[l] / (16.0 * v * v * v); };

    // K_st(T) (Delta_st = g K_st), N_s, w_s = N_s X_s; c_s = sum_u K_su w_u and its T derivative, and
    // P = (1/2) sum_su w_s K_su w_u with its T derivatives, interaction by interaction
    DVec amount(ns), w(ns), cs(ns, 0.0), c1(ns, 0.0);
    for (std::size_t s = 0; s < ns; ++s) {
        amount[s] = n[p.sites[s].owner] * p.sites[s].mul;
        w[s] = amount[s] * x_unbonded[s];
    }
    Matrix k0(ns, 0.0);
    double big_p = 0.0, p_t = 0.0, p_tt = 0.0;
    for (const associative::SitesInteraction& pair : p.interactions) {
        const HD factor = pair.temperature_factor(p.sites, variable<HD>(t, 3u));
        const HD k = pair.strength(factor, HD(b[p.sites[pair.j].owner]), HD(b[p.sites[pair.l].owner]));
        const double value = autodiff::value(k), slope = part(k, 1u), curvature = top(k);
        k0(pair.j, pair.l) = value;
        k0(pair.l, pair.j) = value;
        cs[pair.j] += value * w[pair.l];
        c1[pair.j] += slope * w[pair.l];
        if (pair.l != pair.j) {
            cs[pair.l] += value * w[pair.j];
            c1[pair.l] += slope * w[pair.j];
        }
        // each unordered pair twice in the double sum, the diagonal once
        const double weight = (pair.l != pair.j ? 1.0 : 0.5) * w[pair.j] * w[pair.l];
        big_p += weight * value;
        p_t += weight * slope;
        p_tt += weight * curvature;
    }
    // P_k, P_Tk and the ideal part L_k of each component
    DVec p_n(c, 0.0), p_tn(c, 0.0), l_n(c, 0.0);
    double l = 0.0;
    for (std::size_t s = 0; s < ns; ++s) {
        const associative::Site& site = p.sites[s];
        const double xs = x_unbonded[s], ideal = std::log(xs) - xs + 1.0;
        p_n[site.owner] += site.mul * xs * cs[s];
        p_tn[site.owner] += site.mul * xs * c1[s];
        l_n[site.owner] += site.mul * ideal;
        l += amount[s] * ideal;
    }
    out.f = l - big_g * big_p;
    out.f_t = -big_g * p_t;
    out.f_v = -g_v * big_p;
    for (std::size_t k = 0; k < c; ++k) out.f_n[k] = l_n[k] - g_n[k] * big_p - big_g * p_n[k];

    // Q's second derivatives at fixed X
    Matrix& h = out.hessian;
    h(0, 0) = -big_g * p_tt;
    h(0, 1) = h(1, 0) = -g_v * p_t;
    h(1, 1) = -g_vv * big_p;
    for (std::size_t k = 0; k < c && composition; ++k) {
        h(0, 2 + k) = h(2 + k, 0) = -(g_n[k] * p_t + big_g * p_tn[k]);
        h(1, 2 + k) = h(2 + k, 1) = -(g_vn[k] * big_p + g_v * p_n[k]);
    }
    // P_kl = sum over the sites s of k and u of l of m_s X_s K_su m_u X_u
    for (std::size_t s = 0; s < ns && composition; ++s)
        for (std::size_t u = 0; u < ns; ++u) {
            const std::size_t k = p.sites[s].owner, l2 = p.sites[u].owner;
            h(2 + k, 2 + l2) -=
                big_g * p.sites[s].mul * x_unbonded[s] * k0(s, u) * p.sites[u].mul * x_unbonded[u];
        }
    for (std::size_t k = 0; k < c && composition; ++k)
        for (std::size_t l2 = 0; l2 < c; ++l2)
            h(2 + k, 2 + l2) -= g_nn(k, l2) * big_p + g_n[k] * p_n[l2] + g_n[l2] * p_n[k];

    // less Q_aX Q_XX^-1 Q_Xb, with the rows of Q_XX and Q_Xb divided by N_s: M z = j for each variable
    Matrix m(ns, 0.0);
    for (std::size_t s = 0; s < ns; ++s) {
        for (std::size_t u = 0; u < ns; ++u) m(s, u) = -big_g * k0(s, u) * amount[u];
        m(s, s) -= 1.0 / (x_unbonded[s] * x_unbonded[s]);
    }
    // inline for up to `inline_components` sites of as many components
    SmallVector<double, inline_components * (inline_components + 2)> j(ns * size, 0.0), z(ns * size, 0.0);
    for (std::size_t s = 0; s < ns; ++s) {
        j[s * size + 0] = -big_g * c1[s];
        j[s * size + 1] = -g_v * cs[s];
        for (std::size_t k = 0; k < c; ++k) j[s * size + 2 + k] = -g_n[k] * cs[s];
        for (std::size_t u = 0; u < ns; ++u)
            j[s * size + 2 + p.sites[u].owner] -= big_g * k0(s, u) * p.sites[u].mul * x_unbonded[u];
    }
    DVec column(ns);
    Matrix lu(ns, 0.0);
    for (std::size_t a = 0; a < formed; ++a) {
        for (std::size_t s = 0; s < ns; ++s) column[s] = j[s * size + a];
        lu = m;
        if (!lu_solve(std::span<double>(lu.row(0), ns * ns), ns, std::span<double>(column.data(), ns))) {
            out.hessian = Matrix(size, std::numeric_limits<double>::quiet_NaN());
            return out;
        }
        for (std::size_t s = 0; s < ns; ++s) z[s * size + a] = column[s];
    }
    for (std::size_t a = 0; a < formed; ++a)
        for (std::size_t bb = 0; bb < formed; ++bb) {
            double sum = 0.0;
            for (std::size_t s = 0; s < ns; ++s) sum += amount[s] * j[s * size + a] * z[s * size + bb];
            h(a, bb) -= sum;
        }
    return out;
}

}  // namespace ozra::cpa
