#pragma once

#include <expected>
#include <span>
#include <string_view>
#include <utility>

#include "models/associative/parameters.hpp"
#include "util/matrix.hpp"
#include "util/small_buffer.hpp"

namespace ozra::associative {

// The association term of Wertheim's theory in the form of Michelsen & Hendriks (2001): site mole
// fractions m, association constants K_jl = rho m_j m_l Delta_jl and the unbonded fractions X that
// solve the mass-action equations X_j = m_j / (m_j + sum_l K_jl n_l X_l). Every operation is a pure
// function of its arguments; nothing allocates for up to 16 sites.

/// Where the strengths are evaluated: the effective co-volume of every component [m3/mol]
/// (co-volume times the radial distribution function), T [K] and rho [mol/m3].
struct StrengthPoint {
    std::span<const double> b;
    double t;
    double rho;
};

/// m_j = x[owner_j]
DVec sites_mole_frac(const AssociativeParameters& p, std::span<const double> x);

/// The temperature factor of every interaction's strength, in interaction order (at most one per
/// pair of up to 16 sites inline).
using StrengthFactors = SmallVector<double, Matrix::inline_rows*(Matrix::inline_rows + 1) / 2>;
StrengthFactors strength_factors(const AssociativeParameters& p, double t);

/// K_jl = Delta_jl x_a x_b rho for every interacting pair (symmetric), 0 elsewhere.
Matrix association_constants(const AssociativeParameters& p, std::span<const double> x, const StrengthPoint& at);
/// The same from the temperature factors of `strength_factors` at at.t.
Matrix association_constants(const AssociativeParameters& p, std::span<const double> x,
                             std::span<const double> factors, const StrengthPoint& at);

/// dK/dT at fixed effective co-volumes.
Matrix dk_dt(const AssociativeParameters& p, std::span<const double> x, const StrengthPoint& at);

/// Unbonded fractions from K: closed forms for one A and one B site, and for one C site; otherwise
/// the iteration. Sites of a component with mole fraction 0 take their limit x -> 0,
/// X_j = 1/(1 + rho sum_l Delta_jl m_l n_l X_l), from the strengths at `at`. NaN for every site only
/// when no solver converges.
DVec unbonded_sites_fraction(const AssociativeParameters& p, std::span<const double> x, const Matrix& k,
                             const StrengthPoint& at);
/// The same from the site mole fractions m = `sites_mole_frac`(x), for callers that keep them.
DVec unbonded_sites_fraction_of_sites(const AssociativeParameters& p, std::span<const double> m, const Matrix& k,
                                      const StrengthPoint& at);

/// The closed forms of the mass-action equations: one A and one B site (sites 0 and 1, whose only
/// possible pair is (0, 1)), or one C site (site 0 with itself); None where the iteration solves them.
enum class ClosedForm { TwoSites, OneSite, None };
ClosedForm closed_form(const AssociativeParameters& p) noexcept;
/// (X_0, X_1) of one A and one B site with m_0, m_1, multiplicities n_0, n_1 and K_01 (all m nonzero).
std::pair<double, double> two_site_fractions(double m0, double m1, double n0, double n1, double k01) noexcept;
/// X_0 of one C site with m_0, multiplicity n_0 and K_00 (m_0 nonzero).
double one_site_fraction(double m0, double n0, double k00) noexcept;

/// The damped substitution of Tan et al. (2004) from X = 0.2, at most 1000 steps; sites with m_j = 0
/// are left as they are. Fails with "Unbonded fraction".
std::expected<DVec, std::string_view> x_tan(const AssociativeParameters& p, std::span<const double> m, const Matrix& k);

/// One damped step X <- 0.25 X + 0.75 m/(m + K n X); true when the residual norm is below the tolerance.
bool tan_step(std::span<const double> n, DVec& x_unbonded, std::span<const double> m, const Matrix& k,
              double tolerance);

/// dF_assoc/dT at fixed rho and x, from the unbonded fractions X (F_assoc is stationary in X).
double df_dt(const AssociativeParameters& p, std::span<const double> x_unbonded, const Matrix& dk);

}  // namespace ozra::associative
