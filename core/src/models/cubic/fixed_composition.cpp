// The cubic's derivatives in temperature and volume at fixed amounts, for the caloric properties.

#include <cstddef>
#include <span>

#include "autodiff/dual.hpp"
#include "models/cubic/mod.hpp"
#include "models/cubic/residual.hpp"

namespace ozra::cubic {

void Cubic::fixed_composition_derivatives(double t, double v, std::span<const double> n,
                                          ResidualDerivatives& out) const {
    using HD = autodiff::Dual<autodiff::Dual<double>>;
    using D = autodiff::Dual<double>;
    using autodiff::part;
    using autodiff::top;
    using autodiff::variable;
    const std::size_t count = n.size();
    double total = 0.0;
    for (const double amount : n) total += amount;
    // the mixture once, with T on both levels: a, da/dT and d2a/dT2 (b and c do not depend on T)
    SmallVector<HD, inline_components> x(count, HD(0.0));
    for (std::size_t k = 0; k < count; ++k) x[k] = HD(n[k] / total);
    const PlainMixture<HD> m = plain_mixture(parameters_, variable<HD>(t, 3u), std::span<const HD>(x.data(), count));
    const double a = autodiff::value(m.a), a_t = part(m.a, 2u), a_tt = top(m.a);
    const double b = autodiff::value(m.b), c = autodiff::value(m.c);
    const Deltas deltas = deltas_of(parameters_.model);
    // N F(T, N/V) with a(T) carried to the order each pass needs
    const auto pass = [&](const HD& a_of_t, const HD& ts, const HD& vs) {
        return total * cubic_helmholtz(a_of_t, HD(b), HD(c), deltas, ts, total / vs);
    };
    const HD first = pass(HD(D(a), D(a_t)), variable<HD>(t, 2u), variable<HD>(v, 1u));  // T outer, V inner
    out.f = autodiff::value(first);
    out.f_v = part(first, 1u);
    out.f_t = part(first, 2u);
    out.f_tv = top(first);
    out.f_tt = top(pass(HD(D(a, a_t), D(a_t, a_tt)), variable<HD>(t, 3u), HD(v)));
    out.f_vv = top(pass(HD(a), HD(t), variable<HD>(v, 3u)));
}

}  // namespace ozra::cubic
