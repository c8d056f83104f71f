// Two shortcuts of the cubic residual on PR78 and SRK mixtures with volume shifts and
// temperature-dependent kij:
// - the closed-form second composition derivatives (used by the Newton steps of the flash and the
//   saturation points) against central differences of df_dn and the pressure, gas to liquid densities;
// - the residual of a pure component made in O(n) (used to screen the nearly pure trial phases of the
//   stability analysis) against the general one at that unit composition, bit for bit;
// - the pressure roots in closed form (the same screening) against the pressure and the density searches,
//   and the stable root chosen among them (the iterates of the caloric flashes) against the searches'.
#include <doctest/doctest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "models/cubic/mod.hpp"
#include "phase_equilibrium/caloric_flash.hpp"
#include "parameters/mod.hpp"
#include "state/density_solver.hpp"

namespace {

using namespace ozra;

cubic::CubicParameters shifted_mixture(std::size_t n, cubic::CubicModelOption model) {
    std::vector<PureRecord<cubic::CubicPureRecord>> pure;
    for (std::size_t i = 0; i < n; ++i) {
        const double k = static_cast<double>(i);
        cubic::CubicPureRecord record;
        record.tc = 150.0 + 60.0 * k;
        record.c = 2e-6 * (k - 1.0);
        record.parameters = cubic::Classic{5e6 - 4e5 * k};
        record.alpha = cubic::SoaveRecord{0.02 + 0.08 * k};
        pure.push_back({"c" + std::to_string(i), 20.0 + 14.0 * k, record});
    }
    std::vector<BinaryRecord<cubic::CubicBinaryRecord>> binary;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j)
            binary.push_back({"c" + std::to_string(i), "c" + std::to_string(j),
                              cubic::CubicBinaryRecord{cubic::Kij{0.01 * static_cast<double>(i + j), 2e-5}}});
    auto parameters =
        new_parameters<cubic::CubicParameters>(std::move(pure), std::move(binary), cubic::CubicOptions{model});
    REQUIRE(parameters);
    return std::move(*parameters);
}

/// Largest deviation of the closed form from central differences, relative to each quantity's scale.
double deviation(const cubic::Cubic& model, double t, double rho, const std::vector<double>& x) {
    const std::size_t n = x.size();
    const auto tx = model.at(t, x);
    CompositionHessian exact;
    tx.composition_hessian(rho, exact);
    constexpr double h = 1e-5;
    double worst = 0.0;
    const auto compare = [&](double value, double estimate, double scale) {
        worst = std::max(worst, std::fabs(value - estimate) / scale);
    };
    const double dp_drho = (pressure_at(tx, t, rho * (1.0 + h)) - pressure_at(tx, t, rho * (1.0 - h))) / (2.0 * h * rho);
    compare(exact.dp_dv, -rho * rho * dp_drho, std::fabs(rho * rho * dp_drho));
    std::vector<double> moved(n);
    double f_scale = 1.0, p_scale = 0.0;
    for (std::size_t i = 0; i < n; ++i) p_scale = std::max(p_scale, std::fabs(exact.dp_dn[i]));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) f_scale = std::max(f_scale, std::fabs(exact.f_nn(i, j)));
    for (std::size_t j = 0; j < n; ++j) {
        const auto at = [&](double step, double& pressure) {
            for (std::size_t i = 0; i < n; ++i) moved[i] = x[i] / (1.0 + step);
            moved[j] = (x[j] + step) / (1.0 + step);
            const auto moved_tx = model.at(t, moved);
            pressure = pressure_at(moved_tx, t, rho * (1.0 + step));
            return moved_tx.df_dn(rho * (1.0 + step));
        };
        double p_plus = 0.0, p_minus = 0.0;
        const DVec plus = at(h, p_plus), minus = at(-h, p_minus);
        compare(exact.dp_dn[j], (p_plus - p_minus) / (2.0 * h), p_scale);
        for (std::size_t i = 0; i < n; ++i) compare(exact.f_nn(i, j), (plus[i] - minus[i]) / (2.0 * h), f_scale);
    }
    return worst;
}

/// Values of the O(n) pure-component residual that differ from the general one at x = e_i.
int unit_differences(const cubic::Cubic& model, double t, std::size_t i) {
    std::vector<double> x(model.components(), 0.0);
    x[i] = 1.0;
    const auto general = model.at(t, x), unit = model.at_unit(t, x, i);
    int count = 0;
    for (const double share : {0.001, 0.1, 0.7}) {
        const double rho = share * model.max_density(x);
        count += general.helmholtz(rho) != unit.helmholtz(rho);
        count += general.df_dv(rho) != unit.df_dv(rho);
        count += general.df_dt(rho) != unit.df_dt(rho);
        const DVec a = general.df_dn(rho), b = unit.df_dn(rho);
        for (std::size_t j = 0; j < a.size(); ++j) count += a[j] != b[j];
    }
    return count;
}

/// The closed-form pressure roots at (T, P): how many there are, the largest relative density error
/// |p(rho) - P| / (rho dp/drho) at them (a stiff liquid at low P shows its pressure's rounding
/// magnified by its bulk modulus over P, its density does not), and how many roots of the vapour and
/// liquid searches none of them matches to 1e-9 (relative).
struct RootsCheck {
    std::size_t count = 0;
    double worst = 0.0;
    int unmatched = 0;
};

RootsCheck check_roots(const cubic::Cubic& model, const std::vector<double>& x, double t, double p) {
    const auto tx = model.at(t, x);
    const DensityRoots roots = tx.density_roots(p);
    double worst = 0.0;
    for (std::size_t k = 0; k < roots.count; ++k) {
        const double rho = roots.rho[k], h = 1e-6 * rho;
        const double slope = (pressure_at(tx, t, rho + h) - pressure_at(tx, t, rho - h)) / (2.0 * h);
        worst = std::max(worst, std::fabs(pressure_at(tx, t, rho) - p) / std::fabs(rho * slope));
    }
    int unmatched = 0;
    for (const DensityInitialization init : {DensityInitialization{Vapor{}}, DensityInitialization{Liquid{}}}) {
        const auto searched = density_at(tx, init, t, p);
        if (!searched) continue;
        bool found = false;
        for (std::size_t k = 0; k < roots.count; ++k)
            found = found || std::fabs(roots.rho[k] - *searched) <= 1e-9 * *searched;
        unmatched += !found;
    }
    return {roots.count, worst, unmatched};
}

const char* label(cubic::CubicModelOption model) { return model == cubic::CubicModelOption::Srk ? "srk" : "pr78"; }

constexpr std::array models{cubic::CubicModelOption::Pr78, cubic::CubicModelOption::Srk};

}  // namespace

TEST_CASE("closed-form composition Hessian agrees with differences") {
    for (const auto model : models) {
        for (const std::size_t n : {1u, 2u, 5u}) {
            const cubic::Cubic cubic(shifted_mixture(n, model));
            std::vector<double> x(n);
            double sum = 0.0;
            for (std::size_t i = 0; i < n; ++i) sum += (x[i] = 1.0 + static_cast<double>(i));
            for (double& v : x) v /= sum;
            // a gas, a dense gas and a liquid
            for (const double share : {0.001, 0.1, 0.7}) {
                const double rho = share * cubic.max_density(x);
                CAPTURE(label(model));
                CAPTURE(n);
                CAPTURE(rho);
                // central differences with a step of 1e-5 carry about 1e-9 of truncation and rounding
                CHECK(deviation(cubic, 300.0, rho, x) < 1e-7);
            }
        }
    }
}

TEST_CASE("pure-component residual equals the general one at the unit composition") {
    for (const auto model : models) {
        for (const std::size_t n : {1u, 5u, 9u}) {
            const cubic::Cubic cubic(shifted_mixture(n, model));
            for (std::size_t i = 0; i < n; ++i) {
                CAPTURE(label(model));
                CAPTURE(n);
                CAPTURE(i);
                CHECK(unit_differences(cubic, 280.0, i) == 0);
            }
        }
    }
}

TEST_CASE("closed-form roots are the pressure roots") {
    std::set<std::size_t> counts;
    for (const auto model : models) {
        for (const std::size_t n : {1u, 3u}) {
            const cubic::Cubic cubic(shifted_mixture(n, model));
            std::vector<double> x(n, 1.0 / static_cast<double>(n));
            // gas, liquid and both roots (the pure component's vapour pressure at 120 K is near 2e4 Pa)
            for (const double t : {120.0, 140.0, 400.0}) {
                for (const double p : {1e3, 2e4, 1e6, 3e7}) {
                    CAPTURE(label(model));
                    CAPTURE(n);
                    CAPTURE(t);
                    CAPTURE(p);
                    const RootsCheck check = check_roots(cubic, x, t, p);
                    CHECK(check.count >= 1);
                    CHECK(check.worst < 1e-13);
                    CHECK(check.unmatched == 0);
                    counts.insert(check.count);
                }
            }
        }
    }
    // both forms of the solution were exercised
    CHECK(counts.count(1) == 1);
    CHECK(counts.count(3) == 1);
}

TEST_CASE("the stable root among the closed-form roots is the density searches' stable root") {
    int both = 0;
    for (const auto model : models) {
        for (const std::size_t n : {1u, 3u}) {
            const EquationOfState<cubic::Cubic> eos(cubic::Cubic(shifted_mixture(n, model)));
            std::vector<double> x(n, 1.0 / static_cast<double>(n));
            for (const double t : {100.0, 120.0, 140.0, 400.0}) {
                for (const double p : {1e3, 2e4, 1e5, 1e6, 3e7}) {
                    CAPTURE(label(model));
                    CAPTURE(n);
                    CAPTURE(t);
                    CAPTURE(p);
                    const auto tx = eos.at(t, x);
                    const auto searched = density_at(tx, Stable{}, t, p);
                    REQUIRE(searched);
                    Equilibrium eq;
                    REQUIRE(caloric_flash_detail::feed_on_stable_root(eos, t, p, x, eq));
                    CHECK(eq.count == 1);
                    CHECK(std::fabs(eq.phases[0].rho - *searched) <= 1e-12 * *searched);
                    const auto roots = tx.density_roots(p);
                    both += roots.count == 3 && std::fabs(roots.rho[0] - *searched) > 1e-6 * *searched;
                }
            }
        }
    }
    // some states chose the liquid where the vapour root exists too
    CHECK(both > 0);
}
