// Instructions per call of the core's hot operations, counted by callgrind: each case runs its
// operation `calls` times between two toggles of the collection and dumps the counts under its own
// name. Run it as
//   valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=<dir>/cg.%p ./instruction_counts
// and read the "totals:" line of each dump (bench_scaling.py does). Outside valgrind the requests do nothing.
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "contribution/contribution.hpp"
#include "parameters/mod.hpp"
#include "phase_equilibrium/caloric_flash.hpp"
#include "phase_equilibrium/critical_point.hpp"
#include "phase_equilibrium/flash.hpp"
#include "phase_equilibrium/saturation.hpp"
#include "state/density_solver.hpp"

namespace {

using namespace ozra;
using Eos = EquationOfState<PyContribution>;

/// n synthetic components from methane-like to heavy, PR78 with Soave alpha and a few kij; the same
/// family as the scaling benchmark's Python side.
cubic::CubicParameters mixture(std::size_t n) {
    std::vector<PureRecord<cubic::CubicPureRecord>> pure;
    for (std::size_t i = 0; i < n; ++i) {
        // f spreads the components evenly over [0, 1], so each property runs linearly from the
        // first to the last component; for n = 1 it is 0, which avoids dividing by n - 1 = 0. For
        // n = 5 and i = 2, f = 0.5 gives tc = 390, a Classic value of 3.4e6, a Soave value of
        // 0.261, a molar mass of 116 and a constant cp of 110.
        const double f = n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0.0;
        cubic::CubicPureRecord record;
        record.tc = 190.0 + 400.0 * f;
        record.parameters = cubic::Classic{4.6e6 - 2.4e6 * f};
        record.alpha = cubic::SoaveRecord{0.011 + 0.5 * f};
        pure.push_back({"c" + std::to_string(i), 16.0 + 200.0 * f, record, ideal_gas::IdealGas{ideal_gas::Constant{35.0 + 150.0 * f}}});
    }
    std::vector<BinaryRecord<cubic::CubicBinaryRecord>> binary;
    // Only c0 gets a kij, and only with each odd-indexed component. For n = 5 that is the pairs
    // (c0, c1) and (c0, c3); for n = 1 there are none.
    for (std::size_t i = 1; i < n; i += 2) binary.push_back({"c0", "c" + std::to_string(i), {cubic::Kij{0.02, 0.0}}});
    auto parameters = new_parameters<cubic::CubicParameters>(std::move(pure), std::move(binary),
                                                            cubic::CubicOptions{cubic::CubicModelOption::Pr78});
    // A benchmark without its parameters has nothing to measure, so a failed build ends the
    // process instead of returning.
    if (!parameters) std::abort();
    return std::move(*parameters);
}

/// Water (4C), methanol (2B), ethanol (2B) and methane (inert), CPA with srk and the cs RDF, from the
/// bundled parameters (Kontogeorgis et al., 1999, 2008); the first n of them.
cpa::CPAParameters associating(std::size_t n) {
    struct Row {
        const char* name;
        double mw, tc, a0, b, c1, epsilon, kappa;
        unsigned na, nb;
    };
    // rows[i] is read without a bound check, so n must be at most 4. main asks for 1, 2 and 4
    // rows.
    const Row rows[] = {{"water", 18.015, 647.3, 0.12277, 1.4515e-5, 0.67359, 16655.0, 0.0692, 2, 2},
                        {"methanol", 32.042, 512.6, 0.40531, 3.0978e-5, 0.43102, 24591.0, 0.0161, 1, 1},
                        {"ethanol", 46.068, 514.71, 0.68415, 4.7508e-5, 0.93923, 21336.0, 0.019212, 1, 1},
                        {"methane", 16.043, 190.56, 0.23204, 2.9850e-5, 0.44718, 0.0, 0.0, 0, 0}};
    std::vector<PureRecord<cpa::CPAPureRecord>> pure;
    for (std::size_t i = 0; i < n; ++i) {
        const Row& r = rows[i];
        cpa::CPAPureRecord record;
        record.cubic.tc = r.tc;
        record.cubic.parameters = cubic::Regressed{r.a0, r.b};
        record.cubic.alpha = cubic::SoaveRegressedRecord{r.c1};
        // Methane's zero epsilon, kappa and site counts leave it with no association.
        record.assoc = {r.epsilon, r.kappa, r.na, r.nb, 0};
        pure.push_back({r.name, r.mw, record, ideal_gas::IdealGas{ideal_gas::Constant{40.0}}});
    }
    // No binary records are given, so every pair takes the defaults of new_parameters.
    auto parameters = new_parameters<cpa::CPAParameters>(
        std::move(pure), {}, cpa::CPAOptions{cubic::CubicOptions{cubic::CubicModelOption::Srk}, cpa::RDFmodelOption::Cs});
    if (!parameters) std::abort();
    return std::move(*parameters);
}

template <class F>
void count(const std::string& name, int calls, F call) {
    // sink sums every result, and the test on it at the end keeps those results observable, so the
    // calls cannot be dropped as dead code.
    double sink = 0.0;
    sink += call();  // warm up outside the count
    // Zeroing the stats first makes each dump hold only this loop. Collection starts off under
    // --collect-atstart=no, so the first toggle turns it on and the second turns it off again.
    CALLGRIND_ZERO_STATS;
    CALLGRIND_TOGGLE_COLLECT;
    for (int k = 0; k < calls; ++k) sink += call();
    CALLGRIND_TOGGLE_COLLECT;
    const std::string label = name + " calls=" + std::to_string(calls);
    // The dump's label carries the call count, so the totals line divided by calls gives the
    // instructions per call.
    CALLGRIND_DUMP_STATS_AT(label.c_str());
    if (sink == 0.123) std::puts("");
}

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric argument makes atoi return 0, which leaves the loop in count empty and dumps
    // only the empty loop's counts.
    const int calls = argc > 1 ? std::atoi(argv[1]) : 20;
    for (const std::size_t n : {1u, 2u, 5u, 10u, 20u, 50u, 100u}) {
        const Eos eos(PyContribution(cubic::Cubic(mixture(n))));
        std::vector<double> x(n, 1.0 / static_cast<double>(n));
        const double t = 250.0, p = 2e6;
        const std::string suffix = " n=" + std::to_string(n);
        count("pressure" + suffix, calls, [&] { return eos.pressure(t, 5000.0, x); });
        // lnphi returns a vector, and its first entry is the double that count needs.
        count("lnphi" + suffix, calls, [&] { return eos.lnphi(t, 5000.0, x)[0]; });
        // value_or(-1.0) turns a failed density solve into -1, so the lambda still returns a
        // double.
        count("stable" + suffix, calls, [&] { return density_at(eos, x, Stable{}, t, p).value_or(-1.0); });
        count("vapor" + suffix, calls, [&] { return density_at(eos, x, Vapor{}, t, p).value_or(-1.0); });
        count("liquid" + suffix, calls, [&] { return density_at(eos, x, Liquid{}, t, p).value_or(-1.0); });
    }
    // Phase equilibria: flashes, and saturation points at given T (P unknown) and at given P (T
    // unknown, which needs the temperature derivatives of ln phi).
    for (const std::size_t n : {2u, 10u}) {
        const Eos eos(PyContribution(cubic::Cubic(mixture(n))));
        std::vector<double> z(n, 1.0 / static_cast<double>(n));
        const std::string suffix = " n=" + std::to_string(n);
        count("tp_flash two-phase" + suffix, calls, [&] {
            const auto r = tp_flash(eos, 250.0, 2e6, z);
            return r ? r->fractions[0] : -1.0;
        });
        // The same mixture at 600 K is the one-phase case.
        count("tp_flash one-phase" + suffix, calls, [&] {
            const auto r = tp_flash(eos, 600.0, 2e6, z);
            return r ? r->fractions[0] : -1.0;
        });
        count("bubble_point given T" + suffix, calls, [&] {
            const auto r = saturation_point(eos, SaturationKind::Bubble, z, 250.0, std::nullopt);
            return r ? r->fractions[0] : -1.0;
        });
        count("bubble_point given P" + suffix, calls, [&] {
            const auto r = saturation_point(eos, SaturationKind::Bubble, z, std::nullopt, 2e6);
            return r ? r->fractions[0] : -1.0;
        });
        {
            // The reference flash runs outside any count. Its enthalpy h becomes the target of the
            // PH flashes, so they should come back to the 250 K state.
            const auto at = tp_flash(eos, 250.0, 2e6, z);
            if (!at) std::abort();
            const double h = caloric_flash_detail::phase_sum(eos, *at, Quantity::Enthalpy);
            count("ph_flash two-phase" + suffix, calls, [&] {
                const auto r = isobaric_flash(eos, Quantity::Enthalpy, 2e6, h, z, std::nullopt);
                return r ? r->t : -1.0;
            });
            count("ph_flash two-phase, guess" + suffix, calls, [&] {
                // The guess of 250.0 is the temperature at which h was computed.
                const auto r = isobaric_flash(eos, Quantity::Enthalpy, 2e6, h, z, 250.0);
                return r ? r->t : -1.0;
            });
        }
        count("critical_point" + suffix, calls, [&] {
            const auto r = critical_point(eos, z);
            return r ? r->t : -1.0;
        });
    }
    // associating has 4 rows, which is why n stops at 4.
    for (const std::size_t n : {1u, 2u, 4u}) {
        const Eos eos(PyContribution(cpa::CPA(associating(n))));
        std::vector<double> x(n, 1.0 / static_cast<double>(n));
        const std::string suffix = " n=" + std::to_string(n);
        count("cpa pressure" + suffix, calls, [&] { return eos.pressure(350.0, 30000.0, x); });
        count("cpa lnphi" + suffix, calls, [&] { return eos.lnphi(350.0, 30000.0, x)[0]; });
        count("cpa stable" + suffix, calls, [&] { return density_at(eos, x, Stable{}, 350.0, 1e5).value_or(-1.0); });
        count("cpa tp_flash" + suffix, calls, [&] {
            const auto r = tp_flash(eos, 360.0, 1e5, x);
            return r ? r->fractions[0] : -1.0;
        });
        // The PH flash and the bubble point are measured only for mixtures.
        if (n > 1) {
            const auto at = tp_flash(eos, 360.0, 1e5, x);
            if (!at) std::abort();
            const double h = caloric_flash_detail::phase_sum(eos, *at, Quantity::Enthalpy);
            count("cpa ph_flash" + suffix, calls, [&] {
                const auto r = isobaric_flash(eos, Quantity::Enthalpy, 1e5, h, x, std::nullopt);
                return r ? r->t : -1.0;
            });
            count("cpa bubble_point given P" + suffix, calls, [&] {
                const auto r = saturation_point(eos, SaturationKind::Bubble, x, std::nullopt, 1e5);
                return r ? r->fractions[0] : -1.0;
            });
        }
    }
    return 0;
}
