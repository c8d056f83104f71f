#pragma once

#include <algorithm>
#include <cmath>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "consts.hpp"
#include "phase_equilibrium/equilibrium.hpp"
#include "phase_equilibrium/flash.hpp"
#include "phase_equilibrium/fugacity.hpp"
#include "phase_equilibrium/phase_envelope.hpp"
#include "state/caloric.hpp"
#include "util/linear_solve.hpp"
#include "util/matrix.hpp"
#include "util/text.hpp"

namespace ozra {

/// Flashes at given pressure and enthalpy (PH), pressure and entropy (PS), or internal energy and volume
/// (UV), on the isothermal flash: the temperature (and for UV the pressure) where the stable
/// equilibrium has the given values. At fixed P, H and S of the stable equilibrium rise with T, and
/// their derivatives along it are Cp_eq = dH/dT and Cp_eq / T (Michelsen, 1999: the state functions
/// Q = (G - H_spec)/T and G - T S_spec are extremal there); UV takes Newton steps in (ln T, ln P) on
/// (U, V) with the Jacobian along the equilibrium. Every derivative is exact: the phases' own from
/// the derivative engine, and the change of the phase amounts from the derivative of the equal
/// fugacities.

/// Settings of the PH, PS and UV flashes.
struct CaloricFlashOptions {
    double t_min = 10.0;      // K: the temperatures searched
    double t_max = 5000.0;    // K
    double p_min = 1.0;       // Pa: the pressures searched (UV)
    double p_max = 1e10;      // Pa
    // relative Newton step of T (and P) below which the search ends: the answer is the full flash after
    // that step, whose error is about its square (the steps converge quadratically), and which must have
    // the value asked to 1e-10 of its change over T (the values carry noise near 1e-11)
    double tolerance = 1e-7;
    int max_iterations = 100;
};

/// The quantities a caloric flash is given.
enum class Quantity { Enthalpy, Entropy, InternalEnergy, Volume };

namespace caloric_flash_detail {

/// The totals of an equilibrium per mole of feed, and their derivatives along it: in T at fixed P and
/// in P at fixed T (the phase amounts changing so that the fugacities stay equal).
struct Totals {
    double h = 0.0, s = 0.0, v = 0.0;
    double dh_dt = 0.0;  // Cp of the equilibrium
    double dv_dt = 0.0, dv_dp = 0.0;
    [[nodiscard]] double u(double p) const { return h - p * v; }
    [[nodiscard]] double ds_dt(double t) const { return dh_dt / t; }
    // dS/dP = -dV/dT (G_eq(T, P) is the function whose derivatives S and V are), dH/dP = V + T dS/dP
    [[nodiscard]] double du_dt(double p) const { return dh_dt - p * dv_dt; }
    [[nodiscard]] double du_dp(double t, double p) const { return -t * dv_dt - p * dv_dp; }
};

/// The totals of `eq` at (T, P), or nothing where the change of the phase amounts has no solution
/// (a single component in two phases: at its saturation temperature H is not a function of T).
template <Residual R>
std::optional<Totals> totals(const EquationOfState<R>& eos, const Equilibrium& eq, std::span<const bool> present) {
    const auto& model = eos.residual();
    const auto& properties = model.properties();
    const double t = eq.t, rt = gas_constant * t;
    const std::size_t n = present.size();
    std::vector<std::size_t> index;
    for (std::size_t i = 0; i < n; ++i)
        if (present[i]) index.push_back(i);
    const std::size_t m = index.size(), phases = eq.count;
    Totals out;
    std::vector<LnPhiDerivatives> d(phases);
    for (std::size_t k = 0; k < phases; ++k) {
        const PhaseState& phase = eq.phases[k];
        const double beta = eq.fractions[k];
        std::vector<std::string> outside;
        const Caloric c(residual_caloric(model, t, phase.rho, phase.x.span()),
                        ideal_gas_mixture(properties, t, phase.rho, phase.x.span(), outside));
        out.h += beta * c.enthalpy(false);
        out.s += beta * c.entropy(false);
        out.v += beta / phase.rho;
        out.dh_dt += beta * c.isobaric_heat_capacity(false);
        const ResidualCaloric& r = c.residual();
        out.dv_dt += beta * r.isobaric_expansivity() / phase.rho;
        out.dv_dp -= beta / (phase.rho * phase.rho * r.dp_drho);
        if (phases > 1) lnphi_derivatives(eos, t, phase.rho, phase.x.span(), true, d[k]);
    }
    if (phases == 1) return out;
    // The amounts n_ik = beta_k x_ik of the phases k < K - 1 (the last phase takes the rest of the
    // feed) change so that ln f_ik - ln f_iK stays zero: A dn = -(d ln phi_k - d ln phi_K) / dT (or dP),
    // A[(k,i),(l,j)] = delta_kl M^k_ij + M^K_ij, M^k_ij = (delta_ij / x_ik - 1 + N d ln phi_ik/dn_jk) / beta_k.
    const std::size_t last = phases - 1, size = last * m;
    const auto block = [&](std::size_t k, std::size_t a, std::size_t b) {
        const std::size_t i = index[a], j = index[b];
        const double ideal = (a == b ? 1.0 / eq.phases[k].x[i] : 0.0) - 1.0;
        return (ideal + d[k].dn(i, j)) / eq.fractions[k];
    };
    Matrix a(size, 0.0);
    for (std::size_t k = 0; k < last; ++k)
        for (std::size_t l = 0; l < last; ++l)
            for (std::size_t ai = 0; ai < m; ++ai)
                for (std::size_t bj = 0; bj < m; ++bj)
                    a(k * m + ai, l * m + bj) = (k == l ? block(k, ai, bj) : 0.0) + block(last, ai, bj);
    DVec by_t(size), by_p(size);
    for (std::size_t k = 0; k < last; ++k)
        for (std::size_t ai = 0; ai < m; ++ai) {
            const std::size_t i = index[ai];
            by_t[k * m + ai] = -(d[k].dt[i] - d[last].dt[i]);
            by_p[k * m + ai] = -(d[k].dp[i] - d[last].dp[i]);
        }
    Matrix lu = a;
    if (!lu_solve(std::span<double>(lu.row(0), size * size), size, std::span<double>(by_t.data(), size)))
        return std::nullopt;
    lu = a;
    if (!lu_solve(std::span<double>(lu.row(0), size * size), size, std::span<double>(by_p.data(), size)))
        return std::nullopt;
    // partial molar enthalpies and volumes differ between phases by their residual parts:
    //   h_ik - h_iK = -R T^2 (d ln phi_ik/dT - d ln phi_iK/dT),  v_ik - v_iK = R T (d ln phi_ik/dP - ...)
    for (std::size_t k = 0; k < last; ++k)
        for (std::size_t ai = 0; ai < m; ++ai) {
            const std::size_t i = index[ai];
            const double dh = -rt * t * (d[k].dt[i] - d[last].dt[i]);
            const double dv = rt * (d[k].dp[i] - d[last].dp[i]);
            out.dh_dt += dh * by_t[k * m + ai];
            out.dv_dt += dv * by_t[k * m + ai];
            out.dv_dp += dv * by_p[k * m + ai];
        }
    return out;
}

/// The value of `quantity` from the totals at P.
inline double value_of(Quantity quantity, const Totals& c, double p) {
    switch (quantity) {
        case Quantity::Enthalpy: return c.h;
        case Quantity::Entropy: return c.s;
        case Quantity::InternalEnergy: return c.u(p);
        case Quantity::Volume: return c.v;
    }
    return c.h;
}

inline std::string quantity_name(Quantity quantity) {
    switch (quantity) {
        case Quantity::Enthalpy: return "enthalpy";
        case Quantity::Entropy: return "entropy";
        case Quantity::InternalEnergy: return "internal energy";
        case Quantity::Volume: return "volume";
    }
    return "";
}

/// The value of `quantity` of phase k of `eq`, per mole of that phase.
template <Residual R>
double phase_value(const EquationOfState<R>& eos, const Equilibrium& eq, std::size_t k, Quantity quantity) {
    const auto& model = eos.residual();
    std::vector<std::string> outside;
    const PhaseState& phase = eq.phases[k];
    const Caloric c(residual_caloric(model, eq.t, phase.rho, phase.x.span()),
                    ideal_gas_mixture(model.properties(), eq.t, phase.rho, phase.x.span(), outside));
    Totals one;
    one.h = c.enthalpy(false);
    one.s = c.entropy(false);
    one.v = 1.0 / phase.rho;
    return value_of(quantity, one, eq.p);
}

/// The value of `quantity` of the equilibrium per mole of feed, summed over its phases (where the
/// derivatives along it have no solution).
template <Residual R>
double phase_sum(const EquationOfState<R>& eos, const Equilibrium& eq, Quantity quantity) {
    double sum = 0.0;
    for (std::size_t k = 0; k < eq.count; ++k) sum += eq.fractions[k] * phase_value(eos, eq, k, quantity);
    return sum;
}

/// The equilibrium where the value jumps across a temperature (or pressure) interval too narrow to
/// resolve (a single component, an azeotrope, or the three-phase line of a binary at given P): the
/// phases on both sides coexist there, at the temperature and pressure of `below`, in the amounts that give the feed and the given value (least squares over the mass
/// balance and the value, which are consistent). Nothing where no such amounts are non-negative.
template <Residual R>
std::optional<Equilibrium> coexistence(const EquationOfState<R>& eos, std::span<const double> z,
                                       std::span<const bool> present, const Equilibrium& below,
                                       const Equilibrium& above, Quantity quantity, double target) {
    Equilibrium eq = below;
    for (std::size_t k = 0; k < above.count; ++k) {
        bool same = false;
        for (std::size_t l = 0; l < eq.count && !same; ++l) {
            double distance = 0.0;
            for (std::size_t i = 0; i < z.size(); ++i)
                if (present[i]) distance = std::max(distance, std::fabs(std::log(above.phases[k].x[i] / eq.phases[l].x[i])));
            same = distance < 1e-6 && std::fabs(std::log(above.phases[k].rho / eq.phases[l].rho)) < 1e-6;
        }
        if (!same && eq.count < max_phases) eq.phases[eq.count++] = above.phases[k];
    }
    const std::size_t phases = eq.count;
    if (phases < 2) return std::nullopt;
    // every phase at the one temperature, on its own root at P
    for (std::size_t k = 0; k < phases; ++k)
        if (!reevaluate(eos, eq.t, eq.p, eq.phases[k])) return std::nullopt;
    // rows: the present components' balances and the value; columns: the phase amounts
    std::vector<std::size_t> index;
    for (std::size_t i = 0; i < z.size(); ++i)
        if (present[i]) index.push_back(i);
    const std::size_t rows = index.size() + 1;
    std::vector<double> value(phases);
    for (std::size_t k = 0; k < phases; ++k) value[k] = phase_value(eos, eq, k, quantity);
    double scale = 0.0;
    for (const double v : value) scale = std::max(scale, std::fabs(v));
    if (!(scale > 0.0)) return std::nullopt;
    Matrix normal(phases, 0.0);
    DVec rhs(phases, 0.0);
    for (std::size_t r = 0; r < rows; ++r) {
        const double b = r < index.size() ? z[index[r]] : target / scale;
        for (std::size_t k = 0; k < phases; ++k) {
            const double ak = r < index.size() ? eq.phases[k].x[index[r]] : value[k] / scale;
            rhs[k] += ak * b;
            for (std::size_t l = 0; l < phases; ++l) {
                const double al = r < index.size() ? eq.phases[l].x[index[r]] : value[l] / scale;
                normal(k, l) += ak * al;
            }
        }
    }
    if (!lu_solve(std::span<double>(normal.row(0), phases * phases), phases, std::span<double>(rhs.data(), phases)))
        return std::nullopt;
    for (std::size_t k = 0; k < phases; ++k) {
        if (rhs[k] < -1e-9) return std::nullopt;
        eq.fractions[k] = std::max(rhs[k], 0.0);
    }
    return eq;
}


/// A single component's liquid and vapour at its saturation temperature at P (`t` empty) or its
/// saturation pressure at T, in the amounts that give the value `target` of `quantity`, where it lies
/// between theirs; nothing where it does not, or where there is no saturation point (above the
/// critical point). There the value jumps, which a search would only locate.
template <Residual R>
std::optional<Equilibrium> saturated(const EquationOfState<R>& eos, std::span<const double> z,
                                     std::optional<double> t, std::optional<double> p, Quantity quantity,
                                     double target) {
    auto eq = saturation_point_or_envelope(eos, SaturationKind::Bubble, z, t, p);
    if (!eq || eq->count != 2) return std::nullopt;
    const double a = phase_value(eos, *eq, 0, quantity), b = phase_value(eos, *eq, 1, quantity);
    const double share = (target - a) / (b - a);  // of phase 1
    if (!(share >= 0.0 && share <= 1.0)) return std::nullopt;
    eq->fractions = {1.0 - share, share, 0.0, 0.0};
    return std::move(*eq);
}

/// One evaluation of a search: the equilibrium, the value sought and its rate of change in the searched
/// variable (NaN where it has none).
struct SearchPoint {
    Equilibrium eq;
    double value = 0.0;
    double slope = 0.0;
};

/// What a search looks for and where.
struct Search {
    double target;
    double start;             // the searched variable's first value
    double lowest, highest;   // its bounds
    double factor;            // the largest change of it per step, as a factor
    double tolerance;         // relative Newton step at convergence
    int max_iterations;
    std::string function;     // "ph_flash", ...
    std::string variable;     // "T = ", "P = "
    std::string unit;         // " K", " Pa"
    std::string below_lowest; // the failure where the target lies below the value at the lowest bound
    std::string above_highest;
};

/// The x at which a value that rises with x reaches the target: Newton steps with the value's slope (secant
/// steps where it has none) inside the bracket found so far, bisection in ln x where a step leaves it.
/// `evaluate(x, start, full)` gives the point at x from the equilibrium of the last one; with `full` false
/// it may carry that equilibrium's phases without a stability analysis. The answer is confirmed by a full
/// evaluation at the last Newton step, and where its phases or value differ, the search goes on with full
/// evaluations only. Where the value jumps across an interval narrower than the tolerance, `coexist(below,
/// above)` gives the answer.
template <class Evaluate, class Coexist>
std::expected<Equilibrium, EosError> rising_search(const Search& search, Evaluate evaluate, Coexist coexist) {
    const auto fail = [&](const std::string& what) {
        return std::unexpected(EosError::solver_failure(search.function + ": " + what));
    };
    const auto at = [&](double x) { return search.variable + text::plain(x) + search.unit; };
    double x = std::clamp(search.start, search.lowest, search.highest);
    double lo = 0.0, hi = 0.0;  // bracket: value below the target at lo, above at hi (0: none yet)
    std::optional<SearchPoint> at_lo, at_hi;
    std::optional<Equilibrium> last;
    bool full = false;
    std::optional<SearchPoint> evaluated;  // a full evaluation at x made to confirm an answer
    for (int it = 0; it < search.max_iterations; ++it) {
        std::expected<SearchPoint, EosError> point =
            evaluated ? std::expected<SearchPoint, EosError>(std::move(*evaluated))
                      : evaluate(x, last ? &*last : nullptr, full || !last);
        evaluated.reset();
        if (!point) return std::unexpected(point.error());
        if (!std::isfinite(point->value)) return fail("no value at " + at(x));
        const double miss = point->value - search.target;
        if (miss < 0.0) {
            lo = x;
            at_lo = *point;
        } else {
            hi = x;
            at_hi = *point;
        }
        last = point->eq;
        const bool newton = point->slope > 0.0 && std::isfinite(point->slope);
        const bool secant = !newton && lo > 0.0 && hi > 0.0 && at_hi->value != at_lo->value;
        double next;
        if (newton) {
            next = x - miss / point->slope;
        } else if (secant) {
            next = lo + (search.target - at_lo->value) * (hi - lo) / (at_hi->value - at_lo->value);
        } else {
            next = miss < 0.0 ? x * search.factor : x / search.factor;
        }
        const bool converged = miss == 0.0 || ((newton || secant) && std::fabs(next - x) <= search.tolerance * x);
        next = std::clamp(next, x / search.factor, x * search.factor);
        if (!converged && lo > 0.0 && hi > 0.0) {
            // inside the bracket; a secant step also not stuck at one end of it
            const double a = std::min(lo, hi), b = std::max(lo, hi), margin = secant ? 0.01 * (b - a) : 0.0;
            if (!(next > a + margin && next < b - margin)) {
                next = std::sqrt(lo * hi);
                // a Newton step out of the bracket: the value has a kink or a jump in it, which carried
                // phase sets can fake (a metastable root or split): full evaluations from here on
                if (newton && !full) {
                    full = true;
                    lo = hi = 0.0;
                }
            }
        }
        if (converged) {
            if (miss == 0.0) next = x;
            auto confirmed = evaluate(next, &point->eq, true);
            if (!confirmed) return std::unexpected(confirmed.error());
            const double confirmed_miss = confirmed->value - search.target;
            // the answer where the full evaluation finds the same phases with the value to 1e-10 of its change
            // over x (the Newton step squared its error; the values themselves carry noise near 1e-11)
            const double rate = newton ? point->slope : (at_hi->value - at_lo->value) / (hi - lo);
            const double scale = std::fabs(rate * next);
            const bool same = confirmed->eq.count == point->eq.count;
            if (same && (miss == 0.0 || std::fabs(confirmed_miss) <= 1e-10 * scale)) return std::move(confirmed->eq);
            // else on from the confirmed point: with full evaluations where the phases differ (a set the
            // carried iterations missed), whose values alone make a bracket
            if (!same) {
                if (full) return fail("the equilibrium at " + at(next) + " has other phases than its neighbours");
                full = true;
                lo = hi = 0.0;
            }
            x = next;
            evaluated = std::move(*confirmed);
            continue;
        }
        // a bracket narrower than the rounding of x lets resolve: the value jumps inside it
        if (lo > 0.0 && hi > 0.0 && std::fabs(hi - lo) <= 1e-12 * x) {
            // a jump between carried phase sets may be one between metastable ones: full evaluations decide
            if (!full) {
                full = true;
                lo = hi = 0.0;
                continue;
            }
            const bool rising = lo < hi;
            auto both = coexist(rising ? at_lo->eq : at_hi->eq, rising ? at_hi->eq : at_lo->eq);
            if (!both) return fail("the value jumps at " + at(x) + ", and no split of the phases on both sides gives it");
            return std::move(*both);
        }
        // at a bound: with a full evaluation there (carried phases may be metastable ones), then the failure
        const bool beyond = (next < search.lowest && x <= search.lowest) || (next > search.highest && x >= search.highest);
        if (beyond && !full) {
            full = true;
            lo = hi = 0.0;
            continue;
        }
        if (next < search.lowest) {
            if (x <= search.lowest) return fail(search.below_lowest);
            next = search.lowest;
        }
        if (next > search.highest) {
            if (x >= search.highest) return fail(search.above_highest);
            next = search.highest;
        }
        x = next;
    }
    return fail("no convergence in " + std::to_string(search.max_iterations) + " iterations (" + at(x) + ")");
}

/// The equilibrium of the feed at (T, P): with `full` false and a `start`, its phases carried on (the
/// feed on its stable root, or the two-phase split converged from their K-values and densities) with no
/// stability analysis; else, or where that fails, the isothermal flash started from `start`.
template <Residual R>
std::expected<Equilibrium, EosError> equilibrium_at(const EquationOfState<R>& eos, double t, double p,
                                                    std::span<const double> z, std::span<const bool> present,
                                                    const Equilibrium* start, bool full) {
    Equilibrium eq;
    eq.t = t;
    eq.p = p;
    bool carried = false;
    if (!full && start && start->count == 1) {
        carried = flash_detail::feed_as_one_phase(eos, t, p, z, eq).has_value();
    } else if (!full && start && start->count == 2) {
        const PhaseState &light = start->phases[0], &heavy = start->phases[1];
        DVec ln_k(z.size(), 0.0);
        for (std::size_t i = 0; i < z.size(); ++i)
            if (present[i]) ln_k[i] = std::log(light.x[i] / heavy.x[i]);
        carried = converge_two_phase(eos, t, p, z, present, std::move(ln_k), InitialDensity{light.rho},
                                     InitialDensity{heavy.rho}, FlashOptions{}, eq) == SplitEnd::Converged;
        if (carried) eq.sort_by_density();
    }
    if (carried) return eq;
    return tp_flash(eos, t, p, z, FlashOptions{}, start);
}

}  // namespace caloric_flash_detail

/// The PH or PS flash of the feed z: the temperature at pressure P where the stable equilibrium has the
/// enthalpy (J/mol) or entropy (J/(mol K)) `target`. H and S rise with T at the rates Cp and Cp/T of
/// the equilibrium (`rising_search` on T).
template <Residual R>
std::expected<Equilibrium, EosError> isobaric_flash(const EquationOfState<R>& eos, Quantity quantity, double p,
                                                    double target, std::span<const double> feed,
                                                    std::optional<double> t_guess,
                                                    const CaloricFlashOptions& options = {}) {
    using namespace caloric_flash_detail;
    const DVec z = normalised_composition(feed);
    const PresentMask present = present_components(z);
    const std::string name = quantity == Quantity::Enthalpy ? "enthalpy" : "entropy";
    const Search search{target, t_guess.value_or(300.0), options.t_min, options.t_max, 1.5, options.tolerance,
                        options.max_iterations, quantity == Quantity::Enthalpy ? "ph_flash" : "ps_flash", "T = ", " K",
                        "the " + name + " lies below that of the equilibrium at the lowest temperature searched, T = " +
                            text::plain(options.t_min) + " K",
                        "the " + name + " lies above that of the equilibrium at the highest temperature searched, T = " +
                            text::plain(options.t_max) + " K"};
    const auto evaluate = [&](double t, const Equilibrium* start, bool full) -> std::expected<SearchPoint, EosError> {
        auto eq = equilibrium_at(eos, t, p, z.span(), present.span(), start, full);
        if (!eq) return std::unexpected(eq.error());
        const auto c = totals(eos, *eq, present.span());
        SearchPoint point{std::move(*eq), std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::quiet_NaN()};
        if (c) {
            point.value = value_of(quantity, *c, p);
            point.slope = quantity == Quantity::Enthalpy ? c->dh_dt : c->ds_dt(t);
        } else {
            point.value = phase_sum(eos, point.eq, quantity);
        }
        return point;
    };
    const auto coexist = [&](const Equilibrium& below, const Equilibrium& above) {
        return coexistence(eos, z.span(), present.span(), below, above, quantity, target);
    };
    if (std::ranges::count(present.span(), true) == 1)
        if (auto both = saturated(eos, z.span(), std::nullopt, p, quantity, target)) return std::move(*both);
    return rising_search(search, evaluate, coexist);
}

/// The UV flash of the feed z: the temperature and pressure where the stable equilibrium has the internal
/// energy (J/mol) and volume (m3/mol) given. At each temperature the pressure at which the equilibrium
/// has that volume (V falls as P rises, at the rate dV/dP along the equilibrium), and over the
/// temperature U at that volume, which rises at the rate (dU/dT)_V = dU/dT + dU/dP (dP/dT)_V with
/// (dP/dT)_V = -(dV/dT) / (dV/dP): two nested `rising_search`es.
template <Residual R>
std::expected<Equilibrium, EosError> energy_volume_flash(const EquationOfState<R>& eos, double u, double v,
                                                         std::span<const double> feed, std::optional<double> t_guess,
                                                         std::optional<double> p_guess,
                                                         const CaloricFlashOptions& options = {}) {
    using namespace caloric_flash_detail;
    const DVec z = normalised_composition(feed);
    const PresentMask present = present_components(z);
    const double t0 = t_guess.value_or(300.0);
    double p_start = p_guess.value_or(std::clamp(gas_constant * t0 / v, options.p_min, options.p_max));
    const bool single = std::ranges::count(present.span(), true) == 1;
    // the pressure at T where the volume is v, from the equilibrium of the last temperature
    const auto at_volume = [&](double t, const Equilibrium* outer_start) -> std::expected<Equilibrium, EosError> {
        // -ln V, nearly linear in ln P where the phases are gases
        const Search search{-std::log(v), outer_start ? outer_start->p : p_start, options.p_min, options.p_max, 10.0,
                            options.tolerance, options.max_iterations, "uv_flash", "P = ", " Pa",
                            "the volume lies above that of the equilibrium at the lowest pressure searched, P = " +
                                text::plain(options.p_min) + " Pa (T = " + text::plain(t) + " K)",
                            "the volume lies below that of the equilibrium at the highest pressure searched, P = " +
                                text::plain(options.p_max) + " Pa (T = " + text::plain(t) + " K)"};
        bool first = true;
        const auto evaluate = [&](double p, const Equilibrium* start, bool full) -> std::expected<SearchPoint, EosError> {
            // the outer iterate's phases start the first evaluation at this temperature
            const Equilibrium* from = first ? outer_start : start;
            first = false;
            auto eq = equilibrium_at(eos, t, p, z.span(), present.span(), from, full || !from);
            if (!eq) return std::unexpected(eq.error());
            const auto c = totals(eos, *eq, present.span());
            SearchPoint point{std::move(*eq), 0.0, std::numeric_limits<double>::quiet_NaN()};
            const double volume = c ? c->v : phase_sum(eos, point.eq, Quantity::Volume);
            point.value = -std::log(volume);
            if (c) point.slope = -c->dv_dp / volume;
            return point;
        };
        const auto coexist = [&](const Equilibrium& below, const Equilibrium& above) {
            return coexistence(eos, z.span(), present.span(), below, above, Quantity::Volume, v);
        };
        if (single)
            if (auto both = saturated(eos, z.span(), t, std::nullopt, Quantity::Volume, v)) return std::move(*both);
        return rising_search(search, evaluate, coexist);
    };
    const Search search{u, t0, options.t_min, options.t_max, 1.5, options.tolerance, options.max_iterations,
                        "uv_flash", "T = ", " K",
                        "the internal energy lies below that of the equilibrium at the lowest temperature searched, "
                        "T = " + text::plain(options.t_min) + " K",
                        "the internal energy lies above that of the equilibrium at the highest temperature "
                        "searched, T = " + text::plain(options.t_max) + " K"};
    const auto evaluate = [&](double t, const Equilibrium* start, bool) -> std::expected<SearchPoint, EosError> {
        auto eq = at_volume(t, start);
        if (!eq) return std::unexpected(eq.error());
        const auto c = totals(eos, *eq, present.span());
        SearchPoint point{std::move(*eq), 0.0, std::numeric_limits<double>::quiet_NaN()};
        const double p = point.eq.p;
        point.value = c ? c->u(p) : phase_sum(eos, point.eq, Quantity::InternalEnergy);
        if (c && c->dv_dp < 0.0) point.slope = c->du_dt(p) - c->du_dp(t, p) * c->dv_dt / c->dv_dp;
        return point;
    };
    const auto coexist = [](const Equilibrium&, const Equilibrium&) { return std::optional<Equilibrium>(); };
    return rising_search(search, evaluate, coexist);
}

}  // namespace ozra
