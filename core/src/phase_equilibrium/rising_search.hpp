#pragma once

#include <algorithm>
#include <cmath>
#include <expected>
#include <optional>
#include <string>

#include "phase_equilibrium/equilibrium.hpp"
#include "phase_equilibrium/equilibrium_totals.hpp"
#include "state/eos_error.hpp"
#include "util/text.hpp"

namespace ozra::caloric_flash_detail {

/// One evaluation of a search: the equilibrium, the value sought and its rate of change in the searched
/// variable (NaN where it has none or it was not asked for), and how a two-phase split moves (a start for
/// the next evaluation).
struct SearchPoint {
    Equilibrium eq;
    double value = 0.0;
    double slope = 0.0;
    SplitSlopes slopes;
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
/// `evaluate(x, start, full, slope)` gives the point at x from the last one (none at the first); with
/// `full` false it may carry that point's phases, or guess the first, without a stability analysis; with
/// `slope` false it may leave the slope out (`complete(point)` adds it). The answer is confirmed by a full
/// evaluation at the last Newton step, and where its phases or value differ, the search goes on with full
/// evaluations only. Where the value jumps across an interval narrower than 1e-12 of x, `coexist(below,
/// above)` gives the answer. Where a point, or a confirmation, has other phases than the point before,
/// `jump(found)` may go from there to a confirmed answer directly (nothing where it does not). A `first`
/// point (at `search.start`, its slope not needed) saves the first evaluation.
template <class Evaluate, class Complete, class Coexist, class Jump>
std::expected<Equilibrium, EosError> rising_search(const Search& search, Evaluate evaluate, Complete complete,
                                                   Coexist coexist, Jump jump, std::optional<SearchPoint> first = {}) {
    const auto fail = [&](const std::string& what) {
        return std::unexpected(EosError::solver_failure(search.function + ": " + what));
    };
    const auto at = [&](double x) { return search.variable + text::plain(x) + search.unit; };
    double x = std::clamp(search.start, search.lowest, search.highest);
    double lo = 0.0, hi = 0.0;  // bracket: value below the target at lo, above at hi (0: none yet)
    double last_step = 0.0;  // x - the x before (0: none)
    std::optional<SearchPoint> at_lo, at_hi;
    std::optional<SearchPoint> last;
    bool full = false;
    bool recarried = false;  // whether a confirmation found other phases than the carried ones once already
    std::optional<SearchPoint> evaluated;  // a full evaluation at x made to confirm an answer, or the first
    if (first) {
        complete(*first);
        evaluated = std::move(first);
    }
    for (int it = 0; it < search.max_iterations; ++it) {
        const bool fresh = !evaluated;  // a point a confirmation made was offered to `jump` already
        std::expected<SearchPoint, EosError> point =
            evaluated ? std::expected<SearchPoint, EosError>(std::move(*evaluated))
                      : evaluate(x, last ? &*last : nullptr, full, true);
        evaluated.reset();
        if (!point) return std::unexpected(point.error());
        if (!std::isfinite(point->value)) return fail("no value at " + at(x));
        // phases the last point did not have: perhaps a direct way to the answer from here
        if (fresh && last && point->eq.count != last->eq.count)
            if (auto answer = jump(point->eq)) return std::move(*answer);
        const double miss = point->value - search.target;
        if (miss < 0.0) {
            lo = x;
            at_lo = *point;
        } else {
            hi = x;
            at_hi = *point;
        }
        last = *point;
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
        const double proposed = next;
        next = std::clamp(next, x / search.factor, x * search.factor);
        // a step cut to the largest factor says nothing of the value's curvature: no measure for the next
        const bool cut = next != proposed;
        // Newton steps that turn back without halving go round a kink or a jump: bisection instead (steps
        // on in the same direction approach the target from one side, as on a value whose slope grows
        // steeply towards a dew point)
        const bool stalling =
            newton && (next - x) * last_step < 0.0 && std::fabs(next - x) > 0.5 * std::fabs(last_step);
        if (!converged && lo > 0.0 && hi > 0.0) {
            // inside the bracket; a secant step also not stuck at one end of it
            const double a = std::min(lo, hi), b = std::max(lo, hi), margin = secant ? 0.01 * (b - a) : 0.0;
            if (stalling || !(next > a + margin && next < b - margin)) {
                next = std::sqrt(lo * hi);
                // a Newton step out of the bracket, or steps that stall: the value has a kink or a jump in
                // it, which carried phase sets can fake (a metastable root or split): full evaluations
                // from here on
                if (newton && !full) {
                    full = true;
                    lo = hi = 0.0;
                }
            }
        }
        if (converged) {
            if (miss == 0.0) next = x;
            // the value suffices where the answer stands
            auto confirmed = evaluate(next, &*point, true, false);
            if (!confirmed) return std::unexpected(confirmed.error());
            const double confirmed_miss = confirmed->value - search.target;
            // the answer where the full evaluation finds the same phases with the value to 1e-9 of its change
            // over x (the Newton step squared its error; the values themselves carry noise of 1e-11 to
            // 1e-10, the latter in three CPA phases)
            const double rate = newton ? point->slope : (at_hi->value - at_lo->value) / (hi - lo);
            const double scale = std::fabs(rate * next);
            const bool same = confirmed->eq.count == point->eq.count;
            if (same && (miss == 0.0 || std::fabs(confirmed_miss) <= 1e-9 * scale)) return std::move(confirmed->eq);
            // else on from the confirmed point: where the phases differ (a set the carried iterations missed),
            // with a new bracket, carrying the confirmed phases once more, then with full evaluations only
            if (!same) {
                if (full) return fail("the equilibrium at " + at(next) + " has other phases than its neighbours");
                if (auto answer = jump(confirmed->eq)) return std::move(*answer);
                full = recarried;
                recarried = true;
                lo = hi = 0.0;
                at_lo.reset();
                at_hi.reset();
                last_step = 0.0;
            }
            x = next;
            complete(*confirmed);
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
            if (!both)
                return fail("the value jumps at " + at(x) + ", and no split of the phases on both sides gives it");
            return std::move(*both);
        }
        // at a bound: with a full evaluation there (carried phases may be metastable ones), then the failure
        const bool beyond =
            (next < search.lowest && x <= search.lowest) || (next > search.highest && x >= search.highest);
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
        last_step = cut ? 0.0 : next - x;
        x = next;
    }
    return fail("no convergence in " + std::to_string(search.max_iterations) + " iterations (" + at(x) + ")");
}

}  // namespace ozra::caloric_flash_detail
