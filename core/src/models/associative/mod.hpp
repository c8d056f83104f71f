#pragma once

#include <cmath>
#include <expected>
#include <span>
#include <string_view>
#include <utility>

#include "models/associative/parameters.hpp"
#include "models/associative/strength_factors.hpp"
#include "util/matrix.hpp"
#include "util/small_buffer.hpp"

namespace ozra::associative {

// The association term of Wertheim's theory in the form of Michelsen & Hendriks (2001): site mole
// fractions m, association constants K_jl = rho m_j m_l Delta_jl and the unbonded fractions X that
// solve the mass-action equations X_j = m_j / (m_j + sum_l K_jl n_l X_l). Every operation is a pure
// function of its arguments; nothing allocates for up to 64 sites.

/// Where the strengths are evaluated: the effective co-volume of every component [m3/mol]
/// (co-volume times the radial distribution function), T [K] and rho [mol/m3].
struct StrengthPoint {
    std::span<const double> b;
    double t;
    double rho;
};

/// m_j = x[owner_j]
DVec sites_mole_frac(const AssociativeParameters& p, std::span<const double> x);

/// The temperature factor of every interaction's strength, in interaction order, each evaluated
/// alone (`FactorPlan` evaluates them with fewer exponentials).
StrengthFactors strength_factors(const AssociativeParameters& p, double t);

/// K_jl = Delta_jl x_a x_b rho for every interacting pair (symmetric), 0 elsewhere.
Matrix association_constants(const AssociativeParameters& p, std::span<const double> x, const StrengthPoint& at);
/// The same from the temperature factors of `strength_factors` at at.t.
Matrix association_constants(const AssociativeParameters& p, std::span<const double> x,
                             std::span<const double> factors, const StrengthPoint& at);

/// dK/dT at fixed effective co-volumes.
Matrix dk_dt(const AssociativeParameters& p, std::span<const double> x, const StrengthPoint& at);

/// D_jl = rho Delta_jl m_l over the interactions, 0 elsewhere: row j of K divided by m_j, formed from
/// the strengths so that no product of two small mole fractions underflows. The mass-action equations
/// then read X_j = 1/(1 + sum_l D_jl n_l X_l) for every site: scaling each row by its own amount keeps
/// the trace limit m_j -> 0 finite and continuous, down to m_j = 0 (Michelsen & Hendriks, 2001).
Matrix scaled_constants(const AssociativeParameters& p, std::span<const double> m, std::span<const double> factors,
                        const StrengthPoint& at);
/// The same with the temperature factors of `strength_factors` at at.t.
Matrix scaled_constants(const AssociativeParameters& p, std::span<const double> m, const StrengthPoint& at);

/// Unbonded fractions from D: closed forms for one A and one B site, and for one C site; otherwise
/// Newton's method, with the damped substitution where it fails. Newton starts from `start` where it
/// holds one fraction per site (the fractions of a nearby point: a warm start), else from X = 0.2; the
/// mass-action equations have one solution in (0, 1] (Michelsen & Hendriks, 2001), so the start
/// changes the cost, not the answer. Fails with "Unbonded fraction" when no solver converges.
std::expected<DVec, std::string_view> unbonded_sites_fraction(const AssociativeParameters& p, const Matrix& d,
                                                              std::span<const double> start = {});

/// The unbonded fractions of the site classes (`SiteClasses`) from their matrix M = scale * unit:
/// 1/X_c = 1 + sum_e M_ce X_e, where M depends on rho with d ln M/d rho = dlnm_drho, solved in place:
/// Newton's method from x where `warm`, else from the one-class estimate X_c = 2/(1 + sqrt(1 + 4 sum_e
/// M_ce)); the damped substitution where it fails. slope receives dX_c/drho at fixed T and x (0 after
/// the substitution). False where no solver converges.
bool class_fractions(const Matrix& unit, double scale, double dlnm_drho, bool warm, std::span<double> x,
                     std::span<double> slope);

/// The closed forms of the mass-action equations: one A and one B site (sites 0 and 1, whose only
/// possible pair is (0, 1)), or one C site (site 0 with itself); None where the iteration solves them.
enum class ClosedForm { TwoSites, OneSite, None };
ClosedForm closed_form(const AssociativeParameters& p) noexcept;
/// (X_0, X_1) of one A and one B site with multiplicities n_0, n_1 and D_01, D_10.
template <class S>
std::pair<S, S> two_site_fractions(const S& d01, const S& d10, double n0, double n1) noexcept {
    // X_0 = 1/(1 + c X_1) and X_1 = 1/(1 + a X_0) give a X_0^2 + (1 + c - a) X_0 - 1 = 0, whose
    // positive root is taken in the form without cancellation for either sign of 1 + c - a. X_1 is
    // written from the same root, so that its division does not wait for X_0's:
    // 1 + a X_0 = (beta + root + 2a)/(beta + root) = (root - beta + 2)/2.
    using std::sqrt;
    const S a = d10 * n0;
    const S c = d01 * n1;
    const S beta = 1.0 + c - a;
    const S root = sqrt(beta * beta + 4.0 * a);
    if (beta >= 0.0) {
        const S sum = beta + root;
        return {2.0 / sum, sum / (sum + 2.0 * a)};
    }
    const S difference = root - beta;
    return {difference / (2.0 * a), 2.0 / (difference + 2.0)};
}
/// X_0 of one C site with multiplicity n_0 and D_00.
template <class S>
S one_site_fraction(const S& d00, double n0) noexcept {
    using std::sqrt;
    return 2.0 / (1.0 + sqrt(1.0 + 4.0 * d00 * n0));
}

/// w (1 - X) of one C site of amount w with X = 1/(1 + a X), a = D w rho (or of one A and one B site of
/// equal amounts, whose fractions are then equal): 1 - X = a X^2 = 2a/(1 + 2a + sqrt(1 + 4a)), a sum of
/// positive terms where 1 - 2/(1 + sqrt(1 + 4a)) cancels (a gas). w 2a forms beside the root, so that
/// one addition and one division follow it.
template <class S>
S one_site_bonded(const S& a, double w) noexcept {
    using std::sqrt;
    return (2.0 * a) * w / (1.0 + 2.0 * a + sqrt(1.0 + 4.0 * a));
}

/// The damped substitution of Tan et al. (2004) from X = 0.2, at most 1000 steps. Fails with
/// "Unbonded fraction".
std::expected<DVec, std::string_view> x_tan(const AssociativeParameters& p, const Matrix& d);

/// One damped step X <- 0.25 X + 0.75/(1 + D n X); true when the residual norm is below the tolerance.
bool tan_step(std::span<const double> n, DVec& x_unbonded, const Matrix& d, double tolerance);

/// dF_assoc/dT at fixed rho and x, from the unbonded fractions X (F_assoc is stationary in X).
double df_dt(const AssociativeParameters& p, std::span<const double> x_unbonded, const Matrix& dk);

}  // namespace ozra::associative
