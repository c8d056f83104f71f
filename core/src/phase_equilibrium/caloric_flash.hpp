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
    // relative Newton step of T (and P) that ends the search: the steps converge quadratically, so the
    // temperature returned is closer than that; the values of a flash converged to equal fugacities
    // carry noise near 1e-11 relative, below which no step is meaningful
    double tolerance = 1e-10;
    int max_iterations = 100;
};

/// What a caloric flash is given besides the feed.
enum class CaloricSpec { PressureEnthalpy, PressureEntropy, EnergyVolume };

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

/// The given value of the specification in `spec` (H, S or U), from the totals at P.
inline double value_of(CaloricSpec spec, const Totals& c, double p) {
    switch (spec) {
        case CaloricSpec::PressureEnthalpy: return c.h;
        case CaloricSpec::PressureEntropy: return c.s;
        case CaloricSpec::EnergyVolume: return c.u(p);
    }
    return c.h;
}

inline const char* function_name(CaloricSpec spec) {
    switch (spec) {
        case CaloricSpec::PressureEnthalpy: return "ph_flash";
        case CaloricSpec::PressureEntropy: return "ps_flash";
        case CaloricSpec::EnergyVolume: return "uv_flash";
    }
    return "";
}

inline const char* quantity_name(CaloricSpec spec) {
    switch (spec) {
        case CaloricSpec::PressureEnthalpy: return "enthalpy";
        case CaloricSpec::PressureEntropy: return "entropy";
        case CaloricSpec::EnergyVolume: return "internal energy";
    }
    return "";
}

/// The equilibrium at T* where the value jumps across a temperature too narrow to resolve (a single
/// component, an azeotrope, or the three-phase line of a binary at given P): the phases on both sides
/// coexist there, in the amounts that give the feed and the given value (least squares over the mass
/// balance and the value, which are consistent). Nothing where no such amounts are non-negative.
template <Residual R>
std::optional<Equilibrium> coexistence(const EquationOfState<R>& eos, std::span<const double> z,
                                       std::span<const bool> present, const Equilibrium& below,
                                       const Equilibrium& above, CaloricSpec spec, double target) {
    const auto& model = eos.residual();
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
    for (std::size_t k = 0; k < phases; ++k) {
        std::vector<std::string> outside;
        const PhaseState& phase = eq.phases[k];
        const Caloric c(residual_caloric(model, eq.t, phase.rho, phase.x.span()),
                        ideal_gas_mixture(model.properties(), eq.t, phase.rho, phase.x.span(), outside));
        Totals one;
        one.h = c.enthalpy(false);
        one.s = c.entropy(false);
        one.v = 1.0 / phase.rho;
        value[k] = value_of(spec, one, eq.p);
    }
    const double scale = std::max(std::fabs(target), 1.0);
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

}  // namespace caloric_flash_detail

/// The PH or PS flash of the feed z: the temperature at pressure P where the stable equilibrium has the
/// enthalpy (J/mol) or entropy (J/(mol K)) `target`, by Newton steps on T with Cp of the equilibrium,
/// kept inside the bracket found so far (bisection in ln T where a step leaves it), each isothermal
/// flash started from the last one's phases. Where the value jumps across a temperature interval
/// narrower than the tolerance, the phases on both sides coexist there (`coexistence`). A target
/// beyond the values at the bounds of the search fails, naming the bound.
template <Residual R>
std::expected<Equilibrium, EosError> isobaric_flash(const EquationOfState<R>& eos, CaloricSpec spec, double p,
                                                    double target, std::span<const double> feed,
                                                    std::optional<double> t_guess,
                                                    const CaloricFlashOptions& options = {}) {
    using namespace caloric_flash_detail;
    const DVec z = normalised_composition(feed);
    const PresentMask present = present_components(z);
    const std::string name = function_name(spec);
    const auto fail = [&](const std::string& what) {
        return std::unexpected(EosError::solver_failure(name + ": " + what));
    };
    // The equilibrium at T: while iterating, the phases of the last temperature carried on (the feed
    // on its stable root, or the split converged from their K-values and densities) with no stability
    // analysis; the full isothermal flash, warm-started, where that fails and to confirm the answer.
    const auto evaluate_at = [&](double t, const Equilibrium* start, bool full)
        -> std::expected<std::pair<Equilibrium, std::optional<Totals>>, EosError> {
        Equilibrium eq;
        eq.t = t;
        eq.p = p;
        bool carried = false;
        if (!full && start && start->count == 1) {
            carried = flash_detail::feed_as_one_phase(eos, t, p, z.span(), eq).has_value();
        } else if (!full && start && start->count == 2) {
            const PhaseState &light = start->phases[0], &heavy = start->phases[1];
            DVec ln_k(z.size(), 0.0);
            for (std::size_t i = 0; i < z.size(); ++i)
                if (present[i]) ln_k[i] = std::log(light.x[i] / heavy.x[i]);
            carried = converge_two_phase(eos, t, p, z.span(), present.span(), std::move(ln_k),
                                         InitialDensity{light.rho}, InitialDensity{heavy.rho}, FlashOptions{},
                                         eq) == SplitEnd::Converged;
            if (carried) eq.sort_by_density();
        }
        if (!carried) {
            auto flashed = tp_flash(eos, t, p, z.span(), FlashOptions{}, start);
            if (!flashed) return std::unexpected(flashed.error());
            eq = std::move(*flashed);
        }
        auto c = totals(eos, eq, present.span());
        return std::pair{std::move(eq), c};
    };
    double t = std::clamp(t_guess.value_or(300.0), options.t_min, options.t_max);
    double lo = 0.0, hi = 0.0;  // bracket: value below the target at lo, above at hi (0: none yet)
    std::optional<Equilibrium> at_lo, at_hi, last;
    bool full = false;  // every flash with its stability analysis, once a carried phase set proved wrong
    for (int it = 0; it < options.max_iterations; ++it) {
        auto point = evaluate_at(t, last ? &*last : nullptr, full || !last);
        if (!point) return std::unexpected(point.error());
        auto& [eq, c] = *point;
        const double value = c ? value_of(spec, *c, p) : std::numeric_limits<double>::quiet_NaN();
        if (!std::isfinite(value)) return fail("no " + std::string(quantity_name(spec)) + " at T = " + text::plain(t) + " K");
        const double miss = value - target;
        if (miss < 0.0) {
            lo = t;
            at_lo = eq;
        } else {
            hi = t;
            at_hi = eq;
        }
        last = eq;
        // Newton in T: the value rises with T at the rate Cp (PH) or Cp / T (PS)
        const double slope = spec == CaloricSpec::PressureEntropy ? c->ds_dt(t) : c->dh_dt;
        double next = slope > 0.0 ? t - miss / slope : (miss < 0.0 ? 1.5 * t : t / 1.5);
        const bool converged = miss == 0.0 || std::fabs(next - t) <= options.tolerance * t;
        next = std::clamp(next, t / 1.5, 1.5 * t);
        if (!converged && lo > 0.0 && hi > 0.0 && !(next > std::min(lo, hi) && next < std::max(lo, hi)))
            next = std::sqrt(lo * hi);
        if (converged) {
            // the answer: the full flash at the last Newton step's temperature (whose error is the square
            // of that step's), where it finds the phases carried here with the value asked
            if (miss == 0.0) next = t;
            auto confirmed = evaluate_at(next, &eq, true);
            if (!confirmed) return std::unexpected(confirmed.error());
            const auto& [stable, stable_totals] = *confirmed;
            const double stable_miss =
                stable_totals ? value_of(spec, *stable_totals, p) - target : std::numeric_limits<double>::infinity();
            if (stable.count == eq.count && std::fabs(stable_miss) <= std::fabs(miss) + 1e-9 * std::fabs(target))
                return stable;
            if (full) return fail("the equilibrium at T = " + text::plain(next) + " K does not have the " +
                                  quantity_name(spec) + " its neighbours promise");
            // a phase set the carried iteration missed: start again from here with full flashes, whose
            // values alone make a bracket
            full = true;
            lo = hi = 0.0;
            last = stable;
            continue;
        }
        // a jump narrower than the tolerance: the phases on both sides coexist at that temperature; a
        // jump between carried phase sets may be one between metastable ones: full flashes decide
        if (lo > 0.0 && hi > 0.0 && std::fabs(hi - lo) <= 4.0 * options.tolerance * t && !full) {
            full = true;
            lo = hi = 0.0;
            continue;
        }
        if (lo > 0.0 && hi > 0.0 && std::fabs(hi - lo) <= 4.0 * options.tolerance * t) {
            auto both = coexistence(eos, z.span(), present.span(), *at_lo, *at_hi, spec, target);
            if (!both) return fail("the " + std::string(quantity_name(spec)) + " jumps at T = " + text::plain(t) +
                                   " K, and no split of the phases on both sides gives it");
            return *both;
        }
        if (next < options.t_min) {
            if (t <= options.t_min)
                return fail("the " + std::string(quantity_name(spec)) + " lies below that of the equilibrium at the "
                            "lowest temperature searched, T = " + text::plain(options.t_min) + " K");
            next = options.t_min;
        }
        if (next > options.t_max) {
            if (t >= options.t_max)
                return fail("the " + std::string(quantity_name(spec)) + " lies above that of the equilibrium at the "
                            "highest temperature searched, T = " + text::plain(options.t_max) + " K");
            next = options.t_max;
        }
        t = next;
    }
    return fail("no convergence in " + std::to_string(options.max_iterations) + " iterations (T = " + text::plain(t) +
                " K)");
}

}  // namespace ozra
