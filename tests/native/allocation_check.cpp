// Counts heap allocations on the hot path: the residual's df_dv, a whole density solve, the stable
// density (two solves and the Gibbs comparison), ln phi, the TP entropy and a whole isothermal flash
// must not touch the allocator for mixtures of up to 16 components. Prints one line per case:
//   <case> <components> <allocations>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "models/cpa/mod.hpp"
#include "models/cubic/mod.hpp"
#include "parameters/mod.hpp"
#include "phase_equilibrium/flash.hpp"
#include "state/density_solver.hpp"

static std::atomic<long> allocations{0};

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace ozra;

cubic::CubicParameters mixture(std::size_t n) {
    std::vector<PureRecord<cubic::CubicPureRecord>> pure;
    for (std::size_t i = 0; i < n; ++i) {
        cubic::CubicPureRecord record;
        record.tc = 190.0 + 20.0 * static_cast<double>(i);
        record.c = 1e-6 * static_cast<double>(i);
        record.parameters = cubic::Classic{4.6e6 - 1e5 * static_cast<double>(i)};
        record.alpha = cubic::SoaveRecord{0.01 + 0.02 * static_cast<double>(i)};
        pure.push_back({"c" + std::to_string(i), 16.0, record});
    }
    std::vector<BinaryRecord<cubic::CubicBinaryRecord>> binary;
    if (n > 1) binary.push_back({"c0", "c1", cubic::CubicBinaryRecord{cubic::Kij{0.05, 1e-4}}});
    auto parameters = new_parameters<cubic::CubicParameters>(std::move(pure), std::move(binary),
                                                            cubic::CubicOptions{cubic::CubicModelOption::Pr78});
    if (!parameters) std::abort();
    return std::move(*parameters);
}

/// n components, each with one A and one B site (2B, like the alcohols): 2n sites, cross association
/// by CR-1 between all of them, so the unbonded fractions need the iteration.
cpa::CPAParameters associating_mixture(std::size_t n) {
    std::vector<PureRecord<cpa::CPAPureRecord>> pure;
    for (std::size_t i = 0; i < n; ++i) {
        cpa::CPAPureRecord record;
        record.cubic.tc = 500.0 + 5.0 * static_cast<double>(i);
        record.cubic.parameters = cubic::Regressed{0.4 + 0.02 * static_cast<double>(i), 3e-5 + 1e-6 * static_cast<double>(i)};
        record.cubic.alpha = cubic::SoaveRegressedRecord{0.5};
        record.assoc = {20000.0 + 100.0 * static_cast<double>(i), 0.02, 1, 1, 0};
        pure.push_back({"c" + std::to_string(i), 30.0, record});
    }
    auto parameters = new_parameters<cpa::CPAParameters>(
        std::move(pure), {}, cpa::CPAOptions{cubic::CubicOptions{cubic::CubicModelOption::Srk}, cpa::RDFmodelOption::Cs});
    if (!parameters) std::abort();
    return std::move(*parameters);
}

/// The other operations on the scalar hot path: the stable density at (T, P, x) (vapour and liquid
/// solves and the Gibbs comparison), ln phi and the TP entropy at a point.
template <class Model>
bool others(const char* label, std::size_t n, const EquationOfState<Model>& eos, double t, double p) {
    const std::vector<double> x(n, 1.0 / static_cast<double>(n));
    long before = allocations;
    const auto rho = density_at(eos, x, Stable{}, t, p);
    std::printf("%s_stable %zu %ld\n", label, n, allocations - before);
    if (!rho) return false;
    before = allocations;
    double sink = eos.lnphi(t, *rho, x)[0] + eos.tp_entropy(t, *rho, x);
    std::printf("%s_lnphi %zu %ld\n", label, n, allocations - before);
    return sink == sink;
}

/// A flash of an equimolar feed at (T, P): its allocations and its number of phases, printed as
/// "<label> <n> <allocations>" and "<label>_phases <n> <phases>".
template <class Model>
bool count_flash(const char* label, const EquationOfState<Model>& eos, std::size_t n, double t, double p) {
    std::vector<double> z(n, 1.0 / static_cast<double>(n));
    const long before = allocations;
    const auto result = tp_flash(eos, t, p, z);
    const long counted = allocations - before;
    if (!result) return false;
    std::printf("%s %zu %ld\n%s_phases %zu %zu\n", label, n, counted, label, n, result->count);
    return true;
}

template <class Model>
bool count(const char* label, std::size_t n, Model model, double t, double p) {
    const auto eos = std::make_shared<const EquationOfState<Model>>(std::move(model));
    std::vector<double> x(n, 1.0 / static_cast<double>(n));
    long before = allocations;
    double sink = 0.0;
    for (int k = 0; k < 100; ++k) sink += eos->residual().df_dv(t, 100.0 + 50.0 * k, x);
    std::printf("%s_df_dv %zu %ld\n", label, n, allocations - before);
    before = allocations;
    auto state = density<Model>(eos, std::move(x), t, p, 1e-3);
    std::printf("%s_density %zu %ld\n", label, n, allocations - before);
    return state && sink != 0.0 && others(label, n, *eos, t, p);
}

}  // namespace

int main() {
    for (const std::size_t n : {1u, 5u, 16u, 17u}) {
        const auto eos = std::make_shared<const EquationOfState<cubic::Cubic>>(cubic::Cubic(mixture(n)));
        std::vector<double> x(n, 1.0 / static_cast<double>(n));

        long before = allocations;
        double sink = 0.0;
        for (int k = 0; k < 100; ++k) sink += eos->residual().df_dv(300.0, 100.0 + k, x);
        std::printf("df_dv %zu %ld\n", n, allocations - before);

        before = allocations;
        auto state = density<cubic::Cubic>(eos, std::move(x), 300.0, 1e5, 1e-3);
        std::printf("density %zu %ld\n", n, allocations - before);
        if (!state || sink == 0.0 || !others("cubic", n, *eos, 300.0, 1e5)) return 1;
        // one phase (a gas at 1 bar) and, for mixtures, two: the lighter and the heavier components
        // split (at 16 bar and 200 K for five components, at 4 bar and 250 K for more)
        if (!count_flash("flash_one", *eos, n, 400.0, 1e5)) return 1;
        if (n > 1 && !count_flash("flash_two", *eos, n, n == 5 ? 200.0 : 250.0, n == 5 ? 1.6e6 : 4e5)) return 1;
    }
    // CPA: one component per two sites, up to 16 sites (8 components) inline; 9 components (18 sites)
    // no longer fit.
    for (const std::size_t n : {1u, 4u, 8u, 9u}) {
        if (!count("cpa", n, cpa::CPA(associating_mixture(n)), 350.0, 1e5)) return 1;
        const EquationOfState<cpa::CPA> eos(cpa::CPA(associating_mixture(n)));
        if (!count_flash("cpa_flash", eos, n, 350.0, 1e5)) return 1;
    }
    return 0;
}
