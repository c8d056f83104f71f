#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "phase_equilibrium/equilibrium.hpp"
#include "residual/composition_hessian.hpp"
#include "residual/critical_constants.hpp"
#include "residual/derivatives.hpp"
#include "residual/directional.hpp"
#include "state/eos.hpp"
#include "state/eos_error.hpp"
#include "util/matrix.hpp"
#include "util/small_buffer.hpp"
#include "util/symmetric_eigen.hpp"
#include "util/text.hpp"

namespace ozra {

/// A mixture critical point: temperature [K], molar density [mol/m3] and pressure [Pa] of the feed.
struct CriticalPoint {
    double t = 0.0;
    double rho = 0.0;
    double p = 0.0;
};

namespace critical_detail {

/// The criteria of Heidemann & Khalil (1980) in the form of Michelsen (1984) for one mole of feed z at
/// (T, V): the smallest eigenvalue lambda of B_ij = sqrt(z_i z_j) d2(A/RT)/dn_i dn_j (zero at the
/// stability limit), its derivatives in T and V (from the eigenvector, which stands still to first order),
/// and the cubic form C = d3(A/RT)/ds3 along z + s dn, dn_i = sqrt(z_i) u_i (zero at a critical point).
/// The ideal gas adds delta_ij to B (temperature- and volume-free) and -sum dn_i^3/z_i^2 to C.
struct Criteria {
    double lambda = 0.0;
    double lambda_t = 0.0;  // [1/K]
    double lambda_v = 0.0;  // [mol/m3]
    double cubic = 0.0;
};

template <class R>
class CriticalSearch {
public:
    CriticalSearch(const EquationOfState<R>& eos, std::span<const double> z)
        : eos_(eos), n_(z.size()), z_(normalised_composition(z)), present_(n_, 0), dn_(n_, 0.0), reference_(n_, 0.0) {
        for (std::size_t i = 0; i < n_; ++i)
            if (z_[i] > 0.0) present_[m_++] = i;
        scale_ = Matrix(m_);
        for (std::size_t a = 0; a < m_; ++a)
            for (std::size_t c = 0; c < m_; ++c) scale_(a, c) = std::sqrt(z_[present_[a]] * z_[present_[c]]);
    }

    std::expected<CriticalPoint, EosError> run(std::optional<double> t_guess) {
        const auto& model = eos_.residual();
        const double v_min = 1.0 / model.max_density(z_.span());
        double t = 0.0;
        if (t_guess) {
            t = *t_guess;
        } else {
            const auto constants = pure_critical_constants(model);
            if (!constants) return fail("no start temperature (" + constants.error() + ")");
            for (std::size_t i = 0; i < n_; ++i) t += z_[i] * constants->tc[i];
            t *= 1.5;  // Heidemann & Khalil (1980)
        }
        // From V = 4 b (Michelsen, 1984): joint steps on both criteria, else secant steps on C(ln V) along
        // the stability limit, each on a converged limit temperature.
        double ln_v0 = std::log(4.0 * v_min), ln_v1 = ln_v0 + 0.05;
        // the joint steps from the start itself, off the limit: their row of lambda is Newton's
        const double t_start = t;
        last_ = criteria(t, std::exp(ln_v0));
        last_t_ = t;
        last_v_ = std::exp(ln_v0);
        if (std::isfinite(last_.lambda) && std::isfinite(last_.cubic))
            if (auto joint = joint_steps(ln_v0, t, v_min)) return *joint;
        last_t_ = t = t_start;
        last_v_ = 0.0;
        auto c0 = cubic_on_limit(ln_v0, t);
        if (!c0) return std::unexpected(c0.error());
        auto c1 = cubic_on_limit(ln_v1, t);
        if (!c1) return std::unexpected(c1.error());
        for (int it = 0; it < 100; ++it) {
            const double slope = (*c1 - *c0) / (ln_v1 - ln_v0);
            if (!(std::fabs(slope) > 0.0) || !std::isfinite(slope)) return fail("the cubic form stopped changing");
            const double step = std::clamp(-*c1 / slope, -0.25, 0.25);
            double ln_v2 = ln_v1 + step;
            // Never past the covolume: halve the distance to it instead.
            if (ln_v2 < std::log(v_min)) ln_v2 = 0.5 * (ln_v1 + std::log(v_min));
            // A critical density below a thousandth of the packing limit: the search has left the fluid.
            if (ln_v2 > std::log(1e3 * v_min)) return fail("the cubic form has no zero at fluid densities");
            ln_v0 = ln_v1;
            c0 = c1;
            ln_v1 = ln_v2;
            c1 = cubic_on_limit(ln_v1, t);
            if (!c1) return std::unexpected(c1.error());
            if (std::fabs(ln_v1 - ln_v0) < 1e-12 || *c1 == 0.0) return point(t, ln_v1);
        }
        // Steps that stall at the rounding of C still leave both criteria met.
        if (std::fabs(last_.lambda) < 1e-10 && std::fabs(last_.cubic) < 1e-9) return point(t, ln_v1);
        return fail("no convergence of the cubic form");
    }

    [[nodiscard]] CriticalPoint point(double t, double ln_v) const {
        const double v = std::exp(ln_v);
        return CriticalPoint{t, 1.0 / v, eos_.pressure(t, 1.0 / v, z_.span())};
    }

    /// The criteria at (T, V) for the present components; leaves the direction in dn_.
    Criteria criteria(double t, double v) {
        const auto& model = eos_.residual();
        const std::size_t m = m_;
        // The Hessian in closed form where the model gives it (the cubic: O(n^2)), else from the engine.
        CompositionHessian hessian;
        const auto tx = eos_.at(t, z_.span());
        if (!closed_form_hessian(tx, 1.0 / v, hessian))
            hessian.f_nn = residual_derivatives(model, t, v, z_.span(), wanted::f_nn).f_nn;
        Matrix b(m);
        for (std::size_t a = 0; a < m; ++a)
            for (std::size_t c = 0; c < m; ++c) {
                const std::size_t i = present_[a], j = present_[c];
                b(a, c) = scale_(a, c) * hessian.f_nn(i, j) + (a == c ? 1.0 : 0.0);
            }
        DVec u(m, for_overwrite);
        Criteria out;
        out.lambda = smallest_eigenpair(b, std::span<double>(u.data(), m));
        // One orientation of the direction throughout the search, so that C changes sign only at a root.
        double along = 0.0;
        for (std::size_t a = 0; a < m; ++a) along += u[a] * reference_[present_[a]];
        if (along == 0.0) {
            std::size_t largest = 0;
            for (std::size_t a = 1; a < m; ++a)
                if (std::fabs(u[a]) > std::fabs(u[largest])) largest = a;
            along = u[largest];
        }
        for (std::size_t a = 0; a < m; ++a) {
            const double ua = along < 0.0 ? -u[a] : u[a];
            reference_[present_[a]] = ua;
            dn_[present_[a]] = std::sqrt(z_[present_[a]]) * ua;
        }
        DirectionalDerivatives f;
        if (!closed_form_directional(tx, 1.0 / v, dn_.span(), f))
            f = directional_derivatives(model, t, v, z_.span(), dn_.span());
        out.lambda_t = f.f_sst;
        out.lambda_v = f.f_ssv;
        out.cubic = f.f_sss;
        for (std::size_t a = 0; a < m; ++a) {
            const std::size_t i = present_[a];
            out.cubic -= dn_[i] * dn_[i] * dn_[i] / (z_[i] * z_[i]);
        }
        return out;
    }

    [[nodiscard]] std::span<const double> composition() const { return z_.span(); }

private:
    std::unexpected<EosError> fail(const std::string& what) const {
        return std::unexpected(EosError::solver_failure("critical_point: " + what + where()));
    }
    [[nodiscard]] std::string where() const {
        if (!(last_t_ > 0.0)) return "";
        return "; the search went to T = " + text::shortest(last_t_) + " K, rho = " + text::shortest(1.0 / last_v_) +
               " mol/m3 (smallest eigenvalue " + text::shortest(last_.lambda) + ", cubic form " +
               text::shortest(last_.cubic) + ")";
    }

    /// Newton steps on (lambda, C) = 0 in (ln T, y = b/V) from the criteria at (T, V) in `last_`: the row of
    /// lambda exact (lambda_T, lambda_V), the row of C the secant of C over the last step in y (C is
    /// nearly linear in the packing fraction along the limit, far less so in V). Each step costs one
    /// evaluation of the criteria, where the nested search converges the limit temperature at every
    /// volume. Nothing where the steps do not converge, or leave the fluid.
    std::optional<CriticalPoint> joint_steps(double ln_v, double t, double v_min) {
        constexpr double max_t_step = 0.1, max_y_step = 0.1;  // in ln T and in y
        Criteria at = last_;
        double ln_t = std::log(t), y = v_min / std::exp(ln_v);
        // the secant probe: y up by 0.02, T moved along the limit's tangent
        double c_y = 0.0;
        {
            const double v = v_min / y, v_next = v_min / (y + 0.02);
            if (!(at.lambda_t > 0.0)) return std::nullopt;
            const double d_ln_t = std::clamp(-(at.lambda + at.lambda_v * (v_next - v)) / (t * at.lambda_t),
                                             -max_t_step, max_t_step);
            if (!std::isfinite(d_ln_t)) return std::nullopt;
            const Criteria next = criteria(std::exp(ln_t + d_ln_t), v_next);
            if (!std::isfinite(next.cubic) || !std::isfinite(next.lambda)) return std::nullopt;
            c_y = (next.cubic - at.cubic) / 0.02;
            ln_t += d_ln_t;
            y += 0.02;
            at = next;
        }
        for (int it = 0; it < 40; ++it) {
            const double t_now = std::exp(ln_t), v_now = v_min / y;
            // d lambda / d y = lambda_V dV/dy = -lambda_V V^2 / b
            const double a11 = t_now * at.lambda_t, a12 = -at.lambda_v * v_now * v_now / v_min;
            const double det = a11 * c_y;
            if (!(std::fabs(det) > 0.0) || !std::isfinite(det)) return std::nullopt;
            double d_y = -at.cubic / c_y;
            double d_t = -(at.lambda + a12 * d_y) / a11;
            const double longest = std::max(std::fabs(d_t) / max_t_step, std::fabs(d_y) / max_y_step);
            if (longest > 1.0) {
                d_t /= longest;
                d_y /= longest;
            }
            // never past the covolume, never out of the fluid
            if (y + d_y >= 1.0) d_y = 0.5 * (1.0 - y);
            if (y + d_y < 1e-3) return std::nullopt;
            const Criteria next = criteria(std::exp(ln_t + d_t), v_min / (y + d_y));
            last_t_ = std::exp(ln_t + d_t);
            last_v_ = v_min / (y + d_y);
            if (!std::isfinite(next.cubic) || !std::isfinite(next.lambda) || !std::isfinite(next.lambda_t))
                return std::nullopt;
            if (d_y != 0.0) c_y = (next.cubic - at.cubic) / d_y;
            ln_t += d_t;
            y += d_y;
            at = next;
            last_ = next;
            // superlinear steps: one below 1e-11 leaves both criteria met to rounding
            if (std::max(std::fabs(d_t), std::fabs(d_y / y)) < 1e-11 && std::fabs(at.lambda) < 1e-9)
                return point(std::exp(ln_t), std::log(v_min / y));
        }
        return std::nullopt;
    }

    /// The temperature of the stability limit lambda(T) = 0 at V by Newton steps in ln T with the exact
    /// slope, kept inside the bracket found so far; from and into `t`.
    std::expected<void, EosError> limit_temperature(double v, double& t) {
        double cold = 0.0, hot = 0.0;  // bracket: lambda < 0 at cold, > 0 at hot (0: none yet)
        for (int it = 0; it < 200; ++it) {
            last_ = criteria(t, v);
            last_t_ = t;
            last_v_ = v;
            if (!std::isfinite(last_.lambda) || !std::isfinite(last_.lambda_t))
                return fail("the eigenvalue is not finite");
            if (last_.lambda < 0.0) cold = t;
            else hot = t;
            double step = last_.lambda_t > 0.0 ? -last_.lambda / (t * last_.lambda_t) : (last_.lambda < 0.0 ? 0.2 : -0.2);
            step = std::clamp(step, -0.2, 0.2);
            double next = t * std::exp(step);
            if (cold > 0.0 && hot > 0.0 && !(next > std::fmin(cold, hot) && next < std::fmax(cold, hot)))
                next = std::sqrt(cold * hot);
            // Newton converges quadratically: a step below 1e-11 leaves T exact to rounding after it.
            const bool done = std::fabs(next - t) < 1e-11 * t || last_.lambda == 0.0;
            t = next;
            if (done) return {};
            if (!(t > 1e-3 && t < 1e6)) return fail("no stability limit at this volume");
        }
        return fail("no convergence to the stability limit");
    }

    std::expected<double, EosError> cubic_on_limit(double ln_v, double& t) {
        const double v = std::exp(ln_v);
        // The next temperature along the stability limit, dT = -lambda_V dV / lambda_T from the last one.
        if (last_v_ > 0.0 && last_.lambda_t > 0.0) {
            const double predicted = last_t_ - last_.lambda_v * (v - last_v_) / last_.lambda_t;
            if (predicted > 0.8 * t && predicted < 1.25 * t) t = predicted;
        }
        if (auto ok = limit_temperature(v, t); !ok) return std::unexpected(ok.error());
        return last_.cubic;
    }

    const EquationOfState<R>& eos_;
    std::size_t n_;
    DVec z_;
    SmallVector<std::size_t, inline_components> present_;  // the components of the feed, the first m_
    std::size_t m_ = 0;
    Matrix scale_;  // sqrt(z_i z_j) of the present components, the weights of B
    DVec dn_;
    DVec reference_;
    Criteria last_{};
    double last_t_ = 0.0, last_v_ = 0.0;
};

}  // namespace critical_detail

/// The critical point of the feed z by the criteria of Heidemann & Khalil (1980) in Michelsen's (1984)
/// formulation, with the derivatives of the engine: from the stability limit (lambda = 0) at V = 4b,
/// joint steps on both criteria, or where they fail, the volume along the limit (solved for T at each V)
/// at which the cubic form vanishes. `t_guess` replaces the start temperature 1.5 sum z_i Tc_i.
template <class R>
std::expected<CriticalPoint, EosError> critical_point(const EquationOfState<R>& eos, std::span<const double> z,
                                                      std::optional<double> t_guess = std::nullopt) {
    critical_detail::CriticalSearch<R> search(eos, z);
    return search.run(t_guess);
}

}  // namespace ozra
