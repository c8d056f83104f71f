// Counts heap allocations on the hot path: the residual's df_dv and a whole density solve must not
// touch the allocator for mixtures of up to 16 components. Prints one line per case:
//   <case> <components> <allocations>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "models/cubic/mod.hpp"
#include "parameters/mod.hpp"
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
        if (!state || sink == 0.0) return 1;
    }
    return 0;
}
