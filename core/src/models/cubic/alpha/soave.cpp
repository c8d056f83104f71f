#include <cmath>

#include "models/cubic/alpha.hpp"

namespace ozra::cubic {
namespace {

/// kappa(omega) of Soave (1972) for srk, Peng & Robinson (1976) for pr76, and Robinson & Peng (1978)
/// for pr78 (its cubic polynomial from omega = 0.491 on).
double kappa_from_acentric(double w, CubicModelOption model) {
    const auto quadratic = [w](SoaveQuadratic q) { return (w * q.k1 + q.k0) + (w * w) * q.k2; };
    if (model == CubicModelOption::Pr78 && !(w < 0.491))
        return quadratic({0.379642, 1.48503, -0.164423}) + (w * (w * w)) * 0.016666;
    return quadratic(soave_quadratic(model));
}

}  // namespace

std::expected<Soave, AlphaError> Soave::build(std::span<const std::string> names, std::span<const AlphaRecord> records,
                                              CubicModelOption model) {
    Soave soave;
    std::string offending;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (const auto* r = std::get_if<SoaveRecord>(&records[i])) {
            soave.kappa.push_back(kappa_from_acentric(r->w, model));
        } else if (const auto* r = std::get_if<SoaveRegressedRecord>(&records[i])) {
            soave.kappa.push_back(r->c1);
        } else {
            if (!offending.empty()) offending += ",";
            offending += i < names.size() ? names[i] : std::string();
        }
    }
    if (!offending.empty()) return std::unexpected(AlphaError{offending});
    return soave;
}

void Soave::alpha(std::span<const double> tc, double t, double* out) const {
    for (std::size_t i = 0; i < kappa.size(); ++i) {
        const double s = (1.0 - std::sqrt(t / tc[i])) * kappa[i] + 1.0;
        out[i] = s * s;
    }
}

void Soave::dalpha_dt(std::span<const double> tc, double t, double* out) const {
    for (std::size_t i = 0; i < kappa.size(); ++i) {
        const double s = (1.0 - std::sqrt(t / tc[i])) * kappa[i] + 1.0;
        const double alpha_i = s * s;
        // d(s^2)/dT = -kappa s / sqrt(T Tc); written with sqrt(alpha) = |s|, so the sign of s is
        // restored where the base turns negative (T > Tc (1 + 1/kappa)^2).
        const double derivative = std::sqrt((t / tc[i]) * alpha_i) * (-kappa[i]) / t;
        out[i] = s < 0.0 ? -derivative : derivative;
    }
}

}  // namespace ozra::cubic
