#include "ideal_gas/ideal_gas.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "consts.hpp"
#include "util/text.hpp"

namespace ozra::ideal_gas {
namespace {

// The DIPPR-107 integrals (Aly & Lee 1981), with u = C/T and w = E/T:
//   int Cp dT   = A T + B C coth(u) - D E tanh(w)
//   int Cp/T dT = A ln T + B (u coth u - ln sinh u) - D (w tanh w - ln cosh w)
// ln sinh and ln cosh are written so that they neither overflow nor lose digits at large arguments.
double log_sinh(double u) noexcept { return u + std::log1p(-std::exp(-2.0 * u)) - std::numbers::ln2; }
double log_cosh(double w) noexcept {
    return std::abs(w) + std::log1p(std::exp(-2.0 * std::abs(w))) - std::numbers::ln2;
}

struct Antiderivatives {
    double h;
    double s;
};

/// The antiderivatives of Cp (first) and of Cp/T (second) of each form, at T (with ln T given: it is
/// the same for every component).
Antiderivatives antiderivatives(const Polynomial& p, double t, double ln_t) noexcept {
    const auto& c = p.c;
    const double h = t * (c[0] + t * (c[1] / 2.0 + t * (c[2] / 3.0 + t * (c[3] / 4.0 + t * c[4] / 5.0))));
    const double s = c[0] * ln_t + t * (c[1] + t * (c[2] / 2.0 + t * (c[3] / 3.0 + t * c[4] / 4.0)));
    return {h, s};
}

Antiderivatives antiderivatives(const Dippr107& d, double t, double ln_t) noexcept {
    const auto& [a, b, c, dd, e] = d.c;
    Antiderivatives out{a * t, a * ln_t};
    if (c == 0.0) {  // ((C/T)/sinh(C/T))^2 -> 1: a constant B
        out.h += b * t;
        out.s += b * ln_t;
    } else {
        const double u = std::abs(c) / t;
        const double coth = 1.0 / std::tanh(u);
        out.h += b * std::abs(c) * coth;
        out.s += b * (u * coth - log_sinh(u));
    }
    const double w = e / t;
    const double tanh = std::tanh(w);
    out.h -= dd * e * tanh;
    out.s -= dd * (w * tanh - log_cosh(w));
    return out;
}

Antiderivatives antiderivatives(const Constant& k, double t, double ln_t) noexcept { return {k.cp * t, k.cp * ln_t}; }

/// H(T) - H(298.15 K) and S(T) - S(298.15 K), with ln T and ln 298.15 given.
Antiderivatives from_reference(const HeatCapacity& model, double t, double ln_t, double ln_reference) noexcept {
    return std::visit(
        [&](const auto& form) {
            const Antiderivatives at = antiderivatives(form, t, ln_t);
            const Antiderivatives ref = antiderivatives(form, reference_temperature, ln_reference);
            return Antiderivatives{at.h - ref.h, at.s - ref.s};
        },
        model);
}

}  // namespace

double IdealGas::cp(double t) const noexcept {
    return std::visit(
        [&]<class Form>(const Form& form) -> double {
            if constexpr (std::is_same_v<Form, Polynomial>) {
                const auto& c = form.c;
                return c[0] + t * (c[1] + t * (c[2] + t * (c[3] + t * c[4])));
            } else if constexpr (std::is_same_v<Form, Dippr107>) {
                const auto& [a, b, c, d, e] = form.c;
                const double u = c / t;
                const double w = e / t;
                const double su = c == 0.0 ? 1.0 : u / std::sinh(u);
                const double cw = w / std::cosh(w);
                return a + b * su * su + d * cw * cw;
            } else {
                return form.cp;
            }
        },
        cp_model);
}

double IdealGas::enthalpy(double t) const noexcept {
    return from_reference(cp_model, t, std::log(t), std::log(reference_temperature)).h;
}

double IdealGas::entropy(double t) const noexcept {
    return from_reference(cp_model, t, std::log(t), std::log(reference_temperature)).s;
}

std::string IdealGas::display() const {
    const auto plain = [](double v) { return text::plain(v); };
    return std::visit(
        [&]<class Form>(const Form& form) -> std::string {
            if constexpr (std::is_same_v<Form, Constant>) return "constant[" + plain(form.cp) + "]";
            else return (std::is_same_v<Form, Polynomial> ? "polynomial" : "dippr107") + text::bracketed(form.c, plain);
        },
        cp_model);
}

Mixture mixture(std::span<const std::optional<IdealGas>> gases, double t, double rho,
                std::span<const double> x) noexcept {
    // per mole of mixture: the mole fractions x / sum x, as the residual parts take them
    double n = 0.0;
    for (const double xi : x) n += xi;
    Mixture out{0.0, 0.0, 0.0};
    double mixing = 0.0;
    const double ln_t = std::log(t), ln_reference = std::log(reference_temperature);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double y = x[i] / n;
        // H and S from one evaluation of the integrals
        const Antiderivatives integrals = from_reference(gases[i]->cp_model, t, ln_t, ln_reference);
        out.cp += y * gases[i]->cp(t);
        out.enthalpy += y * integrals.h;
        out.entropy += y * integrals.s;
        if (y > 0.0) mixing += y * std::log(y);
    }
    // S(T, p) = sum y S_i(T) - R ln(p / p0) - R sum y ln y, at the ideal-gas pressure p = rho R T.
    out.entropy -= gas_constant * (std::log(rho * (t * gas_constant) / reference_pressure) + mixing);
    return out;
}

}  // namespace ozra::ideal_gas
