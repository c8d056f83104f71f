#include <cmath>
#include <variant>

#include "consts.hpp"
#include "models/cubic/mod.hpp"

namespace ozra::cubic {
namespace {

/// Soave's kappa(omega) of the model, inverted (its quadratic, `soave_quadratic`); kappa beyond the
/// parabola's top gives the omega of the top.
double omega_from_kappa(double kappa, CubicModelOption model) {
    const SoaveQuadratic q = soave_quadratic(model);
    const double c0 = q.k0, c1 = q.k1, c2 = -q.k2;
    const double discriminant = c1 * c1 - 4.0 * c2 * (kappa - c0);
    return (c1 - std::sqrt(std::fmax(discriminant, 0.0))) / (2.0 * c2);
}

}  // namespace

/// The records' own values where they carry them (tc, and pc and omega of classic records); otherwise
/// pc = R Omega_b tc / b and omega from the model's alpha at Tr = 0.7, read as a Soave alpha,
/// sqrt(alpha) = 1 + kappa (1 - sqrt(0.7)).
PureCriticalConstants Cubic::pure_critical_constants() const {
    const auto& p = parameters_;
    const std::size_t n = p.components();
    // The textbook Omega_b rounded to four digits, not the model's exact R Omega_b of the parameters:
    // the estimate only starts the flash and saturation iterations, yet their converged results follow
    // it in the last digits (the exact constant moves those of PR and SRK records without pc), and
    // results are kept bit for bit.
    const double omega_b = p.model == CubicModelOption::Srk ? 0.08664 : 0.07780;
    PureCriticalConstants c{DVec(n), DVec(n), DVec(n)};
    for (std::size_t i = 0; i < n; ++i) {
        c.tc[i] = p.tc[i];
        const CubicPureRecord* source = i < p.pure_sources.size() ? &p.pure_sources[i] : nullptr;
        const auto* classic = source ? std::get_if<Classic>(&source->parameters) : nullptr;
        c.pc[i] = classic ? classic->pc : omega_b * gas_constant * p.tc[i] / p.b[i];
        const auto* soave = source ? std::get_if<SoaveRecord>(&source->alpha) : nullptr;
        if (soave) {
            c.w[i] = soave->w;
        } else {
            DVec alpha_values(n);
            alpha(p.alpha, p.tc, 0.7 * p.tc[i], alpha_values.data());
            const double kappa = (std::sqrt(alpha_values[i]) - 1.0) / (1.0 - std::sqrt(0.7));
            c.w[i] = omega_from_kappa(kappa, p.model);
        }
    }
    return c;
}

}  // namespace ozra::cubic
