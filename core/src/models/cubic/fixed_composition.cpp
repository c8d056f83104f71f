// The cubic's derivatives in temperature and volume at fixed amounts, for the caloric properties.

#include <cmath>
#include <cstddef>
#include <span>

#include "autodiff/dual.hpp"
#include "models/cubic/mod.hpp"
#include "models/cubic/residual.hpp"

namespace ozra::cubic {

namespace {

/// F, F_T, F_V, F_TT, F_TV and F_VV of the amounts (total N) in V from the mixture's a with its first
/// and second T derivatives, b, c and the deltas of the model.
void derivatives_from_mixture(double a, double a_t, double a_tt, double b, double c, Deltas deltas, double t,
                              double v, double total, ResidualDerivatives& out) {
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

}  // namespace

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
    derivatives_from_mixture(a, a_t, a_tt, b, c, deltas_of(parameters_.model), t, v, total, out);
}

void Cubic::Tx::fixed_composition_derivatives(double rho, ResidualDerivatives& out) const {
    double total = 0.0;
    for (const double amount : x_) total += amount;
    const CubicParameters& p = model_->parameters_;
    if (p.kij.depends_on_t()) {
        model_->fixed_composition_derivatives(t_, total / rho, x_, out);
        return;
    }
    // From the mixture at (T, x): with s_i = sqrt(a_i alpha_i), y_i = x_i s_i and the rows w_i = sum_j
    // y_j (1 - k_ij) it holds, a = sum_i y_i w_i, a_T = 2 sum_i x_i s'_i w_i and a_TT = 2 sum_i x_i s''_i w_i
    // + 2 sum_ij x_i s'_i (1 - k_ij) x_j s'_j: alpha to second order per component and one pass over the
    // pairs. The model's own derivatives take the mole fractions x / sum x: a, b and c of the mixture at x
    // are quadratic in x, its rows linear.
    using HD = autodiff::Dual<autodiff::Dual<double>>;
    const std::size_t count = x_.size();
    const double inv = 1.0 / total;
    const HD t_hd = autodiff::variable<HD>(t_, 3u);
    SmallVector<double, inline_components> ys(count, for_overwrite);
    double a_t = 0.0, a_tt = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const HD sqrt_alpha = sqrt_alpha_of(p.alpha, i, p.tc[i], t_hd);
        const double xs = x_[i] * inv * model_->tables_.sqrt_a[i], w = mixture_.w[i] * inv;
        ys[i] = xs * autodiff::part(sqrt_alpha, 1u);
        a_t += 2.0 * ys[i] * w;
        a_tt += 2.0 * xs * autodiff::top(sqrt_alpha) * w;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const double* not_k = p.kij.not_k_row(i);
        double row = 0.0;
        for (std::size_t j = 0; j < count; ++j) row += not_k[j] * ys[j];
        a_tt += 2.0 * ys[i] * row;
    }
    const MixedParameters& m = mixture_.mixed;
    const double square = inv * inv;
    derivatives_from_mixture(m.a * square, a_t, a_tt, m.b * square, m.c * square, Deltas{m.delta1, m.delta2}, t_,
                             total / rho, total, out);
}

}  // namespace ozra::cubic
