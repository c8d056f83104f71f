#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "phase_equilibrium/critical_point.hpp"
#include "phase_equilibrium/equilibrium.hpp"
#include "phase_equilibrium/fugacity.hpp"
#include "phase_equilibrium/phase_envelope.hpp"
#include "phase_equilibrium/pure_saturation.hpp"
#include "phase_equilibrium/saturation.hpp"
#include "state/eos.hpp"
#include "state/eos_error.hpp"
#include "util/linear_solve.hpp"
#include "util/text.hpp"

namespace ozra {

/// One point of a binary diagram: the mole fraction of the first component in the liquid (x1) and in
/// the vapour (y1) at temperature t [K] and pressure p [Pa], and the phases' densities [mol/m3].
struct DiagramPoint {
    double x1 = 0.0;
    double y1 = 0.0;
    double t = 0.0;
    double p = 0.0;
    double rho_liquid = 0.0;
    double rho_vapour = 0.0;
};

/// A mixture critical point at which a binary diagram ends, and its feed's mole fraction z1.
struct DiagramCritical {
    double z1 = 0.0;
    CriticalPoint point;
};

/// The vapour-liquid coexistence of a binary at one temperature (Pxy) or one pressure (Txy): its points
/// in tracing order from a pure component, and the mixture critical points where the coexistence ends
/// at one instead of a pure component (x1 = y1 = z1 there): one where the other component is beyond
/// its critical point, two where the critical locus dips below the given T (P) between two components
/// that both have a saturation point (the points run from the one pure component to its critical point,
/// then from the other critical point to the other pure component).
struct BinaryDiagram {
    std::vector<DiagramPoint> points;
    std::vector<DiagramCritical> critical;
};

/// Settings of the tracing.
struct BinaryDiagramOptions {
    double step = 0.1;  // largest change of the specified ln K, ln P or ln T per point (of x1, a tenth of it)
    std::size_t max_points = 2000;
};

namespace diagram_detail {

/// The unknowns of a coexistence point, X = (ln K1, ln K2, x1, ln s), with K_i = y_i / x_i and s the
/// pressure at a given temperature or the temperature at a given pressure.
using Unknowns = std::array<double, 4>;
inline constexpr std::size_t ln_k1 = 0, ln_k2 = 1, liquid_x1 = 2, ln_s = 3;

/// The end of a diagram at a pure component: x1 = y1 = 0 or 1 at (T, P), with its liquid and vapour
/// densities [mol/m3].
struct PureEnd {
    double x1 = 0.0;
    double t = 0.0;
    double p = 0.0;
    double rho_liquid = 0.0;
    double rho_vapour = 0.0;
};

/// The diagram of a binary at a given temperature or pressure, traced by continuation along the
/// coexistence curve (as Michelsen, 1980, traces an envelope) from a pure component whose vapour
/// pressure (boiling temperature) exists: Newton's method on
///   ln K_i + ln phi_i(T, P, y) - ln phi_i(T, P, x) = 0,   K1 x1 + K2 (1 - x1) - 1 = 0,   X_spec - S = 0,
/// with y_i = K_i x_i, the specified variable switched to the one changing fastest (so the liquid
/// composition may turn back, as it does next to a critical point) and the step set by the number of
/// Newton iterations, to the other pure component, or where the given T (P) lies above that one's
/// critical point, to the mixture critical point of critical temperature T (pressure P).
template <class R>
class DiagramBuilder {
public:
    DiagramBuilder(const EquationOfState<R>& eos, std::optional<double> t, std::optional<double> p,
                   const BinaryDiagramOptions& options)
        : eos_(eos), given_t_(t), given_p_(p), options_(options) {
        liquid_.x = DVec(2, 0.0);
        vapour_.x = DVec(2, 0.0);
    }

    std::expected<BinaryDiagram, EosError> run() {
        if (eos_.components() != 2)
            return fail("a binary diagram needs an equation of state of two components, not " +
                        std::to_string(eos_.components()));
        if (given_t_.has_value() == given_p_.has_value()) return fail("give exactly one of temperature and pressure");
        // The pure components: index 0 is x1 = 0 (the second component alone), index 1 is x1 = 1.
        std::array<CriticalPoint, 2> pure_critical;
        std::array<std::optional<PureEnd>, 2> ends;
        for (const int end : {0, 1}) {
            const double x1 = end;
            const auto critical = critical_point(eos_, feed(x1));
            if (!critical) return fail("no critical point of the pure component (" + critical.error().message() + ")");
            pure_critical[end] = *critical;
            if (!(given() < value_of(*critical))) continue;
            auto pure = pure_end(x1, *critical);
            if (!pure) return std::unexpected(pure.error());
            ends[end] = *pure;
        }
        if (!ends[0] && !ends[1])
            return fail(std::string("no two-phase region from a pure component: ") + where() + " is above both " +
                        "critical " + (given_t_ ? "temperatures (" : "pressures (") +
                        text::plain(value_of(pure_critical[0])) + " and " + text::plain(value_of(pure_critical[1])) +
                        (given_t_ ? " K)" : " Pa)"));
        const PureEnd& first = ends[0] ? *ends[0] : *ends[1];
        const std::optional<double> other_end = ends[0] && ends[1] ? std::optional<double>(1.0) : std::nullopt;
        std::vector<DiagramPoint> from_first, from_second;
        auto traced = trace(first, other_end, from_first);
        if (!traced) return std::unexpected(traced.error());
        BinaryDiagram diagram;
        diagram.points = std::move(from_first);
        if (*traced == TraceEnd::OtherPure) return diagram;
        // Above the other component's critical point: one critical point, between the pure ends.
        const std::size_t first_end = first.x1 == 0.0 ? 0 : 1;
        const auto f_pure = [&](std::size_t end) { return std::log(value_of(pure_critical[end]) / given()); };
        double z_split = 1.0 - first.x1, f_split = f_pure(1 - first_end);
        CriticalPoint guess = pure_critical[first_end];
        if (other_end) {
            // Two critical points: traced from the other pure component as well, split between the two.
            traced = trace(*ends[1], 0.0, from_second);
            if (!traced) return std::unexpected(traced.error());
            if (*traced != TraceEnd::Critical)
                return fail("the coexistence curves from the pure components meet no critical point " + where() +
                            " from x1 = 1, after one from x1 = 0");
            z_split = 0.5 * (diagram.points.back().x1 + from_second.back().x1);
            const auto c = critical_point(eos_, feed(z_split));
            if (!c || !(value_of(*c) < given()))
                return fail("no critical point " + where() +
                            " between the coexistence curves from the pure components");
            f_split = std::log(value_of(*c) / given());
            guess = *c;
        }
        auto critical = critical_between(first.x1, f_pure(first_end), z_split, f_split, guess);
        if (!critical) return std::unexpected(critical.error());
        diagram.critical.push_back(*critical);
        if (other_end) {
            critical = critical_between(1.0, f_pure(1), z_split, f_split, guess);
            if (!critical) return std::unexpected(critical.error());
            diagram.critical.push_back(*critical);
        }
        for (std::size_t k = 0; k < diagram.critical.size(); ++k) {
            const auto& [z1, c] = diagram.critical[k];
            diagram.points.push_back({z1, z1, given_t_ ? *given_t_ : c.t, given_p_ ? *given_p_ : c.p, c.rho, c.rho});
        }
        diagram.points.insert(diagram.points.end(), from_second.rbegin(), from_second.rend());
        return diagram;
    }

private:
    std::unexpected<EosError> fail(const std::string& what) const {
        return std::unexpected(EosError::solver_failure("binary_diagram: " + what));
    }
    [[nodiscard]] double given() const { return given_t_ ? *given_t_ : *given_p_; }
    [[nodiscard]] double value_of(const CriticalPoint& c) const { return given_t_ ? c.t : c.p; }
    [[nodiscard]] std::string where() const {
        return given_t_ ? "at T = " + text::plain(*given_t_) + " K" : "at P = " + text::plain(*given_p_) + " Pa";
    }
    static std::array<double, 2> feed(double x1) { return {x1, 1.0 - x1}; }

    // The continuation.

    enum class TraceEnd { OtherPure, Critical, Stalled };

    /// Traces from the pure end `first` into `points` until x1 reaches `other_end` or the phases meet at a
    /// critical point; how it ended, or an error where it stalls or runs off.
    std::expected<TraceEnd, EosError> trace(const PureEnd& first, std::optional<double> other_end,
                                            std::vector<DiagramPoint>& points) {
        auto ended = trace_points(first, other_end, points);
        if (ended != TraceEnd::Stalled) return ended;
        const DiagramPoint& last = points.back();
        return fail("the coexistence curve from the pure component at x1 = " + text::plain(first.x1) +
                    (other_end ? " reached neither the other pure component nor a critical point "
                               : " reached no critical point ") +
                    where() + " (it stopped at x1 = " + text::plain(last.x1) + ", y1 = " + text::plain(last.y1) +
                    (given_t_ ? ", P = " + text::plain(last.p) + " Pa)" : ", T = " + text::plain(last.t) + " K)"));
    }

    TraceEnd trace_points(const PureEnd& first, std::optional<double> other_end, std::vector<DiagramPoint>& points) {
        t_ = first.t;
        p_ = first.p;
        rho_liquid_ = first.rho_liquid;
        rho_vapour_ = first.rho_vapour;
        points.push_back({first.x1, first.x1, first.t, first.p, first.rho_liquid, first.rho_vapour});
        // The K-value of the component at infinite dilution in the pure other one.
        liquid_.x[0] = vapour_.x[0] = first.x1;
        liquid_.x[1] = vapour_.x[1] = 1.0 - first.x1;
        if (!evaluate(eos_, t_, p_, InitialDensity{rho_liquid_}, liquid_) ||
            !evaluate(eos_, t_, p_, InitialDensity{rho_vapour_}, vapour_))
            return TraceEnd::Stalled;
        Unknowns x{};
        for (std::size_t i = 0; i < 2; ++i) x[i] = liquid_.lnphi[i] - vapour_.lnphi[i];
        x[liquid_x1] = first.x1;
        x[ln_s] = std::log(given_t_ ? first.p : first.t);
        if (solve(x, liquid_x1, first.x1) < 0) return TraceEnd::Stalled;
        points.back() = point();
        Unknowns tangent = sensitivity(x, liquid_x1);
        scale(tangent, first.x1 == 0.0 ? 1.0 : -1.0);  // into the mixtures
        // The liquid composition counts ten times in choosing the variable specified and its step.
        const Unknowns weight{1.0, 1.0, 10.0, 1.0};
        double h = 0.5 * options_.step;
        bool approach_failed = false;
        while (points.size() < options_.max_points) {
            std::size_t next = 0;
            for (std::size_t i = 1; i < 4; ++i)
                if (weight[i] * std::fabs(tangent[i]) > weight[next] * std::fabs(tangent[next])) next = i;
            double step = std::copysign(h / weight[next], tangent[next]);
            // Near a critical point the ln K run to zero together, like the square root of the distance to
            // it: the larger one specified, halved at each step.
            // Where that fails (the K-values pass near one without a critical point, or the step is too
            // long), the next step specifies the fastest variable again, with the step shortened.
            const std::size_t larger = std::fabs(x[ln_k1]) > std::fabs(x[ln_k2]) ? ln_k1 : ln_k2;
            const bool approach = !approach_failed && near_critical(x) && std::fabs(x[larger]) < 0.2 &&
                                  tangent[larger] * x[larger] < 0.0;
            if (approach) {
                next = larger;
                step = -std::min(0.5 * std::fabs(x[larger]), h) * std::copysign(1.0, x[larger]);
            }
            bool end = false;
            if (other_end) {
                const double predicted = x[liquid_x1] + step * tangent[liquid_x1] / tangent[next];
                if ((predicted - *other_end) * (x[liquid_x1] - *other_end) <= 0.0) {
                    next = liquid_x1;
                    step = *other_end - x[liquid_x1];
                    end = true;
                }
            }
            Unknowns trial;
            for (std::size_t i = 0; i < 4; ++i) trial[i] = x[i] + step * tangent[i] / tangent[next];
            const double saved_liquid = rho_liquid_, saved_vapour = rho_vapour_;
            const int iterations = solve(trial, next, trial[next]);
            // Through K = 1 with the phases' densities changed over: past the critical point (an azeotrope
            // keeps its liquid the denser).
            const bool passed = iterations >= 0 && x[0] * trial[0] + x[1] * trial[1] < 0.0 &&
                                (saved_liquid - saved_vapour) * (rho_liquid_ - rho_vapour_) < 0.0;
            approach_failed = approach && (iterations < 0 || passed);
            if (iterations < 0 || passed) {
                rho_liquid_ = saved_liquid;
                rho_vapour_ = saved_vapour;
                if (passed && std::max(std::fabs(x[ln_k1]), std::fabs(x[ln_k2])) < 0.01) return TraceEnd::Critical;
                h *= 0.5;
                if (h < 1e-7) return passed ? TraceEnd::Critical : TraceEnd::Stalled;
                continue;
            }
            x = trial;
            // Beyond any fluid: the curve ran off (into a three-phase region, say).
            if (!(p_ >= 1e-6 && p_ <= 1e10 && t_ >= 1.0 && t_ <= 1e4)) return TraceEnd::Stalled;
            if (end) {
                // Exactly the pure component.
                liquid_.x[0] = vapour_.x[0] = *other_end;
            }
            points.push_back(point());
            if (end) return TraceEnd::OtherPure;
            if (near_critical(x) && std::max(std::fabs(x[0]), std::fabs(x[1])) < 0.01) return TraceEnd::Critical;
            Unknowns next_tangent = sensitivity(x, next);
            double along = 0.0;
            for (std::size_t i = 0; i < 4; ++i) along += next_tangent[i] * tangent[i];
            scale(next_tangent, along >= 0.0 ? 1.0 : -1.0);
            tangent = next_tangent;
            if (iterations <= 3) h = std::min(1.5 * h, options_.step);
            else if (iterations > 5) h *= 0.6;
        }
        return TraceEnd::Stalled;
    }

    [[nodiscard]] DiagramPoint point() const {
        return DiagramPoint{liquid_.x[0], vapour_.x[0], t_, p_, liquid_.rho, vapour_.rho};
    }

    /// Unit length, times `sign`.
    static void scale(Unknowns& v, double sign) {
        double norm = 0.0;
        for (const double e : v) norm += e * e;
        norm = std::sqrt(norm);
        for (double& e : v) e *= sign / norm;
    }

    /// The phases within 30 % of each other's density with K-values near one: a critical point ahead
    /// (an azeotrope has K = 1 between a liquid and a vapour).
    [[nodiscard]] bool near_critical(const Unknowns& x) const {
        return std::max(std::fabs(x[0]), std::fabs(x[1])) < 0.5 &&
               std::fabs(rho_liquid_ - rho_vapour_) < 0.3 * std::max(rho_liquid_, rho_vapour_);
    }

    /// The phases at X (densities from the last ones) and the residuals into f; max |f| with the vapour
    /// normalised, or NaN where x1 leaves [0, 1] or a density fails.
    double residuals(const Unknowns& x, std::size_t spec, double s, Unknowns& f) {
        const double x1 = x[liquid_x1];
        if (!(x1 >= 0.0 && x1 <= 1.0)) return std::nan("");
        (given_t_ ? p_ : t_) = std::exp(x[ln_s]);
        const double w1 = std::exp(x[ln_k1]) * x1, w2 = std::exp(x[ln_k2]) * (1.0 - x1), sum = w1 + w2;
        liquid_.x[0] = x1;
        liquid_.x[1] = 1.0 - x1;
        vapour_.x[0] = w1 / sum;
        vapour_.x[1] = w2 / sum;
        if (!evaluate(eos_, t_, p_, InitialDensity{rho_liquid_}, liquid_)) return std::nan("");
        if (!evaluate(eos_, t_, p_, InitialDensity{rho_vapour_}, vapour_)) return std::nan("");
        rho_liquid_ = liquid_.rho;
        rho_vapour_ = vapour_.rho;
        const double ln_sum = std::log(sum);
        double norm = std::fabs(sum - 1.0);
        for (std::size_t i = 0; i < 2; ++i) {
            f[i] = x[i] + vapour_.lnphi[i] - liquid_.lnphi[i];
            norm = std::max(norm, std::fabs(f[i] - ln_sum));  // ln f equal with y normalised
        }
        f[2] = sum - 1.0;
        f[3] = x[spec] - s;
        return std::max(norm, std::fabs(f[3]));
    }

    /// The Jacobian of the equations at the current phases, row-major into `jac`.
    void jacobian(const Unknowns& x, std::size_t spec, std::array<double, 16>& jac) {
        const bool pressure_unknown = given_t_.has_value();
        lnphi_derivatives(eos_, t_, liquid_.rho, liquid_.x.span(), !pressure_unknown, d_liquid_);
        lnphi_derivatives(eos_, t_, vapour_.rho, vapour_.x.span(), !pressure_unknown, d_vapour_);
        const double k1 = std::exp(x[ln_k1]), k2 = std::exp(x[ln_k2]), x1 = x[liquid_x1];
        const auto at = [&](std::size_t row, std::size_t column) -> double& { return jac[4 * row + column]; };
        for (std::size_t i = 0; i < 2; ++i) {
            for (std::size_t j = 0; j < 2; ++j) at(i, j) = d_vapour_.dn(i, j) * vapour_.x[j] + (i == j ? 1.0 : 0.0);
            // y1 moves by K1 and y2 by -K2 per unit of x1; x1 by one and x2 by minus one.
            at(i, liquid_x1) =
                d_vapour_.dn(i, 0) * k1 - d_vapour_.dn(i, 1) * k2 - (d_liquid_.dn(i, 0) - d_liquid_.dn(i, 1));
            at(i, ln_s) = pressure_unknown ? p_ * (d_vapour_.dp[i] - d_liquid_.dp[i])
                                           : t_ * (d_vapour_.dt[i] - d_liquid_.dt[i]);
        }
        at(2, ln_k1) = k1 * x1;
        at(2, ln_k2) = k2 * (1.0 - x1);
        at(2, liquid_x1) = k1 - k2;
        at(2, ln_s) = 0.0;
        for (std::size_t c = 0; c < 4; ++c) at(3, c) = c == spec ? 1.0 : 0.0;
    }

    /// Newton's method with X_spec = s, from and into x: the number of iterations, or -1 when it does not
    /// converge in 12, runs into the trivial solution or a density fails.
    int solve(Unknowns& x, std::size_t spec, double s) {
        Unknowns f{};
        double last_step = 0.0;
        for (int it = 0; it <= 12; ++it) {
            const double norm = residuals(x, spec, s, f);
            if (!std::isfinite(norm)) return -1;
            // One phase twice: the same composition and density.
            if (std::max(std::fabs(x[0]), std::fabs(x[1])) < 1e-5 &&
                std::fabs(rho_liquid_ - rho_vapour_) < 1e-4 * rho_liquid_)
                return -1;
            if (norm < 1e-12 || (it > 0 && norm < 1e-10 && last_step < 1e-9)) return it;
            if (it == 12) return -1;
            std::array<double, 16> jac{};
            jacobian(x, spec, jac);
            for (double& v : f) v = -v;
            if (!lu_solve(std::span<double>(jac), 4, std::span<double>(f))) return -1;
            double factor = 1.0;
            for (std::size_t i = 0; i < 4; ++i)
                factor = std::min(factor, (i == liquid_x1 ? 0.1 : 0.5) / std::max(std::fabs(f[i]), 1e-300));
            last_step = 0.0;
            for (std::size_t i = 0; i < 4; ++i) {
                x[i] += factor * f[i];
                last_step = std::max(last_step, std::fabs(factor * f[i]));
            }
        }
        return -1;
    }

    /// dX/dS at the converged point x for the specified variable X_spec = S: J dX/dS = e_last.
    Unknowns sensitivity(const Unknowns& x, std::size_t spec) {
        std::array<double, 16> jac{};
        jacobian(x, spec, jac);
        Unknowns d{0.0, 0.0, 0.0, 1.0};
        lu_solve(std::span<double>(jac), 4, std::span<double>(d));
        return d;
    }

    // The ends.

    /// A pure component's vapour pressure at the given T, or its boiling temperature at the given P, as
    /// `bubble_point` finds it; where that fails at a given P (near the critical point), the coexistence
    /// solved at given T (`pure_saturation`) with the temperature found by regula falsi (Illinois) in 1/T
    /// on ln P_sat(T) - ln P, between Tc (where P_sat = Pc > P) and a temperature below the boiling one.
    std::expected<PureEnd, EosError> pure_end(double x1, const CriticalPoint& critical) const {
        const auto z = feed(x1);
        const auto at = [&](const Equilibrium& eq) {
            return PureEnd{x1, eq.t, eq.p, eq.phases[0].rho, eq.phases[1].rho};
        };
        const auto eq = saturation_point_or_envelope(eos_, SaturationKind::Bubble, z, given_t_, given_p_);
        if (eq) return at(*eq);
        if (given_t_)
            return fail("no vapour pressure of the pure component " + where() + " (" + eq.error().message() + ")");
        const double target = std::log(*given_p_);
        std::optional<Equilibrium> last;
        const auto residual = [&](double t) -> std::optional<double> {
            auto found = pure_saturation(eos_, SaturationKind::Bubble, z, t);
            if (!found) return std::nullopt;
            last = std::move(*found);
            return std::log(last->p) - target;
        };
        double u_high = 1.0 / critical.t, f_high = std::log(critical.p) - target;  // the hot end: f > 0
        double t_low = critical.t, f_low = 0.0;
        for (int it = 0;; ++it) {
            t_low = critical.t - 2.0 * (critical.t - t_low) - 1e-3 * critical.t;
            const auto f = residual(t_low);
            if (it == 20 || !f) return fail("no boiling temperature of the pure component " + where());
            f_low = *f;
            if (f_low < 0.0) break;
            u_high = 1.0 / t_low;
            f_high = f_low;
        }
        double u_low = 1.0 / t_low;
        int side = 0;
        for (int it = 0; it < 100; ++it) {
            const double u = (u_low * f_high - u_high * f_low) / (f_high - f_low);
            const auto f = residual(1.0 / u);
            if (!f) return fail("no boiling temperature of the pure component " + where());
            if (std::fabs(*f) < 1e-14 || std::fabs(u_low - u_high) < 1e-15 * u) break;
            if ((*f > 0.0) == (f_high > 0.0)) {
                u_high = u;
                f_high = *f;
                if (side == 1) f_low *= 0.5;
                side = 1;
            } else {
                u_low = u;
                f_low = *f;
                if (side == -1) f_high *= 0.5;
                side = -1;
            }
        }
        PureEnd end = at(*last);
        end.p = *given_p_;
        return end;
    }

    /// The feed z1 between z_in (critical T or P above the given one, f_in = ln(Tc / T) > 0) and z_out
    /// (below it, f_out < 0) whose critical temperature (pressure) is the given one: regula falsi
    /// (Illinois) on ln Tc(z1) - ln T (ln Pc - ln P), each critical point started from the last one's
    /// temperature.
    std::expected<DiagramCritical, EosError> critical_between(double z_in, double f_in, double z_out, double f_out,
                                                              CriticalPoint found) const {
        const double target = std::log(given());
        double z1 = z_in;
        int side = 0;
        for (int it = 0; it < 200; ++it) {
            z1 = (z_in * f_out - z_out * f_in) / (f_out - f_in);
            if (!(z1 > std::min(z_in, z_out) && z1 < std::max(z_in, z_out))) z1 = 0.5 * (z_in + z_out);
            auto c = critical_point(eos_, feed(z1), found.t);
            if (!c) c = critical_point(eos_, feed(z1));
            if (!c)
                return fail("no critical point of the feed z1 = " + text::plain(z1) + " on the way to the one " +
                            where() + " (" + c.error().message() + ")");
            found = *c;
            const double f = std::log(value_of(*c)) - target;
            if (std::fabs(f) < 1e-14 || std::fabs(z_in - z_out) < 1e-15) break;
            if (f > 0.0) {
                z_in = z1;
                f_in = f;
                if (side == 1) f_out *= 0.5;
                side = 1;
            } else {
                z_out = z1;
                f_out = f;
                if (side == -1) f_in *= 0.5;
                side = -1;
            }
        }
        if (!(std::fabs(std::log(value_of(found)) - target) < 1e-9))
            return fail("the critical point " + where() + " was not found (the nearest at z1 = " + text::plain(z1) +
                        ", " +
                        (given_t_ ? "T = " + text::plain(found.t) + " K" : "P = " + text::plain(found.p) + " Pa") +
                        ")");
        return DiagramCritical{z1, found};
    }

    const EquationOfState<R>& eos_;
    const std::optional<double> given_t_, given_p_;
    const BinaryDiagramOptions& options_;
    PhaseState liquid_, vapour_;
    LnPhiDerivatives d_liquid_, d_vapour_;
    double t_ = 0.0, p_ = 0.0, rho_liquid_ = 0.0, rho_vapour_ = 0.0;
};

}  // namespace diagram_detail

/// The vapour-liquid diagram of a binary at the temperature t (Pxy) or the pressure p (Txy), exactly one
/// given, traced along the coexistence curve (`diagram_detail::DiagramBuilder`) from a pure component whose
/// vapour pressure (boiling temperature) exists, to the other pure component, or, where t (p) lies above
/// that one's critical temperature (pressure), to the mixture critical point with Tc = t (Pc = p), found by
/// regula falsi on the feed with `critical_point`. An azeotrope is crossed like any other point (x1 = y1
/// there between a liquid and a vapour).
template <class R>
std::expected<BinaryDiagram, EosError> binary_diagram(const EquationOfState<R>& eos, std::optional<double> t,
                                                      std::optional<double> p,
                                                      const BinaryDiagramOptions& options = {}) {
    return diagram_detail::DiagramBuilder<R>(eos, t, p, options).run();
}

}  // namespace ozra
