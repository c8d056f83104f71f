// Heap allocations on the hot path, counted by a replaced operator new: the residual's df_dv, a whole
// density solve, the stable density (two solves and the Gibbs comparison), ln phi, the TP entropy, a
// whole isothermal flash and the derivative engine touch no allocator for mixtures of up to 64 components (CPA: up to 16
// association sites checked); beyond that the counter must see the buffers move to the heap.
#include <doctest/doctest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "models/cpa/mod.hpp"
#include "models/cubic/mod.hpp"
#include "parameters/mod.hpp"
#include "phase_equilibrium/flash.hpp"
#include "residual/derivatives_impl.hpp"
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
    REQUIRE(parameters);
    return std::move(*parameters);
}

/// n components from methane-like to heavy (tc 190 to 620 K, pc 4.6 to 2.1 MPa), whatever n: the
/// mixtures past 16 components.
cubic::CubicParameters wide_mixture(std::size_t n) {
    std::vector<PureRecord<cubic::CubicPureRecord>> pure;
    for (std::size_t i = 0; i < n; ++i) {
        const double share = static_cast<double>(i) / static_cast<double>(n - 1);
        cubic::CubicPureRecord record;
        record.tc = 190.0 + 430.0 * share;
        record.c = 1e-6 * share;
        record.parameters = cubic::Classic{4.6e6 - 2.5e6 * share};
        record.alpha = cubic::SoaveRecord{0.01 + 0.5 * share};
        pure.push_back({"c" + std::to_string(i), 16.0, record});
    }
    std::vector<BinaryRecord<cubic::CubicBinaryRecord>> binary;
    binary.push_back({"c0", "c1", cubic::CubicBinaryRecord{cubic::Kij{0.05, 1e-4}}});
    auto parameters = new_parameters<cubic::CubicParameters>(std::move(pure), std::move(binary),
                                                            cubic::CubicOptions{cubic::CubicModelOption::Pr78});
    REQUIRE(parameters);
    return std::move(*parameters);
}

/// n components, each with one A and one B site (2B, like the alcohols): 2n sites, cross association
/// by CR-1 between all of them, so the unbonded fractions need the iteration.
cpa::CPAParameters associating_mixture(std::size_t n) {
    std::vector<PureRecord<cpa::CPAPureRecord>> pure;
    for (std::size_t i = 0; i < n; ++i) {
        cpa::CPAPureRecord record;
        record.cubic.tc = 500.0 + 5.0 * static_cast<double>(i);
        record.cubic.parameters =
            cubic::Regressed{0.4 + 0.02 * static_cast<double>(i), 3e-5 + 1e-6 * static_cast<double>(i)};
        record.cubic.alpha = cubic::SoaveRegressedRecord{0.5};
        record.assoc = {20000.0 + 100.0 * static_cast<double>(i), 0.02, 1, 1, 0};
        pure.push_back({"c" + std::to_string(i), 30.0, record});
    }
    auto parameters = new_parameters<cpa::CPAParameters>(
        std::move(pure), {}, cpa::CPAOptions{cubic::CubicOptions{cubic::CubicModelOption::Srk}, cpa::RDFmodelOption::Cs});
    REQUIRE(parameters);
    return std::move(*parameters);
}

/// Allocations of each hot operation at (T, P) for an equimolar mixture.
struct HotPathCounts {
    long df_dv = -1, density = -1, stable = -1, lnphi = -1;
};

template <class Model>
HotPathCounts count_hot_path(Model model, double t, double p, double rho_step) {
    const std::size_t n = model.components();
    const auto eos = std::make_shared<const EquationOfState<Model>>(std::move(model));
    std::vector<double> x(n, 1.0 / static_cast<double>(n));
    HotPathCounts counts;
    long before = allocations;
    double sink = 0.0;
    for (int k = 0; k < 100; ++k) sink += eos->residual().df_dv(t, 100.0 + rho_step * k, x);
    counts.df_dv = allocations - before;
    CHECK(sink != 0.0);

    const std::vector<double> y = x;
    before = allocations;
    const auto state = density<Model>(eos, std::move(x), t, p, 1e-3);
    counts.density = allocations - before;
    CHECK(state);

    before = allocations;
    const auto rho = density_at(*eos, y, Stable{}, t, p);
    counts.stable = allocations - before;
    REQUIRE(rho);
    before = allocations;
    const double value = eos->lnphi(t, *rho, y)[0] + eos->tp_entropy(t, *rho, y);
    counts.lnphi = allocations - before;
    CHECK(value == value);
    return counts;
}

/// A flash of an equimolar feed at (T, P): its allocations and its number of phases.
struct FlashCounts {
    long allocations = -1;
    std::size_t phases = 0;
};

template <class Model>
FlashCounts count_flash(const EquationOfState<Model>& eos, double t, double p) {
    const std::size_t n = eos.components();
    const std::vector<double> z(n, 1.0 / static_cast<double>(n));
    const long before = allocations;
    const auto result = tp_flash(eos, t, p, z);
    FlashCounts counts{allocations - before, 0};
    REQUIRE(result);
    counts.phases = result->count;
    return counts;
}

void check_no_allocation(const HotPathCounts& counts) {
    CHECK(counts.df_dv == 0);
    CHECK(counts.density == 0);
    CHECK(counts.stable == 0);
    CHECK(counts.lnphi == 0);
}

/// The flash of an equimolar feed at (T, P) ends in `phases` phases without allocating.
template <class Model>
void check_flash(const EquationOfState<Model>& eos, double t, double p, std::size_t phases) {
    const FlashCounts counts = count_flash(eos, t, p);
    CHECK(counts.phases == phases);
    CHECK(counts.allocations == 0);
}

}  // namespace

TEST_CASE("hot paths allocate nothing up to 16 components and 16 association sites") {
    for (const std::size_t n : {1u, 5u, 16u}) {
        CAPTURE(n);
        check_no_allocation(count_hot_path(cubic::Cubic(mixture(n)), 300.0, 1e5, 1.0));
    }
    // CPA: two sites per component, 8 components carry 16 sites, solved by the iteration
    for (const std::size_t n : {1u, 4u, 8u}) {
        CAPTURE(n);
        check_no_allocation(count_hot_path(cpa::CPA(associating_mixture(n)), 350.0, 1e5, 50.0));
    }
}

TEST_CASE("a whole flash allocates nothing up to 16 components") {
    // The whole flash: Wilson start, stability analysis, phase split and the test of the result. One
    // phase (a gas at 1 bar) and, for mixtures, two: the lighter and the heavier components split (at
    // 16 bar and 200 K for five components, at 4 bar and 250 K for sixteen).
    for (const std::size_t n : {1u, 5u, 16u}) {
        CAPTURE(n);
        const EquationOfState<cubic::Cubic> eos(cubic::Cubic(mixture(n)));
        check_flash(eos, 400.0, 1e5, 1);
        if (n > 1) check_flash(eos, n == 5 ? 200.0 : 250.0, n == 5 ? 1.6e6 : 4e5, 2);
    }
    for (const std::size_t n : {1u, 4u, 8u}) {
        CAPTURE(n);
        check_flash(EquationOfState<cpa::CPA>(cpa::CPA(associating_mixture(n))), 350.0, 1e5, 1);
    }
}

TEST_CASE("no allocation past 16 components, up to 64") {
    // No cliff where 16 inline values once ended: the hot paths and the whole flash, one phase (a gas
    // at 600 K) and two (at 300 K and 2 MPa the light and the heavy components split).
    for (const std::size_t n : {17u, 32u, 64u}) {
        CAPTURE(n);
        check_no_allocation(count_hot_path(cubic::Cubic(wide_mixture(n)), 300.0, 1e5, 1.0));
        const EquationOfState<cubic::Cubic> eos(cubic::Cubic(wide_mixture(n)));
        check_flash(eos, 600.0, 1e5, 1);
        check_flash(eos, 300.0, 2e6, 2);
        // the derivative engine, which the caloric properties and critical points of other models use
        const cubic::Cubic model(wide_mixture(n));
        const std::vector<double> amounts(n, 1.0 / static_cast<double>(n)), along(n, 0.01);
        const long before = allocations;
        const auto d = residual_derivatives(model, 300.0, 1e-3, amounts,
                                            wanted::f | wanted::f_t | wanted::f_tt | wanted::f_vv | wanted::f_n |
                                                wanted::f_tn | wanted::f_vn | wanted::f_nn);
        const auto line = directional_derivatives(model, 300.0, 1e-3, amounts, along);
        CHECK(allocations - before == 0);
        CHECK(std::isfinite(d.f_nn(0, 0) + line.f_sss));
    }
}

TEST_CASE("the counter sees allocations beyond the inline size") {
    // 65 components (CPA: 65 components and classes of sites for the pressure, whose site fractions at
    // 33 components, 66 sites, now need no per-site buffer; 33 components for the flash) no longer fit
    // the inline buffers.
    const HotPathCounts cubic_counts = count_hot_path(cubic::Cubic(wide_mixture(65)), 300.0, 1e5, 1.0);
    CHECK(cubic_counts.df_dv > 0);
    CHECK(cubic_counts.stable > 0);
    const EquationOfState<cubic::Cubic> eos(cubic::Cubic(wide_mixture(65)));
    CHECK(count_flash(eos, 300.0, 2e6).allocations > 0);
    CHECK(count_flash(eos, 600.0, 1e5).phases == 1);
    const HotPathCounts cpa_counts = count_hot_path(cpa::CPA(associating_mixture(65)), 350.0, 1e5, 50.0);
    CHECK(cpa_counts.df_dv > 0);
    const EquationOfState<cpa::CPA> cpa_eos(cpa::CPA(associating_mixture(33)));
    CHECK(count_flash(cpa_eos, 350.0, 1e5).allocations > 0);
}
