#pragma once

#include <array>
#include <cmath>
#include <concepts>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "models/cubic/options.hpp"
#include "models/cubic/records.hpp"

namespace ozra::cubic {

/// Components whose alpha records do not fit the chosen alpha model, joined by ",".
struct AlphaError {
    std::string names;

    [[nodiscard]] std::string message() const {
        return "Components [" + names + "] alpha parameters didnt match the choosen Alpha Model";
    }
    [[nodiscard]] std::string debug() const { return "AssociatedRecord(" + text::quoted(names) + ")"; }
};

/// The quadratic kappa(omega) = k0 + k1 omega + k2 omega^2 of Soave (1972) for srk and of Peng and
/// Robinson (1976) for pr76 and pr78 (pr78 below omega = 0.491, beyond which it has a cubic of its own).
struct SoaveQuadratic {
    double k0, k1, k2;
};

constexpr SoaveQuadratic soave_quadratic(CubicModelOption model) noexcept {
    if (model == CubicModelOption::Srk) return {0.48, 1.574, -0.176};
    return {0.37464, 1.54226, -0.26992};
}

/// Soave (1972) alpha: one kappa per component.
struct Soave {
    std::vector<double> kappa;

    static std::expected<Soave, AlphaError> build(std::span<const std::string> names,
                                                  std::span<const AlphaRecord> records, CubicModelOption model);
    void alpha(std::span<const double> tc, double t, double* out) const;
    /// sqrt(alpha_i) = |1 + kappa_i (1 - sqrt(T/Tc_i))|, without the square and its root. Defined
    /// here so that the mixing rule of a few components evaluates it in line.
    void sqrt_alpha(std::span<const double> tc, double t, double* out) const {
        for (std::size_t i = 0; i < kappa.size(); ++i)
            out[i] = std::fabs((1.0 - std::sqrt(t / tc[i])) * kappa[i] + 1.0);
    }
    void dalpha_dt(std::span<const double> tc, double t, double* out) const;
    /// sqrt(alpha_i) of component i at T of any scalar type (the derivative engine).
    template <class S>
    S sqrt_alpha_of(std::size_t i, double tc, const S& t) const {
        using std::fabs, std::sqrt;
        return fabs((1.0 - sqrt(t / tc)) * kappa[i] + 1.0);
    }
};

/// Twu et al. (1991) alpha: one (L, M, N) triple per component.
struct Twu91 {
    std::vector<std::array<double, 3>> lmn;

    static std::expected<Twu91, AlphaError> build(std::span<const std::string> names,
                                                  std::span<const AlphaRecord> records, CubicModelOption model);
    void alpha(std::span<const double> tc, double t, double* out) const;
    void sqrt_alpha(std::span<const double> tc, double t, double* out) const;
    void dalpha_dt(std::span<const double> tc, double t, double* out) const;
    /// sqrt(alpha_i) of component i at T of any scalar type (the derivative engine).
    template <class S>
    S sqrt_alpha_of(std::size_t i, double tc, const S& t) const {
        using std::exp, std::pow, std::sqrt;
        const auto [l, m, n] = lmn[i];
        const S tr = t / tc;
        return sqrt(exp((1.0 - pow(tr, m * n)) * l) * pow(tr, (m - 1.0) * n));
    }
};

/// An alpha function alpha_i(T) of the attraction parameter, a_i(T) = a_i alpha_i(T). Evaluations
/// write n values into caller storage so that the hot path needs no allocation.
template <class A>
concept AlphaModel = requires(const A& a, std::span<const std::string> names, std::span<const AlphaRecord> records,
                              CubicModelOption model, std::span<const double> tc, double t, double* out) {
    { A::build(names, records, model) } -> std::same_as<std::expected<A, AlphaError>>;
    a.alpha(tc, t, out);
    a.sqrt_alpha(tc, t, out);
    a.dalpha_dt(tc, t, out);
};
static_assert(AlphaModel<Soave> && AlphaModel<Twu91>);

using Alpha = std::variant<Soave, Twu91>;

inline void alpha(const Alpha& model, std::span<const double> tc, double t, double* out) {
    std::visit([&](const auto& m) { m.alpha(tc, t, out); }, model);
}
/// sqrt(alpha_i(T)), for the mixing rule's sqrt(a_i alpha_i) = sqrt(a_i) sqrt(alpha_i).
inline void sqrt_alpha(const Alpha& model, std::span<const double> tc, double t, double* out) {
    std::visit([&](const auto& m) { m.sqrt_alpha(tc, t, out); }, model);
}
/// sqrt(alpha_i(T)) of component i, at T of any scalar type.
template <class S>
S sqrt_alpha_of(const Alpha& model, std::size_t i, double tc, const S& t) {
    return std::visit([&](const auto& m) { return m.sqrt_alpha_of(i, tc, t); }, model);
}
inline void dalpha_dt(const Alpha& model, std::span<const double> tc, double t, double* out) {
    std::visit([&](const auto& m) { m.dalpha_dt(tc, t, out); }, model);
}

/// "kappa=[..]" or "[L,M,N]=[[..]]", floats in the debug form.
std::string display(const Alpha& model);

}  // namespace ozra::cubic
