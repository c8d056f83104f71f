#include "models/associative/mod.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace ozra::associative {
namespace {

constexpr double tolerance = 1e-12;
constexpr int max_tan_steps = 1000;
constexpr int max_newton_steps = 50;

using Indices = SmallVector<std::size_t, 16>;

DVec multiplicities(const AssociativeParameters& p) {
    DVec n(p.size(), for_overwrite);
    for (std::size_t j = 0; j < p.size(); ++j) n[j] = p.sites[j].mul;
    return n;
}

/// s_i = sum_l K_il n_l X_l
double bonded_sum(std::size_t i, std::span<const double> n, std::span<const double> x_unbonded, const Matrix& k) {
    const double* row = k.row(i);
    double s = 0.0;
    for (std::size_t l = 0; l < x_unbonded.size(); ++l) s += row[l] * (n[l] * x_unbonded[l]);
    return s;
}

/// Newton's method on q_i(X) = m_i - X_i (m_i + s_i) over the sites with m_i != 0 (the others
/// drop out of these rows since their K entries vanish), starting from X. It stops when a full step
/// changes no X_i by more than 1e-12 relative: quadratic convergence then leaves X exact to rounding,
/// whatever the size of m_i (a residual test in the form of the substitution would accept a coarse
/// X_i for a site whose owner is nearly absent). A step that would leave (0, 1] is shortened
/// towards the bound, as Michelsen (2006) does.
bool newton(std::span<const double> n, DVec& x_unbonded, std::span<const double> m, const Matrix& k) {
    Indices active;
    {
        std::size_t count = 0;
        for (const double mi : m) count += mi != 0.0;
        active = Indices(count);
        count = 0;
        for (std::size_t i = 0; i < m.size(); ++i)
            if (m[i] != 0.0) active[count++] = i;
    }
    const std::size_t na = active.size();
    DVec rhs(na);
    Matrix jacobian(na);
    for (int step = 0; step < max_newton_steps; ++step) {
        for (std::size_t a = 0; a < na; ++a) {
            const std::size_t i = active[a];
            const double s = bonded_sum(i, n, x_unbonded, k);
            rhs[a] = -(m[i] - x_unbonded[i] * (m[i] + s));
            for (std::size_t b = 0; b < na; ++b) {
                const std::size_t l = active[b];
                jacobian(a, b) = -x_unbonded[i] * k(i, l) * n[l];
            }
            jacobian(a, a) -= m[i] + s;
        }
        // Gaussian elimination with partial pivoting; the solution overwrites rhs.
        for (std::size_t c = 0; c < na; ++c) {
            std::size_t pivot = c;
            for (std::size_t r = c + 1; r < na; ++r)
                if (std::fabs(jacobian(r, c)) > std::fabs(jacobian(pivot, c))) pivot = r;
            if (!(jacobian(pivot, c) != 0.0)) return false;
            if (pivot != c) {
                for (std::size_t b = 0; b < na; ++b) std::swap(jacobian(c, b), jacobian(pivot, b));
                std::swap(rhs[c], rhs[pivot]);
            }
            for (std::size_t r = c + 1; r < na; ++r) {
                const double f = jacobian(r, c) / jacobian(c, c);
                for (std::size_t b = c; b < na; ++b) jacobian(r, b) -= f * jacobian(c, b);
                rhs[r] -= f * rhs[c];
            }
        }
        for (std::size_t c = na; c-- > 0;) {
            double v = rhs[c];
            for (std::size_t b = c + 1; b < na; ++b) v -= jacobian(c, b) * rhs[b];
            rhs[c] = v / jacobian(c, c);
        }
        double largest = 0.0;
        for (std::size_t a = 0; a < na; ++a) {
            const std::size_t i = active[a];
            const double next = x_unbonded[i] + rhs[a];
            if (!std::isfinite(next)) return false;
            if (next <= 0.0) {
                x_unbonded[i] *= 0.2;
                largest = 1.0;
            } else if (next > 1.0) {
                x_unbonded[i] = (x_unbonded[i] + 1.0) * 0.5;
                largest = 1.0;
            } else {
                largest = std::max(largest, std::fabs(rhs[a]) / next);
                x_unbonded[i] = next;
            }
        }
        if (largest <= tolerance) return true;
    }
    return false;
}

/// The fractions of sites whose owner is absent, in the limit x_owner -> 0 of the unreduced
/// mass-action equations: X_j = 1/(1 + rho sum_l Delta_jl m_l n_l X_l), the others being known.
void dilute_sites(const AssociativeParameters& p, std::span<const double> m, const StrengthPoint& at,
                  DVec& x_unbonded) {
    DVec sum(p.size(), 0.0);
    for (const SitesInteraction& pair : p.interactions) {
        const bool j_dilute = m[pair.j] == 0.0;
        const bool l_dilute = m[pair.l] == 0.0;
        if (j_dilute == l_dilute) continue;
        const double delta = pair.association_strength_jl(p.sites, at.t, at.b[p.sites[pair.j].owner],
                                                          at.b[p.sites[pair.l].owner]);
        const std::size_t dilute = j_dilute ? pair.j : pair.l;
        const std::size_t partner = j_dilute ? pair.l : pair.j;
        sum[dilute] += at.rho * delta * m[partner] * p.sites[partner].mul * x_unbonded[partner];
    }
    for (std::size_t j = 0; j < p.size(); ++j)
        if (m[j] == 0.0) x_unbonded[j] = 1.0 / (1.0 + sum[j]);
}


/// K_jl = strength_jl x_a x_b rho over the interactions (symmetric), 0 elsewhere; `strength(k, pair,
/// a, b)` of the k-th interaction, whose sites belong to components a and b.
template <class Strength>
Matrix constants(const AssociativeParameters& p, std::span<const double> x, double rho, Strength strength) {
    Matrix k(p.size(), 0.0);
    for (std::size_t i = 0; i < p.interactions.size(); ++i) {
        const SitesInteraction& pair = p.interactions[i];
        const std::size_t a = p.sites[pair.j].owner;
        const std::size_t b = p.sites[pair.l].owner;
        const double v = strength(i, pair, a, b) * x[a] * x[b] * rho;
        k(pair.j, pair.l) = v;
        k(pair.l, pair.j) = v;
    }
    return k;
}

}  // namespace

DVec sites_mole_frac(const AssociativeParameters& p, std::span<const double> x) {
    DVec m(p.size(), for_overwrite);
    for (std::size_t j = 0; j < p.size(); ++j) m[j] = x[p.sites[j].owner];
    return m;
}

StrengthFactors strength_factors(const AssociativeParameters& p, double t) {
    StrengthFactors factors(p.interactions.size(), for_overwrite);
    for (std::size_t k = 0; k < p.interactions.size(); ++k) factors[k] = p.interactions[k].temperature_factor(p.sites, t);
    return factors;
}

Matrix association_constants(const AssociativeParameters& p, std::span<const double> x,
                             std::span<const double> factors, const StrengthPoint& at) {
    return constants(p, x, at.rho, [&](std::size_t i, const SitesInteraction& pair, std::size_t a, std::size_t b) {
        return pair.strength(factors[i], at.b[a], at.b[b]);
    });
}

Matrix association_constants(const AssociativeParameters& p, std::span<const double> x, const StrengthPoint& at) {
    return association_constants(p, x, strength_factors(p, at.t), at);
}

Matrix dk_dt(const AssociativeParameters& p, std::span<const double> x, const StrengthPoint& at) {
    return constants(p, x, at.rho, [&](std::size_t, const SitesInteraction& pair, std::size_t a, std::size_t b) {
        return pair.association_strength_jl_dt(p.sites, at.t, at.b[a], at.b[b]);
    });
}

bool tan_step(std::span<const double> n, DVec& x_unbonded, std::span<const double> m, const Matrix& k,
              double tol) {
    const std::size_t ns = x_unbonded.size();
    DVec w(ns);
    for (std::size_t l = 0; l < ns; ++l) w[l] = n[l] * x_unbonded[l];
    double norm = 0.0;
    for (std::size_t i = 0; i < ns; ++i) {
        if (m[i] == 0.0) continue;  // an absent owner: no equation in this form
        const double* row = k.row(i);
        double s = 0.0;
        for (std::size_t l = 0; l < ns; ++l) s += row[l] * w[l];
        x_unbonded[i] = 0.25 * x_unbonded[i] + 0.75 * m[i] / (m[i] + s);
        const double r = (1.0 / x_unbonded[i] - 1.0) * m[i] - s;
        norm += r * r;
    }
    return tol > std::sqrt(norm);
}

namespace {

/// At most 1000 damped steps from the given X; true when they converged.
bool substitute(std::span<const double> n, DVec& x_unbonded, std::span<const double> m, const Matrix& k) {
    for (int step = 0; step < max_tan_steps; ++step)
        if (tan_step(n, x_unbonded, m, k, tolerance)) return true;
    return false;
}

}  // namespace

std::expected<DVec, std::string_view> x_tan(const AssociativeParameters& p, std::span<const double> m,
                                            const Matrix& k) {
    DVec x_unbonded(p.size(), 0.2);
    if (substitute(multiplicities(p), x_unbonded, m, k)) return x_unbonded;
    return std::unexpected(std::string_view("Unbonded fraction"));
}

ClosedForm closed_form(const AssociativeParameters& p) noexcept {
    if (p.na * p.nb == 1 && p.nc == 0) return ClosedForm::TwoSites;
    if (p.na == 0 && p.nb == 0 && p.nc == 1) return ClosedForm::OneSite;
    return ClosedForm::None;
}

std::pair<double, double> two_site_fractions(double m0, double m1, double n0, double n1, double k01) noexcept {
    const double f = m1 * k01 * n1;
    const double g = m0 * k01 * n0;
    const double h = f - g + m0 * m1;
    const double x1 = 2.0 * m0 * m1 / (std::sqrt(h * h + 4.0 * k01 * m1 * (m0 * m0) * n0) + m0 * m1 + g - f);
    return {m0 / (m0 + n1 * k01 * x1), x1};
}

double one_site_fraction(double m0, double n0, double k00) noexcept {
    return 2.0 * m0 / (m0 + std::sqrt(m0 * m0 + 4.0 * k00 * n0 * m0));
}

DVec unbonded_sites_fraction(const AssociativeParameters& p, std::span<const double> x, const Matrix& k,
                             const StrengthPoint& at) {
    return unbonded_sites_fraction_of_sites(p, sites_mole_frac(p, x), k, at);
}

DVec unbonded_sites_fraction_of_sites(const AssociativeParameters& p, std::span<const double> m, const Matrix& k,
                                      const StrengthPoint& at) {
    bool all_present = true;
    for (const double mj : m) all_present = all_present && mj != 0.0;

    if (all_present && closed_form(p) == ClosedForm::TwoSites) {
        const auto [x0, x1] = two_site_fractions(m[0], m[1], p.sites[0].mul, p.sites[1].mul, k(0, 1));
        DVec out(2, for_overwrite);
        out[0] = x0;
        out[1] = x1;
        return out;
    }
    if (all_present && closed_form(p) == ClosedForm::OneSite) {
        DVec out(1, for_overwrite);
        out[0] = one_site_fraction(m[0], p.sites[0].mul, k(0, 0));
        return out;
    }

    // Newton's method from the substitution's start; should it fail, the damped substitution and
    // Newton steps from where it stopped.
    const DVec n = multiplicities(p);
    DVec x_unbonded(p.size(), 0.2);
    bool converged = newton(n, x_unbonded, m, k);
    if (!converged) {
        x_unbonded = DVec(p.size(), 0.2);
        const bool substituted = substitute(n, x_unbonded, m, k);
        DVec polished = x_unbonded;
        converged = newton(n, polished, m, k);
        if (converged) x_unbonded = std::move(polished);
        converged = converged || substituted;
    }
    if (!converged) return DVec(p.size(), std::numeric_limits<double>::quiet_NaN());
    if (!all_present) dilute_sites(p, m, at, x_unbonded);
    return x_unbonded;
}

double df_dt(const AssociativeParameters& p, std::span<const double> x_unbonded, const Matrix& dk) {
    const std::size_t ns = p.size();
    double sum = 0.0;
    for (std::size_t i = 0; i < ns; ++i) {
        const double wi = p.sites[i].mul * x_unbonded[i];
        const double* row = dk.row(i);
        for (std::size_t j = 0; j < ns; ++j) sum += wi * row[j] * (p.sites[j].mul * x_unbonded[j]);
    }
    return -0.5 * sum;
}

}  // namespace ozra::associative
