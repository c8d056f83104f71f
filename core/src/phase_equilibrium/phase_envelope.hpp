#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "phase_equilibrium/critical_point.hpp"
#include "phase_equilibrium/equilibrium.hpp"
#include "phase_equilibrium/fugacity.hpp"
#include "phase_equilibrium/pure_saturation.hpp"
#include "phase_equilibrium/saturation.hpp"
#include "util/linear_solve.hpp"
#include "util/matrix.hpp"
#include "util/small_buffer.hpp"
#include "util/text.hpp"

namespace ozra {

/// One saturation point of a feed z: temperature [K], pressure [Pa], the densities [mol/m3] of the bulk
/// phase (composition z) and of the incipient phase, its composition, and whether the bulk phase is the
/// liquid (a bubble point) or the vapour (a dew point).
struct EnvelopePoint {
    double t = 0.0;
    double p = 0.0;
    double rho_bulk = 0.0;
    double rho_incipient = 0.0;
    DVec incipient;
    bool bubble = false;
};

/// The P-T phase envelope of a feed: its points in tracing order, the critical points passed, and the
/// points of highest pressure and highest temperature.
struct PhaseEnvelope {
    std::vector<EnvelopePoint> points;
    std::vector<CriticalPoint> critical_points;
    EnvelopePoint cricondenbar;
    EnvelopePoint cricondentherm;
};

/// Settings of the tracing.
struct EnvelopeOptions {
    double pressure_start = 1e5;  // Pa: the envelope starts and ends at this pressure
    double pressure_max = 1e9;    // Pa: the tracing stops above it
    double step = 0.1;            // largest change of the specified variable (ln K, ln T or ln P) per point
    std::size_t max_points = 2000;
};

/// Which saturation point of a kind at a given temperature (pressure), where the envelope crosses it
/// more than once (retrograde condensation or vaporisation): the first in tracing order, or the one of
/// lowest or highest pressure (temperature).
enum class SaturationBranch { First, Lower, Upper };

namespace envelope_detail {

/// The envelope equations of Michelsen (1980) in X = (theta_i = ln K_i for the present components, ln T,
/// ln P), with K_i = w_i / z_i for the incipient amounts w:
///   theta_i + ln phi_i(T, P, w) - ln phi_i(T, P, z) = 0,   sum_i w_i - 1 = 0,   X_s - S = 0,
/// solved by Newton's method from a predicted X, the specified variable s switched to the one changing
/// fastest, the step taken from the number of Newton iterations.
template <class R>
class Tracer {
public:
    Tracer(const EquationOfState<R>& eos, std::span<const double> z, const EnvelopeOptions& options)
        : eos_(eos), options_(options), n_(z.size()), z_(normalised_composition(z)), index_(n_, 0) {
        for (std::size_t i = 0; i < n_; ++i)
            if (z_[i] > 0.0) index_[m_++] = i;
        k_ = m_ + 2;
        jac_ = Matrix(k_);
        bulk_.x = z_;
        incipient_.x = DVec(n_, 0.0);
    }

    std::expected<PhaseEnvelope, EosError> run() {
        if (m_ < 2) return fail("a phase envelope needs at least two components in the feed");
        // The dew point at the start pressure, else the bubble point.
        bool bubble = false;
        auto start = saturation_point(eos_, SaturationKind::Dew, z_.span(), std::nullopt, options_.pressure_start);
        if (!start) {
            start = saturation_point(eos_, SaturationKind::Bubble, z_.span(), std::nullopt, options_.pressure_start);
            bubble = true;
        }
        if (!start) return fail("no saturation point at the start pressure (" + start.error().message() + ")");
        DVec x(k_, 0.0);
        const PhaseState& w = start->phases[1];
        for (std::size_t a = 0; a < m_; ++a) x[a] = std::log(w.x[index_[a]] / z_[index_[a]]);
        x[m_] = std::log(start->t);
        x[m_ + 1] = std::log(start->p);
        rho_bulk_ = start->phases[0].rho;
        rho_incipient_ = start->phases[1].rho;
        std::size_t spec = m_ + 1;
        if (solve(x, spec, x[spec]) < 0) return fail("the start point did not converge");
        envelope_.points.push_back(point(bubble));
        tangents_.push_back(DVec(k_, 0.0));

        DVec tangent = sensitivity(spec);
        orient(tangent, +1.0);  // pressure rising first
        double h = options_.step * 0.5;
        const double ln_p_start = std::log(options_.pressure_start);
        const double ln_p_max = std::log(options_.pressure_max);
        while (envelope_.points.size() < options_.max_points) {
            tangents_.back() = tangent;
            // The variable changing fastest is specified next.
            std::size_t next = 0;
            for (std::size_t i = 1; i < k_; ++i)
                if (std::fabs(tangent[i]) > std::fabs(tangent[next])) next = i;
            double step = std::copysign(h, tangent[next]);
            bool crossing = false;
            // Near a critical point the ln K run to zero: jump over it, to the mirror value of the
            // specified ln K (Michelsen, 1980), never onto the trivial solution.
            if (next < m_ && std::fabs(x[next]) < 2.0 * h && (x[next] + step) * x[next] <= 0.25 * x[next] * x[next]) {
                step = -2.0 * x[next];
                crossing = true;
            }
            bool end = false;
            {
                // Stop at the start pressure on the way down and at the highest pressure.
                const double predicted_p = x[m_ + 1] + step * tangent[m_ + 1] / tangent[next];
                if (envelope_.points.size() > 2 && predicted_p < ln_p_start && tangent[m_ + 1] < 0.0) {
                    next = m_ + 1;
                    step = ln_p_start - x[m_ + 1];
                    end = true;
                } else if (predicted_p > ln_p_max) {
                    next = m_ + 1;
                    step = ln_p_max - x[m_ + 1];
                    end = true;
                }
            }
            DVec trial(k_, for_overwrite);
            for (std::size_t i = 0; i < k_; ++i) trial[i] = x[i] + step * tangent[i] / tangent[next];
            const double saved_bulk = rho_bulk_, saved_incipient = rho_incipient_;
            const int iterations = solve(trial, next, trial[next]);
            if (iterations < 0) {
                rho_bulk_ = saved_bulk;
                rho_incipient_ = saved_incipient;
                h *= 0.5;
                if (h < 1e-6) break;
                continue;
            }
            double reversal = 0.0;  // the K-values pass through one together at a critical point
            for (std::size_t a = 0; a < m_; ++a) reversal += x[a] * trial[a];
            if (crossing || reversal < 0.0) {
                locate_critical(x, trial);
                bubble = !bubble;
            }
            x = trial;
            envelope_.points.push_back(point(bubble));
            DVec new_tangent = sensitivity(next);
            orient(new_tangent, dot(new_tangent, tangent) >= 0.0 ? 1.0 : -1.0, true);
            tangent = new_tangent;
            tangents_.push_back(tangent);
            if (end) break;
            if (iterations <= 3) h = std::min(1.5 * h, options_.step);
            else if (iterations > 5) h *= 0.6;
            if (!(x[m_] > std::log(1.0))) break;
        }
        tangents_.back() = tangent;
        if (auto ok = extremes(); !ok) return std::unexpected(ok.error());
        return std::move(envelope_);
    }

    /// A saturation point of the kind asked for at the given T (or P) on the traced envelope: Newton's
    /// method with ln T (ln P) specified from the interpolation between the two points of that kind that
    /// bracket it; the first found in tracing order, or none.
    std::optional<Equilibrium> saturation_at(const PhaseEnvelope& envelope, bool bubble, std::optional<double> t,
                                             std::optional<double> p,
                                             SaturationBranch branch = SaturationBranch::First) {
        const std::size_t spec = t ? m_ : m_ + 1;
        const double s = std::log(t ? *t : *p);
        // The traced points with the extremes between them: next to the cricondentherm (cricondenbar) the
        // points on either side may both lie below the temperature (pressure) asked for.
        std::vector<EnvelopePoint> points;
        points.reserve(envelope.points.size() + 4);
        const auto distance = [](const EnvelopePoint& a, const EnvelopePoint& b) {
            return std::hypot(std::log(a.t / b.t), std::log(a.p / b.p));
        };
        // ... and the critical points, where the kind changes: once as the end of the one kind's branch,
        // once as the start of the other's (K = 1, both phases at the critical density).
        std::vector<EnvelopePoint> criticals;
        for (const CriticalPoint& c : envelope.critical_points)
            criticals.push_back({c.t, c.p, c.rho, c.rho, z_, false});
        for (const EnvelopePoint& pt : envelope.points) {
            points.push_back(pt);
            if (&pt == &envelope.points.back()) continue;
            const EnvelopePoint& next = (&pt)[1];
            // between pt and next when it is nearer to both than they are to each other
            const auto between = [&](const EnvelopePoint& q) {
                return distance(q, pt) < distance(pt, next) && distance(q, next) < distance(pt, next);
            };
            for (const EnvelopePoint* extreme : {&envelope.cricondentherm, &envelope.cricondenbar})
                if (extreme->bubble == pt.bubble && between(*extreme)) points.push_back(*extreme);
            // the tracing stepped over a critical point: the nearest to both sides
            if (next.bubble == pt.bubble || criticals.empty()) continue;
            const auto nearest = std::ranges::min_element(criticals, {}, [&](const EnvelopePoint& c) {
                return distance(c, pt) + distance(c, next);
            });
            EnvelopePoint c = *nearest;
            c.bubble = pt.bubble;
            points.push_back(c);
            c.bubble = next.bubble;
            points.push_back(c);
        }
        std::optional<Equilibrium> chosen;
        for (std::size_t k = 0; k + 1 < points.size(); ++k) {
            const EnvelopePoint &a = points[k], &b = points[k + 1];
            if (a.bubble != bubble || b.bubble != bubble) continue;
            const DVec xa = state_of(a), xb = state_of(b);
            if ((xa[spec] - s) * (xb[spec] - s) > 0.0 || xa[spec] == xb[spec]) continue;
            const double share = (s - xa[spec]) / (xb[spec] - xa[spec]);
            DVec x(k_, for_overwrite);
            for (std::size_t i = 0; i < k_; ++i) x[i] = xa[i] + share * (xb[i] - xa[i]);
            rho_bulk_ = a.rho_bulk + share * (b.rho_bulk - a.rho_bulk);
            rho_incipient_ = a.rho_incipient + share * (b.rho_incipient - a.rho_incipient);
            if (solve(x, spec, s) < 0 && !solve_along_k(xa, xb, spec, s, x)) continue;
            Equilibrium eq;
            eq.t = t ? *t : t_;
            eq.p = p ? *p : p_;
            eq.count = 2;
            eq.phases[0] = bulk_;
            eq.phases[1] = incipient_;
            eq.fractions = {1.0, 0.0, 0.0, 0.0};
            if (branch == SaturationBranch::First) return eq;
            // the unknown: the pressure at a given temperature, the temperature at a given pressure
            const auto unknown = [&](const Equilibrium& e) { return t ? e.p : e.t; };
            const bool better = !chosen || (branch == SaturationBranch::Lower ? unknown(eq) < unknown(*chosen)
                                                                               : unknown(eq) > unknown(*chosen));
            if (better) chosen = std::move(eq);
        }
        return chosen;
    }

private:
    std::unexpected<EosError> fail(const std::string& what) const {
        return std::unexpected(EosError::solver_failure("phase_envelope: " + what));
    }

    static double dot(const DVec& a, const DVec& b) {
        double s = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
        return s;
    }
    /// Scales a tangent to unit length, with ln P rising for sign +1 (or keeps the sign given as
    /// `along` of the previous tangent).
    void orient(DVec& tangent, double sign, bool keep = false) const {
        const double norm = std::sqrt(dot(tangent, tangent));
        const double direction = keep ? sign : (tangent[m_ + 1] >= 0.0 ? sign : -sign);
        for (double& v : tangent) v *= direction / norm;
    }

    EnvelopePoint point(bool bubble) const {
        return EnvelopePoint{t_, p_, bulk_.rho, incipient_.rho, incipient_.x, bubble};
    }

    /// The phases at X into bulk_ and incipient_ (densities from the last ones), the residuals into f;
    /// returns max |f| or NaN on a density failure.
    double residuals(const DVec& x, std::size_t spec, double s, DVec& f) {
        t_ = std::exp(x[m_]);
        p_ = std::exp(x[m_ + 1]);
        double sum = 0.0;
        for (std::size_t a = 0; a < m_; ++a) {
            const std::size_t i = index_[a];
            incipient_.x[i] = z_[i] * std::exp(x[a]);
            sum += incipient_.x[i];
        }
        for (double& v : incipient_.x) v /= sum;
        // Each phase keeps to the density root it had, continuously through the critical point (where
        // the roots meet) and on past a three-phase line, as the saturation equations do.
        if (!evaluate(eos_, t_, p_, InitialDensity{rho_bulk_}, bulk_)) return std::nan("");
        if (!evaluate(eos_, t_, p_, InitialDensity{rho_incipient_}, incipient_)) return std::nan("");
        rho_bulk_ = bulk_.rho;
        rho_incipient_ = incipient_.rho;
        const double ln_sum = std::log(sum);
        double norm = std::fabs(sum - 1.0);
        for (std::size_t a = 0; a < m_; ++a) {
            const std::size_t i = index_[a];
            f[a] = x[a] + incipient_.lnphi[i] - bulk_.lnphi[i];
            norm = std::max(norm, std::fabs(f[a] - ln_sum));  // ln f equal with w normalised
        }
        f[m_] = sum - 1.0;
        f[m_ + 1] = x[spec] - s;
        norm = std::max(norm, std::fabs(f[m_ + 1]));
        return norm;
    }

    /// The Jacobian of the equations at the current phases.
    void jacobian(const DVec& x, std::size_t spec) {
        lnphi_derivatives(eos_, t_, bulk_.rho, bulk_.x.span(), true, d_bulk_);
        lnphi_derivatives(eos_, t_, incipient_.rho, incipient_.x.span(), true, d_incipient_);
        for (std::size_t a = 0; a < m_; ++a) {
            const std::size_t i = index_[a];
            for (std::size_t c = 0; c < m_; ++c) {
                const std::size_t j = index_[c];
                jac_(a, c) = d_incipient_.dn(i, j) * incipient_.x[j] + (a == c ? 1.0 : 0.0);
            }
            jac_(a, m_) = t_ * (d_incipient_.dt[i] - d_bulk_.dt[i]);
            jac_(a, m_ + 1) = p_ * (d_incipient_.dp[i] - d_bulk_.dp[i]);
            jac_(m_, a) = z_[i] * std::exp(x[a]);
        }
        jac_(m_, m_) = jac_(m_, m_ + 1) = 0.0;
        for (std::size_t c = 0; c < k_; ++c) jac_(m_ + 1, c) = c == spec ? 1.0 : 0.0;
    }

    /// Newton's method on the equations with X_spec = s, from and into x: the number of iterations, or
    /// -1 when it does not converge in 12, runs into the trivial solution or a density fails.
    int solve(DVec& x, std::size_t spec, double s) {
        DVec f(k_, 0.0);
        for (int it = 0; it <= 12; ++it) {
            const double norm = residuals(x, spec, s, f);
            if (!std::isfinite(norm)) return -1;
            double largest = 0.0;
            for (std::size_t a = 0; a < m_; ++a) largest = std::max(largest, std::fabs(x[a]));
            if (largest < 1e-5) return -1;  // the trivial solution
            if (norm < 1e-12 || (it > 0 && norm < 1e-10 && last_step_ < 1e-9)) return it;
            if (it == 12) return -1;
            jacobian(x, spec);
            for (std::size_t i = 0; i < k_; ++i) f[i] = -f[i];
            Matrix lu = jac_;
            if (!lu_solve(std::span<double>(lu.row(0), k_ * k_), k_, std::span<double>(f.data(), k_))) return -1;
            double scale = 1.0;
            for (std::size_t i = 0; i < k_; ++i) scale = std::min(scale, 0.5 / std::max(std::fabs(f[i]), 1e-300));
            last_step_ = 0.0;
            for (std::size_t i = 0; i < k_; ++i) {
                x[i] += scale * f[i];
                last_step_ = std::max(last_step_, std::fabs(scale * f[i]));
            }
        }
        return -1;
    }

    /// The point at X_spec = s between the solved points xa and xb where Newton's method from their
    /// interpolation fails: next to a critical point ln K changes like the square root of the distance
    /// to it, so the points are solved at given values of the ln K that changes most, and that value is
    /// found by regula falsi (the Illinois variant) on X_spec - s.
    bool solve_along_k(const DVec& xa, const DVec& xb, std::size_t spec, double s, DVec& x) {
        std::size_t c = 0;
        for (std::size_t a = 1; a < m_; ++a)
            if (std::fabs(xa[a] - xb[a]) > std::fabs(xa[c] - xb[c])) c = a;
        double lo = xa[c], hi = xb[c], f_lo = xa[spec] - s, f_hi = xb[spec] - s;
        DVec last = xa;
        int side = 0;
        for (int it = 0; it < 60 && f_hi != f_lo; ++it) {
            const double theta = (lo * f_hi - hi * f_lo) / (f_hi - f_lo);
            DVec guess = last;
            const double share = (theta - xa[c]) / (xb[c] - xa[c]);
            for (std::size_t i = 0; i < k_; ++i) guess[i] = xa[i] + share * (xb[i] - xa[i]);
            if (solve(guess, c, theta) < 0) {
                guess = last;
                guess[c] = theta;
                if (solve(guess, c, theta) < 0) return false;
            }
            last = guess;
            const double f = guess[spec] - s;
            if (std::fabs(f) < 1e-13) break;
            if ((f > 0.0) == (f_hi > 0.0)) {
                hi = theta;
                f_hi = f;
                if (side == 1) f_lo *= 0.5;
                side = 1;
            } else {
                lo = theta;
                f_lo = f;
                if (side == -1) f_hi *= 0.5;
                side = -1;
            }
        }
        x = last;
        return solve(x, spec, s) >= 0;
    }

    /// dX/dS at the converged point for the specified variable X_spec = S: J dX/dS = e_last.
    DVec sensitivity(std::size_t spec) {
        DVec x(k_, 0.0);
        for (std::size_t a = 0; a < m_; ++a) x[a] = std::log(incipient_.x[index_[a]] / z_[index_[a]]);
        jacobian(x, spec);
        DVec d(k_, 0.0);
        d[m_ + 1] = 1.0;
        Matrix lu = jac_;
        lu_solve(std::span<double>(lu.row(0), k_ * k_), k_, std::span<double>(d.data(), k_));
        return d;
    }

    /// The critical point between two envelope points on either side of K = 1, by Heidemann & Khalil's
    /// criteria from the temperature interpolated to ln K = 0.
    void locate_critical(const DVec& before, const DVec& after) {
        std::size_t k = 0;
        for (std::size_t a = 1; a < m_; ++a)
            if (std::fabs(before[a] - after[a]) > std::fabs(before[k] - after[k])) k = a;
        const double share = before[k] / (before[k] - after[k]);
        const double t_guess = std::exp(before[m_] + share * (after[m_] - before[m_]));
        const auto critical = critical_point(eos_, z_.span(), t_guess);
        const double t_low = std::exp(std::min(before[m_], after[m_])), t_high = std::exp(std::max(before[m_], after[m_]));
        if (critical && critical->t > 0.95 * t_low && critical->t < 1.05 * t_high) {
            envelope_.critical_points.push_back(*critical);
        } else {
            // Where the criteria find no point nearby, the interpolated one.
            const double p = std::exp(before[m_ + 1] + share * (after[m_ + 1] - before[m_ + 1]));
            envelope_.critical_points.push_back(CriticalPoint{t_guess, std::nan(""), p});
        }
    }

    /// The cricondenbar and cricondentherm: the highest point in ln P (ln T), refined between it and the
    /// neighbour across which the envelope turns.
    std::expected<void, EosError> extremes() {
        envelope_.cricondenbar = highest(m_ + 1);
        envelope_.cricondentherm = highest(m_);
        // An extreme so near a critical point that the equations there are the trivial solution's: the
        // critical point itself.
        for (const CriticalPoint& c : envelope_.critical_points) {
            if (!std::isfinite(c.rho)) continue;
            const EnvelopePoint at_critical{c.t, c.p, c.rho, c.rho, z_, false};
            if (c.p > envelope_.cricondenbar.p) envelope_.cricondenbar = at_critical;
            if (c.t > envelope_.cricondentherm.t) envelope_.cricondentherm = at_critical;
        }
        return {};
    }

    /// The point of the envelope where X_of (ln P or ln T) is largest: between the highest traced point and
    /// the neighbour on the side where X_of falls, the root of d X_of / d X_at = 0, with X_at the variable
    /// changing fastest there (specified), by regula falsi (Illinois) with the slope from the
    /// sensitivities, each point predicted by interpolation between the two.
    EnvelopePoint highest(std::size_t of) {
        const auto& points = envelope_.points;
        const auto value = [&](const EnvelopePoint& pt) { return of == m_ + 1 ? pt.p : pt.t; };
        std::size_t best = 0;
        for (std::size_t i = 1; i < points.size(); ++i)
            if (value(points[i]) > value(points[best])) best = i;
        if (best == 0 || best + 1 >= points.size()) return points[best];
        const std::size_t other = tangents_[best][of] > 0.0 ? best + 1 : best - 1;
        std::size_t at = of == m_ ? m_ + 1 : m_;
        for (std::size_t i = 0; i < k_; ++i)
            if (i != of && std::fabs(tangents_[best][i]) > std::fabs(tangents_[best][at])) at = i;
        const DVec x0 = state_of(points[best]), x1 = state_of(points[other]);
        double sa = x0[at], sb = x1[at];
        double ga = tangents_[best][of] / tangents_[best][at], gb = tangents_[other][of] / tangents_[other][at];
        if (!(ga * gb < 0.0) || sa == sb) return points[best];
        EnvelopePoint found = points[best];
        int same_side = 0;
        for (int it = 0; it < 60 && std::fabs(sb - sa) > 1e-13 * std::max(1.0, std::fabs(sa)); ++it) {
            const double s = sa - ga * (sb - sa) / (gb - ga);
            // Predicted along the tangent of the nearer traced point (which stays on its side of a
            // critical point).
            const bool near_best = std::fabs(s - x0[at]) <= std::fabs(s - x1[at]);
            const std::size_t from = near_best ? best : other;
            const DVec& x_from = near_best ? x0 : x1;
            const DVec& tangent = tangents_[from];
            DVec x(k_, for_overwrite);
            for (std::size_t i = 0; i < k_; ++i) x[i] = x_from[i] + (s - x_from[at]) * tangent[i] / tangent[at];
            rho_bulk_ = points[from].rho_bulk;
            rho_incipient_ = points[from].rho_incipient;
            if (solve(x, at, s) < 0) break;
            const double g = sensitivity(at)[of];
            const EnvelopePoint here = point(points[best].bubble);
            if (value(here) > value(found)) found = here;
            if (g == 0.0) break;
            // Illinois: halve the slope kept at the end that stays, so that both ends move.
            if (g * ga > 0.0) {
                sa = s;
                ga = g;
                if (++same_side > 1) gb *= 0.5;
            } else {
                sb = s;
                gb = g;
                same_side = 0;
                ga *= 0.5;
            }
        }
        return found;
    }

    DVec state_of(const EnvelopePoint& pt) const {
        DVec x(k_, 0.0);
        for (std::size_t a = 0; a < m_; ++a) x[a] = std::log(pt.incipient[index_[a]] / z_[index_[a]]);
        x[m_] = std::log(pt.t);
        x[m_ + 1] = std::log(pt.p);
        return x;
    }

    const EquationOfState<R>& eos_;
    const EnvelopeOptions& options_;
    std::size_t n_;
    DVec z_;
    SmallVector<std::size_t, inline_components> index_;  // the present components, the first m_
    std::size_t m_ = 0, k_ = 0;
    Matrix jac_;
    PhaseState bulk_, incipient_;
    LnPhiDerivatives d_bulk_, d_incipient_;
    double t_ = 0.0, p_ = 0.0, rho_bulk_ = 0.0, rho_incipient_ = 0.0, last_step_ = 0.0;
    PhaseEnvelope envelope_;
    std::vector<DVec> tangents_;
};

}  // namespace envelope_detail

/// A bubble or dew point as `saturation_point` finds it from Wilson's estimate, and where that search
/// fails for a mixture, from the phase envelope: the point of that kind on the envelope at the given
/// temperature (pressure). Where the envelope has none either, the error says why: above its
/// cricondentherm (cricondenbar), naming it, or the first search's reason.
///
/// With a `branch` other than First, a mixture's point comes from the envelope straight away: of the
/// points of that kind at the given temperature (pressure), the one of lowest or highest pressure
/// (temperature), and the only one where there is one.
template <class R>
std::expected<Equilibrium, EosError> saturation_point_or_envelope(const EquationOfState<R>& eos, SaturationKind kind,
                                                                  std::span<const double> bulk,
                                                                  std::optional<double> t, std::optional<double> p,
                                                                  SaturationBranch branch = SaturationBranch::First) {
    std::size_t present = 0;
    for (const double v : bulk) present += v > 0.0;
    const bool from_envelope = branch != SaturationBranch::First && present >= 2;
    auto first = from_envelope ? std::expected<Equilibrium, EosError>(std::unexpected(EosError::solver_failure("")))
                               : saturation_point(eos, kind, bulk, t, p);
    if (first) return first;
    if (present < 2) {
        if (!t) return first;
        auto pure = pure_saturation(eos, kind, bulk, *t);
        // Above the critical temperature the first search's reason stands.
        return pure ? pure : first;
    }
    EnvelopeOptions options;
    if (p) options.pressure_start = std::min(options.pressure_start, 0.5 * *p);
    envelope_detail::Tracer<R> tracer(eos, bulk, options);
    const auto envelope = tracer.run();
    if (!envelope) return from_envelope ? std::unexpected(envelope.error()) : first;
    const bool bubble = kind == SaturationKind::Bubble;
    if (auto found = tracer.saturation_at(*envelope, bubble, t, p, branch)) return std::move(*found);
    const std::string what = std::string(bubble ? "bubble" : "dew");
    const std::string prefix = what + "_point: no " + what + " point ";
    if (t && *t > envelope->cricondentherm.t)
        return std::unexpected(EosError::solver_failure(
            prefix + "at T = " + text::plain(*t) + " K: above the cricondentherm of this composition (T = " +
            text::plain(envelope->cricondentherm.t) + " K, P = " + text::plain(envelope->cricondentherm.p) + " Pa)"));
    if (p && *p > envelope->cricondenbar.p)
        return std::unexpected(EosError::solver_failure(
            prefix + "at P = " + text::plain(*p) + " Pa: above the cricondenbar of this composition (P = " +
            text::plain(envelope->cricondenbar.p) + " Pa, T = " + text::plain(envelope->cricondenbar.t) + " K)"));
    if (from_envelope)
        return std::unexpected(EosError::solver_failure(
            prefix + (t ? "at T = " + text::plain(*t) + " K" : "at P = " + text::plain(*p) + " Pa") +
            " on the phase envelope of this composition"));
    return first;
}

/// The P-T phase envelope of the feed z by continuation (Michelsen, 1980; Michelsen & Mollerup, 2007,
/// ch. 12), from the dew point (or, where there is none, the bubble point) at the start pressure, up
/// through the critical points and down to the start pressure again.
template <class R>
std::expected<PhaseEnvelope, EosError> phase_envelope(const EquationOfState<R>& eos, std::span<const double> z,
                                                      const EnvelopeOptions& options = {}) {
    return envelope_detail::Tracer<R>(eos, z, options).run();
}

}  // namespace ozra
