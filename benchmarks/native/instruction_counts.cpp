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
#include "state/density_solver.hpp"

namespace {

using namespace ozra;
using Eos = EquationOfState<PyContribution>;

/// n synthetic components from methane-like to heavy, PR78 with Soave alpha and a few kij; the same
/// family as the scaling benchmark's Python side.
cubic::CubicParameters mixture(std::size_t n) {
    std::vector<PureRecord<cubic::CubicPureRecord>> pure;
    for (std::size_t i = 0; i < n; ++i) {
        const double f = n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0.0;
        cubic::CubicPureRecord record;
        record.tc = 190.0 + 400.0 * f;
        record.parameters = cubic::Classic{4.6e6 - 2.4e6 * f};
        record.alpha = cubic::SoaveRecord{0.011 + 0.5 * f};
        pure.push_back({"c" + std::to_string(i), 16.0 + 200.0 * f, record});
    }
    std::vector<BinaryRecord<cubic::CubicBinaryRecord>> binary;
    for (std::size_t i = 1; i < n; i += 2) binary.push_back({"c0", "c" + std::to_string(i), {cubic::Kij{0.02, 0.0}}});
    auto parameters = new_parameters<cubic::CubicParameters>(std::move(pure), std::move(binary),
                                                            cubic::CubicOptions{cubic::CubicModelOption::Pr78});
    if (!parameters) std::abort();
    return std::move(*parameters);
}

template <class F>
void count(const std::string& name, int calls, F call) {
    double sink = 0.0;
    sink += call();  // warm up outside the count
    CALLGRIND_ZERO_STATS;
    CALLGRIND_TOGGLE_COLLECT;
    for (int k = 0; k < calls; ++k) sink += call();
    CALLGRIND_TOGGLE_COLLECT;
    const std::string label = name + " calls=" + std::to_string(calls);
    CALLGRIND_DUMP_STATS_AT(label.c_str());
    if (sink == 0.123) std::puts("");
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::atoi(argv[1]) : 20;
    for (const std::size_t n : {1u, 2u, 5u, 10u, 20u, 50u, 100u}) {
        const Eos eos(PyContribution(cubic::Cubic(mixture(n))));
        std::vector<double> x(n, 1.0 / static_cast<double>(n));
        const double t = 250.0, p = 2e6;
        const std::string suffix = " n=" + std::to_string(n);
        count("pressure" + suffix, calls, [&] { return eos.pressure(t, 5000.0, x); });
        count("lnphi" + suffix, calls, [&] { return eos.lnphi(t, 5000.0, x)[0]; });
        count("stable" + suffix, calls, [&] { return density_at(eos, x, Stable{}, t, p).value_or(-1.0); });
        count("vapor" + suffix, calls, [&] { return density_at(eos, x, Vapor{}, t, p).value_or(-1.0); });
        count("liquid" + suffix, calls, [&] { return density_at(eos, x, Liquid{}, t, p).value_or(-1.0); });
    }
    return 0;
}
