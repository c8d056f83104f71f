#include "models/associative/mod.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "util/linear_solve.hpp"

namespace ozra::associative {
namespace {

constexpr double tolerance = 1e-12;
constexpr int max_tan_steps = 1000;
constexpr int max_newton_steps = 50;
constexpr std::string_view not_converged = "Unbonded fraction";

DVec multiplicities(const AssociativeParameters& p) {
    DVec n(p.size(), for_overwrite);
    for (std::size_t j = 0; j < p.size(); ++j) n[j] = p.sites[j].mul;
    return n;
}

/// x += step inside (0, 1]: where a fraction would leave it, it moves a fifth of the way to 0 or halfway to 1
/// instead (Michelsen, 2006). Whether the step was small: none held back, and none moving by more than
/// `relative` of its new value (tested without a division).
bool bounded_step(std::span<double> x, std::span<const double> step, double relative) {
    bool small = true;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double next = x[i] + step[i];
        if (next <= 0.0) {
            x[i] *= 0.2;
            small = false;
        } else if (next > 1.0) {
            x[i] = (x[i] + 1.0) * 0.5;
            small = false;
        } else {
            small = small && std::fabs(step[i]) <= relative * next;
            x[i] = next;
        }
    }
    return small;
}

/// s_i = sum_l D_il n_l X_l
double bonded_sum(std::size_t i, std::span<const double> n, std::span<const double> x_unbonded, const Matrix& d) {
    const double* row = d.row(i);
    double s = 0.0;
    for (std::size_t l = 0; l < x_unbonded.size(); ++l) s += row[l] * (n[l] * x_unbonded[l]);
    return s;
}

/// Newton's method on q_i(X) = 1 - X_i (1 + s_i), starting from X, with the LU solver. It stops when
/// a full step changes no X_i by more than 1e-12 relative: quadratic convergence then leaves X exact
/// to rounding, whatever the size of the site's amount (each row is scaled by its own amount). A step
/// that would leave (0, 1] is shortened towards the bound, as Michelsen (2006) does.
bool newton(std::span<const double> n, DVec& x_unbonded, const Matrix& d) {
    const std::size_t ns = x_unbonded.size();
    DVec rhs(ns);
    Matrix jacobian(ns);
    for (int step = 0; step < max_newton_steps; ++step) {
        for (std::size_t i = 0; i < ns; ++i) {
            const double s = bonded_sum(i, n, x_unbonded, d);
            rhs[i] = -(1.0 - x_unbonded[i] * (1.0 + s));
            double* row = jacobian.row(i);
            for (std::size_t l = 0; l < ns; ++l) row[l] = -x_unbonded[i] * d(i, l) * n[l];
            row[i] -= 1.0 + s;
        }
        if (!lu_solve(std::span<double>(jacobian.row(0), ns * ns), ns, std::span<double>(rhs.data(), ns)))
            return false;
        if (bounded_step(std::span<double>(x_unbonded.data(), ns), rhs.span(), tolerance)) return true;
    }
    return false;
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

/// At most 1000 damped steps from the given X; true when they converged.
bool substitute(std::span<const double> n, DVec& x_unbonded, const Matrix& d) {
    for (int step = 0; step < max_tan_steps; ++step)
        if (tan_step(n, x_unbonded, d, tolerance)) return true;
    return false;
}

/// Newton's method from `start` where it holds one fraction per site, else from `cold`; should it
/// fail, the damped substitution from X = 0.2 and Newton steps from where it stopped.
std::expected<DVec, std::string_view> iterate(std::span<const double> n, const Matrix& d, std::span<const double> start,
                                              DVec cold) {
    const std::size_t ns = n.size();
    const bool warm = start.size() == ns;
    DVec x_unbonded = warm ? DVec(start) : cold;
    if (newton(n, x_unbonded, d)) return x_unbonded;
    if (warm) {
        x_unbonded = std::move(cold);
        if (newton(n, x_unbonded, d)) return x_unbonded;
    }
    x_unbonded = DVec(ns, 0.2);
    const bool substituted = substitute(n, x_unbonded, d);
    DVec polished = x_unbonded;
    if (newton(n, polished, d)) return polished;
    if (substituted) return x_unbonded;
    return std::unexpected(not_converged);
}

/// The Jacobian J of the class equations, factored for solves J y = b: for three classes its adjugate
/// and the determinant's reciprocal (one division, no pivoting: the steps of a small Newton iteration
/// wait on each division in turn), else LU with partial pivoting and the pivots' reciprocals (two
/// classes are solved in `two_class_newton`). N > 0 fixes the size at compile time; N = 0 takes it
/// from the call, up to `Matrix::inline_rows`.
template <std::size_t N>
class ClassJacobian {
public:
    static constexpr std::size_t capacity = N > 0 ? N : Matrix::inline_rows;
    static constexpr bool adjugate = N == 3;

    explicit ClassJacobian(std::size_t nc) : nc_(N > 0 ? N : nc) {}
    [[nodiscard]] double* data() noexcept { return lu_.data(); }

    /// Factors the matrix written into `data()` (row-major); false where it is singular or not finite.
    [[gnu::always_inline]] bool factor() noexcept {
        const std::size_t nc = nc_;
        auto& m = lu_;
        if constexpr (N == 3) {
            const double c00 = m[4] * m[8] - m[5] * m[7];
            const double c01 = m[5] * m[6] - m[3] * m[8];
            const double c02 = m[3] * m[7] - m[4] * m[6];
            const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
            if (!(std::fabs(det) > 0.0) || !std::isfinite(det)) return false;
            reciprocal_ = 1.0 / det;
            inverse_ = {c00, m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                        c01, m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                        c02, m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
            return true;
        } else {
            for (std::size_t k = 0; k < nc; ++k) {
                std::size_t pivot = k;
                for (std::size_t i = k + 1; i < nc; ++i)
                    if (std::fabs(m[i * nc + k]) > std::fabs(m[pivot * nc + k])) pivot = i;
                pivot_of_[k] = pivot;
                const double p = m[pivot * nc + k];
                if (!(std::fabs(p) > 0.0) || !std::isfinite(p)) return false;
                if (pivot != k)
                    for (std::size_t j = 0; j < nc; ++j) std::swap(m[k * nc + j], m[pivot * nc + j]);
                const double r = 1.0 / p;
                inverse_[k] = r;
                for (std::size_t i = k + 1; i < nc; ++i) {
                    const double f = m[i * nc + k] * r;
                    m[i * nc + k] = f;
                    for (std::size_t j = k + 1; j < nc; ++j) m[i * nc + j] -= f * m[k * nc + j];
                }
            }
            return true;
        }
    }

    /// b <- adj(J) b, J^-1 b without the determinant's reciprocal (the adjugate only)
    [[gnu::always_inline]] void solve_unscaled(double* b) const noexcept
        requires adjugate
    {
        std::array<double, N> y;
        for (std::size_t i = 0; i < N; ++i) {
            double s = inverse_[i * N] * b[0];
            for (std::size_t j = 1; j < N; ++j) s += inverse_[i * N + j] * b[j];
            y[i] = s;
        }
        for (std::size_t i = 0; i < N; ++i) b[i] = y[i];
    }
    /// 1/det J (the adjugate only)
    [[nodiscard]] double reciprocal() const noexcept
        requires adjugate
    {
        return reciprocal_;
    }

    /// b <- J^-1 b (inlined: the small sizes' solves are a few products on the Newton steps' chain)
    [[gnu::always_inline]] void solve(double* b) const noexcept {
        const std::size_t nc = nc_;
        if constexpr (adjugate) {
            // the adjugate's product first: it does not wait for the division
            std::array<double, N> y;
            for (std::size_t i = 0; i < N; ++i) {
                double s = inverse_[i * N] * b[0];  // not 0.0 + ...: the same sum, one addition fewer
                for (std::size_t j = 1; j < N; ++j) s += inverse_[i * N + j] * b[j];
                y[i] = s;
            }
            for (std::size_t i = 0; i < N; ++i) b[i] = y[i] * reciprocal_;
        } else {
            // the rows' final order first: the factors were swapped with their rows
            for (std::size_t k = 0; k < nc; ++k) std::swap(b[k], b[pivot_of_[k]]);
            for (std::size_t k = 0; k < nc; ++k)
                for (std::size_t i = k + 1; i < nc; ++i) b[i] -= lu_[i * nc + k] * b[k];
            for (std::size_t i = nc; i-- > 0;) {
                double s = b[i];
                for (std::size_t j = i + 1; j < nc; ++j) s -= lu_[i * nc + j] * b[j];
                b[i] = s * inverse_[i];
            }
        }
    }

private:
    std::size_t nc_;
    std::array<double, capacity * capacity> lu_;
    // the adjugate and the determinant's reciprocal, or the pivots' reciprocals (LU)
    std::array<double, adjugate ? capacity * capacity : capacity> inverse_;
    double reciprocal_ = 0.0;
    std::array<std::size_t, adjugate ? 1 : capacity> pivot_of_;
};

/// Whether x + step stays in (0, 1] with no component moving by more than `relative` of its new value
/// (early exits: an unconverged step is told by its first class).
template <std::size_t M>
bool settles(const std::array<double, M>& x, const std::array<double, M>& step, std::size_t n, double relative) {
    for (std::size_t c = 0; c < n; ++c) {
        const double next = x[c] + step[c];
        if (!(next > 0.0 && next <= 1.0 && std::fabs(step[c]) <= relative * next)) return false;
    }
    return true;
}

/// Newton's method on the equations of two classes, q_c = 1 - X_c (1 + s_c) with s_c = sum_e M_ce X_e,
/// from x (in place), written out in scalars (the array loops of `class_newton` cost two classes 8 %
/// of their pressure in loads, stores and copies). The equations are quadratic in X,
/// q(X + d) = q(X) + J d - d o (M d) exactly, so the residual a Newton step d leaves is d o (M d), and
/// the step that would follow is nearly J^-1 (d o (M d)) with the same factors (a chord step, formed
/// beside the chain of the next Newton step). Where that changes no X_c by more than 1e-12 relative it
/// is taken and the solve ends: the error left is of the order of its product with d. It is of the
/// order of d^2, so steps above 1e-4 relative do not try it. From the one-class start: three
/// factorisations where Newton alone takes four; one from the warm start of a density search. The
/// factors give the slope dX/drho (J dX/drho = X o s dlnm_drho), from which the next density of a
/// search starts. A step that would leave (0, 1] is shortened towards the bound (`bounded_step`).
bool two_class_newton(const Matrix& unit, double scale, double dlnm_drho, std::span<double> x_out,
                      std::span<double> slope) {
    constexpr double class_tolerance = 1e-12;
    constexpr double chord_reach = 1e-4;
    const double m00 = unit(0, 0) * scale, m01 = unit(0, 1) * scale, m10 = unit(1, 0) * scale,
                 m11 = unit(1, 1) * scale;
    double x0 = x_out[0], x1 = x_out[1];
    for (int iteration = 0; iteration < max_newton_steps; ++iteration) {
        const double s0 = m00 * x0 + m01 * x1, s1 = m10 * x0 + m11 * x1;
        const double r0 = x0 * (1.0 + s0) - 1.0, r1 = x1 * (1.0 + s1) - 1.0;  // -q
        const double j00 = -x0 * m00 - (1.0 + s0), j01 = -x0 * m01;
        const double j10 = -x1 * m10, j11 = -x1 * m11 - (1.0 + s1);
        const double det = j00 * j11 - j01 * j10;
        if (!(std::fabs(det) > 0.0) || !std::isfinite(det)) return false;
        const double inverse = 1.0 / det;
        // J^-1 b = adj(J) b / det
        const auto adjugate = [&](double b0, double b1) {
            return std::array<double, 2>{j11 * b0 - j01 * b1, j00 * b1 - j10 * b0};
        };
        const auto solve = [&](double b0, double b1) {
            const auto [a0, a1] = adjugate(b0, b1);
            return std::array<double, 2>{a0 * inverse, a1 * inverse};
        };
        const auto [u0, u1] = adjugate(r0, r1);
        const double d0 = u0 * inverse, d1 = u1 * inverse;
        if (!std::isfinite(d0) || !std::isfinite(d1)) return false;
        // `settles` written out with early exits: its branch-free form costs this loop 2 % more instructions
        const double n0 = x0 + d0, n1 = x1 + d1;
        if (!(n0 > 0.0 && n0 <= 1.0 && n1 > 0.0 && n1 <= 1.0 && std::fabs(d0) <= chord_reach * n0 &&
              std::fabs(d1) <= chord_reach * n1)) {
            std::array<double, 2> x{x0, x1};
            bounded_step(x, std::array<double, 2>{d0, d1}, 0.0);
            x0 = x[0];
            x1 = x[1];
            continue;
        }
        // J^-1 (d o (M d)) = adj(J) (u o (M u)) / det^3: the products do not wait for the division
        const auto [a0, a1] = adjugate(u0 * (m00 * u0 + m01 * u1), u1 * (m10 * u0 + m11 * u1));
        const double cube = inverse * inverse * inverse;
        const double c0 = a0 * cube, c1 = a1 * cube;
        x0 = n0;
        x1 = n1;
        const double f0 = x0 + c0, f1 = x1 + c1;
        if (f0 > 0.0 && f0 <= 1.0 && f1 > 0.0 && f1 <= 1.0 && std::fabs(c0) <= class_tolerance * f0 &&
            std::fabs(c1) <= class_tolerance * f1) {
            x0 = f0;
            x1 = f1;
            const auto [g0, g1] = solve(x0 * s0 * dlnm_drho, x1 * s1 * dlnm_drho);
            x_out[0] = x0;
            x_out[1] = x1;
            slope[0] = g0;
            slope[1] = g1;
            return true;
        }
    }
    return false;
}

/// Newton's method on the class equations q_c = 1 - X_c (1 + s_c), s_c = sum_e M_ce X_e, of three
/// classes or more, from x (in place). A Newton step that changes no X_c by more than 1e-9 relative is
/// taken and ends the solve (the error it leaves is of the order of its square). Larger steps use that
/// the equations are quadratic in X, q(X + d) = q(X) + J d - d o (M d) exactly: the step solves
/// J d = -q + d1 o (M d1) with the Newton step d1, by a second solve with the same factors
/// (Chebyshev's step, third order: from the one-class start, two factorisations where Newton takes
/// four). After a step of at most 1e-3 relative, the residual at the new X, which the next step needs
/// anyway, gives through the same factors the step that would follow; where it changes no X_c by more
/// than 1e-12 relative it is taken
/// and the solve ends, the error left being of the order of its product with the last step. The
/// factors give the slope dX/drho (J dX/drho = -dq/drho, with dM/drho = M dlnm_drho), from which the
/// next density of a search starts. A step that would leave (0, 1] is shortened towards the bound, as
/// Michelsen (2006) does (`bounded_step`).
template <std::size_t N>
bool class_newton(const Matrix& unit, double scale, double dlnm_drho, std::span<double> x_out,
                  std::span<double> slope) {
    constexpr double class_tolerance = 1e-12;
    constexpr double newton_tolerance = 1e-9;
    constexpr double confirm_reach = 1e-3;
    using Jacobian = ClassJacobian<N>;
    constexpr std::size_t capacity = Jacobian::capacity;
    const std::size_t nc = N > 0 ? N : x_out.size();
    if (nc > capacity) return false;
    std::array<double, capacity * capacity> mm;
    for (std::size_t k = 0; k < nc * nc; ++k) mm[k] = unit.row(0)[k] * scale;
    std::array<double, capacity> x, residual, bonded, newton, step;
    // element by element: a block copy would read the caller's separate stores in wider loads, which
    // cannot take their values from the store buffer and wait for the cache
    for (std::size_t c = 0; c < nc; ++c) x[c] = x_out[c];
    // s = M X and -q = X (1 + s) - 1 at X
    const auto evaluate = [&] {
        for (std::size_t c = 0; c < nc; ++c) {
            const double* row = mm.data() + c * nc;
            double s = row[0] * x[0];
            for (std::size_t e = 1; e < nc; ++e) s += row[e] * x[e];
            bonded[c] = s;
            residual[c] = x[c] * (1.0 + s) - 1.0;
        }
    };
    evaluate();
    Jacobian jacobian(nc);
    // the last step taken, and dX/drho from the factors of the Jacobian (inlined: a call would spill
    // the factors and the fractions, on the path of every solve's result)
    const auto finish = [&](const std::array<double, capacity>& last) __attribute__((always_inline)) {
        for (std::size_t c = 0; c < nc; ++c) x_out[c] = x[c] + last[c];
        for (std::size_t c = 0; c < nc; ++c) slope[c] = x[c] * bonded[c] * dlnm_drho;
        jacobian.solve(slope.data());
        return true;
    };
    for (int iteration = 0; iteration < max_newton_steps; ++iteration) {
        double* lu = jacobian.data();
        for (std::size_t c = 0; c < nc; ++c) {
            const double* row = mm.data() + c * nc;
            for (std::size_t e = 0; e < nc; ++e) lu[c * nc + e] = -x[c] * row[e];
            lu[c * nc + c] -= 1.0 + bonded[c];
        }
        if (!jacobian.factor()) return false;
        std::copy_n(residual.data(), nc, newton.data());
        if constexpr (Jacobian::adjugate) {
            // With u = adj(J) (-q) and r = 1/det, the Newton step is r u and the step r u + r^3 adj(J)
            // (u o (M u)): the products wait for the factors, not for the division.
            jacobian.solve_unscaled(newton.data());
            const double r = jacobian.reciprocal();
            std::array<double, capacity> scaled;
            for (std::size_t c = 0; c < nc; ++c) scaled[c] = newton[c] * r;
            if (settles(x, scaled, nc, newton_tolerance)) return finish(scaled);
            for (std::size_t c = 0; c < nc; ++c) {
                const double* row = mm.data() + c * nc;
                double s = row[0] * newton[0];
                for (std::size_t e = 1; e < nc; ++e) s += row[e] * newton[e];
                step[c] = newton[c] * s;
            }
            jacobian.solve_unscaled(step.data());
            const double r3 = r * r * r;
            for (std::size_t c = 0; c < nc; ++c) step[c] = scaled[c] + step[c] * r3;
        } else {
            jacobian.solve(newton.data());
            if (settles(x, newton, nc, newton_tolerance)) return finish(newton);
            for (std::size_t c = 0; c < nc; ++c) {
                const double* row = mm.data() + c * nc;
                double s = row[0] * newton[0];
                for (std::size_t e = 1; e < nc; ++e) s += row[e] * newton[e];
                step[c] = residual[c] + newton[c] * s;
            }
            jacobian.solve(step.data());
        }
        bool finite = true;
        for (std::size_t c = 0; c < nc; ++c) finite &= std::isfinite(step[c]);
        if (!finite) return false;
        // the chord below can settle only after a small step (the error a step leaves is of the order of
        // its cube), so larger ones go straight to the next factorisation
        const bool small = bounded_step(std::span<double>(x.data(), nc), std::span<const double>(step.data(), nc),
                                        confirm_reach);
        evaluate();
        if (!small) continue;
        std::copy_n(residual.data(), nc, step.data());
        jacobian.solve(step.data());
        if (settles(x, step, nc, class_tolerance)) return finish(step);
    }
    return false;
}

bool class_newton(const Matrix& unit, double scale, double dlnm_drho, std::span<double> x, std::span<double> slope) {
    switch (x.size()) {
        case 2: return two_class_newton(unit, scale, dlnm_drho, x, slope);
        case 3: return class_newton<3>(unit, scale, dlnm_drho, x, slope);
        case 4: return class_newton<4>(unit, scale, dlnm_drho, x, slope);
        default: return class_newton<0>(unit, scale, dlnm_drho, x, slope);
    }
}

}  // namespace

DVec sites_mole_frac(const AssociativeParameters& p, std::span<const double> x) {
    DVec m(p.size(), for_overwrite);
    for (std::size_t j = 0; j < p.size(); ++j) m[j] = x[p.sites[j].owner];
    return m;
}

StrengthFactors strength_factors(const AssociativeParameters& p, double t) {
    StrengthFactors factors(p.interactions.size(), for_overwrite);
    for (std::size_t k = 0; k < p.interactions.size(); ++k)
        factors[k] = p.interactions[k].temperature_factor(p.sites, t);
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

Matrix scaled_constants(const AssociativeParameters& p, std::span<const double> m, std::span<const double> factors,
                        const StrengthPoint& at) {
    Matrix d(p.size(), 0.0);
    for (std::size_t i = 0; i < p.interactions.size(); ++i) {
        const SitesInteraction& pair = p.interactions[i];
        const double strength = pair.strength(factors[i], at.b[p.sites[pair.j].owner], at.b[p.sites[pair.l].owner]);
        d(pair.j, pair.l) = strength * m[pair.l] * at.rho;
        d(pair.l, pair.j) = strength * m[pair.j] * at.rho;
    }
    return d;
}

Matrix scaled_constants(const AssociativeParameters& p, std::span<const double> m, const StrengthPoint& at) {
    return scaled_constants(p, m, strength_factors(p, at.t), at);
}

bool tan_step(std::span<const double> n, DVec& x_unbonded, const Matrix& d, double tol) {
    const std::size_t ns = x_unbonded.size();
    DVec w(ns);
    for (std::size_t l = 0; l < ns; ++l) w[l] = n[l] * x_unbonded[l];
    double norm = 0.0;
    for (std::size_t i = 0; i < ns; ++i) {
        const double* row = d.row(i);
        double s = 0.0;
        for (std::size_t l = 0; l < ns; ++l) s += row[l] * w[l];
        x_unbonded[i] = 0.25 * x_unbonded[i] + 0.75 / (1.0 + s);
        const double r = 1.0 / x_unbonded[i] - 1.0 - s;
        norm += r * r;
    }
    return tol > std::sqrt(norm);
}

std::expected<DVec, std::string_view> x_tan(const AssociativeParameters& p, const Matrix& d) {
    DVec x_unbonded(p.size(), 0.2);
    if (substitute(multiplicities(p), x_unbonded, d)) return x_unbonded;
    return std::unexpected(not_converged);
}

ClosedForm closed_form(const AssociativeParameters& p) noexcept {
    if (p.na * p.nb == 1 && p.nc == 0) return ClosedForm::TwoSites;
    if (p.na == 0 && p.nb == 0 && p.nc == 1) return ClosedForm::OneSite;
    return ClosedForm::None;
}

std::expected<DVec, std::string_view> unbonded_sites_fraction(const AssociativeParameters& p, const Matrix& d,
                                                              std::span<const double> start) {
    if (closed_form(p) == ClosedForm::TwoSites) {
        const auto [x0, x1] = two_site_fractions(d(0, 1), d(1, 0), p.sites[0].mul, p.sites[1].mul);
        DVec out(2, for_overwrite);
        out[0] = x0;
        out[1] = x1;
        return out;
    }
    if (closed_form(p) == ClosedForm::OneSite) {
        DVec out(1, for_overwrite);
        out[0] = one_site_fraction(d(0, 0), p.sites[0].mul);
        return out;
    }
    return iterate(multiplicities(p), d, start, DVec(p.size(), 0.2));
}

namespace {

/// The iteration of the site equations, with its fallbacks, for the classes, where Newton's method on
/// them failed; out of line, so that its matrix stays off the stack of the common path.
[[gnu::noinline]] bool class_substitution(const Matrix& unit, double scale, std::span<double> x,
                                          std::span<double> slope) {
    const std::size_t nc = unit.size();
    Matrix m(nc, 0.0);
    for (std::size_t k = 0; k < nc * nc; ++k) m.row(0)[k] = unit.row(0)[k] * scale;
    const auto solved = iterate(DVec(nc, 1.0), m, {}, DVec(nc, 0.2));
    if (!solved) return false;
    std::copy_n(solved->data(), nc, x.data());
    std::fill(slope.begin(), slope.end(), 0.0);
    return true;
}

}  // namespace

bool class_fractions(const Matrix& unit, double scale, double dlnm_drho, bool warm, std::span<double> x,
                     std::span<double> slope) {
    const std::size_t nc = unit.size();
    if (!warm) {
        // A cold start from the fractions that every class would have if all bonded to partners like
        // itself, 1/X_c = 1 + (sum_e M_ce) X_c: exact for one class, and close where one class dominates.
        for (std::size_t c = 0; c < nc; ++c) {
            double s = 0.0;
            for (std::size_t e = 0; e < nc; ++e) s += unit(c, e);
            const double m = s * scale;
            // 2/(1 + sqrt(1 + 4m)) = (sqrt(1 + 4m) - 1)/(2m): the division need not wait for the root,
            // and the difference loses at most a few bits where m is not small
            const double root = std::sqrt(1.0 + 4.0 * m);
            x[c] = m > 0.25 ? (root - 1.0) * (0.5 / m) : 2.0 / (1.0 + root);
        }
    }
    return class_newton(unit, scale, dlnm_drho, x, slope) || class_substitution(unit, scale, x, slope);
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
