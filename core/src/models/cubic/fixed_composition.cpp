// The cubic's derivatives in temperature and volume at fixed amounts, for the caloric properties.

#include <cmath>
#include <cstddef>
#include <span>

#include "autodiff/dual.hpp"
#include "models/cubic/mod.hpp"
#include "models/cubic/residual.hpp"

namespace ozra::cubic {

void Cubic::fixed_composition_derivatives(double t, double v, std::span<const double> n,
                                          ResidualDerivatives& out) const {
    using HD = autodiff::Dual<autodiff::Dual<double>>;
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
    // N F(T, N/V) = -N ln(1 + q0 rho) - N A(T) L(rho) / (b (delta2 - delta1)), A = a/(RT), with
    // L = ln(1 + q2 rho) - ln(1 + q1 rho), q0 = c - b, q_k = c + delta_k b, differentiated by hand: rho = N/V
    // moves with V as -rho/V (second derivative 2 rho/V^2)
    const double rho = total / v;
    const double q0 = c - b, q1 = c + deltas.delta1 * b, q2 = c + deltas.delta2 * b;
    const double u0 = 1.0 + q0 * rho, u1 = 1.0 + q1 * rho, u2 = 1.0 + q2 * rho;
    const double psi = std::log1p(q0 * rho), psi_1 = q0 / u0, psi_2 = -psi_1 * psi_1;
    const double l = std::log1p(q2 * rho) - std::log1p(q1 * rho);
    const double l_1 = q2 / u2 - q1 / u1, l_2 = q1 * q1 / (u1 * u1) - q2 * q2 / (u2 * u2);
    const double big_a = a / (gas_constant * t);
    const double a_1 = (a_t / t - a / (t * t)) / gas_constant;
    const double a_2 = (a_tt / t - 2.0 * a_t / (t * t) + 2.0 * a / (t * t * t)) / gas_constant;
    const double scale = total / (b * (deltas.delta2 - deltas.delta1));
    const double rv = rho / v, rv2 = rho * rho / (v * v), two_rv = 2.0 * rho / (v * v);
    out.f = -total * psi - scale * big_a * l;
    out.f_t = -scale * a_1 * l;
    out.f_tt = -scale * a_2 * l;
    out.f_v = total * rv * psi_1 + scale * big_a * rv * l_1;
    out.f_tv = scale * a_1 * rv * l_1;
    out.f_vv = -total * (psi_2 * rv2 + psi_1 * two_rv) - scale * big_a * (l_2 * rv2 + l_1 * two_rv);
}

}  // namespace ozra::cubic
