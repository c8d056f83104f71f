#pragma once

#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "consts.hpp"
#include "ideal_gas/ideal_gas.hpp"
#include "parameters/records.hpp"
#include "residual/derivatives.hpp"
#include "util/text.hpp"
#include "util/small_buffer.hpp"

namespace ozra {

/// The residual parts and the pressure derivatives at (T, rho, x), per mole of mixture, from one pass of
/// the derivative engine over F(T, V, n) for n = x in V = 1/rho: with p = RT (n/V - F_V),
///   (dp/dT)_V = R (n/V - F_V) - R T F_TV,  (dp/dV)_T = -R T (n/V^2 + F_VV),
///   U^r = -R T^2 F_T,  S^r(T, V) = -R (F + T F_T),  Cv^r = -R (2 T F_T + T^2 F_TT).
struct ResidualCaloric {
    double t;
    double rho;
    double z;
    double dp_dt;    // Pa/K at fixed rho, x
    double dp_drho;  // Pa m3/mol at fixed T, x
    double u_res;    // J/mol
    double s_res;    // J/(mol K), departure at fixed (T, rho)
    double a_res;    // J/mol, departure at fixed (T, rho)
    double cv_res;   // J/(mol K)

    /// T alpha_p^2 / (rho kappa_T) = T (dp/dT)^2 / (rho^2 dp/drho): cp - cv.
    [[nodiscard]] double cp_minus_cv() const noexcept { return t * dp_dt * dp_dt / (rho * rho * dp_drho); }
    [[nodiscard]] double isothermal_compressibility() const noexcept { return 1.0 / (rho * dp_drho); }
    [[nodiscard]] double isobaric_expansivity() const noexcept { return dp_dt / (rho * dp_drho); }
};

/// The amount n = sum x and its volume V = n / rho: x need not be normalised.
inline double amount(std::span<const double> x) noexcept {
    double n = 0.0;
    for (const double xi : x) n += xi;
    return n;
}

/// `ResidualCaloric` of one mole from the derivatives at fixed amounts of the amounts x (total n) in V.
inline ResidualCaloric residual_caloric_from(const ResidualDerivatives& d, double t, double rho, double n, double v) {
    const double rt = gas_constant * t;
    return {.t = t,
            .rho = rho,
            .z = 1.0 - v * d.f_v / n,
            .dp_dt = gas_constant * (rho - d.f_v) - rt * d.f_tv,
            .dp_drho = rt * (1.0 + v * v * d.f_vv / n),
            .u_res = -rt * t * d.f_t / n,
            .s_res = -gas_constant * (d.f + t * d.f_t) / n,
            .a_res = rt * d.f / n,
            .cv_res = -gas_constant * t * (2.0 * d.f_t + t * d.f_tt) / n};
}

template <Differentiable M>
ResidualCaloric residual_caloric(const M& model, double t, double rho, std::span<const double> x) {
    using namespace wanted;
    const double n = amount(x);
    const double v = n / rho;
    ResidualDerivatives d;
    if (!closed_form_fixed_composition(model, t, v, x, d))
        d = residual_derivatives(model, t, v, x, f | f_t | f_v | f_tt | f_tv | f_vv);
    return residual_caloric_from(d, t, rho, n, v);
}

/// The same from `tx`, the residual at this (T, x), where it gives the derivatives in closed form (it
/// reuses what it holds at rho, such as CPA's site fractions); else from the model.
template <Differentiable M, class E>
ResidualCaloric residual_caloric(const M& model, const E& tx, double t, double rho, std::span<const double> x) {
    ResidualDerivatives d;
    if (!closed_form_fixed_composition_at(tx, rho, d)) return residual_caloric(model, t, rho, x);
    const double n = amount(x);
    return residual_caloric_from(d, t, rho, n, n / rho);
}

/// Partial molar volumes (dV/dn_i)_{T,p} = -(dp/dn_i)_{T,V} / (dp/dV)_{T,n} [m3/mol] at (T, rho, x).
template <Differentiable M>
DVec partial_molar_volumes(const M& model, double t, double rho, std::span<const double> x) {
    using namespace wanted;
    const double n = amount(x);
    const double v = n / rho;
    const ResidualDerivatives d = residual_derivatives(model, t, v, x, f_vv | f_vn);
    DVec out(x.size());
    const double dp_dv = n / (v * v) + d.f_vv;  // -(dp/dV) / RT
    for (std::size_t i = 0; i < x.size(); ++i) out[i] = (1.0 / v - d.f_vn[i]) / dp_dv;
    return out;
}

/// Caloric properties per mole of mixture at one state: the residual parts, with the ideal gas of the
/// components where it is given. Residual values (`residual = true`) are departures from the ideal gas at
/// the same temperature, pressure and composition; without the ideal gas only they are defined.
class Caloric {
public:
    Caloric(const ResidualCaloric& r, std::optional<ideal_gas::Mixture> ideal) : r_(r), ideal_(ideal) {}

    [[nodiscard]] const ResidualCaloric& residual() const noexcept { return r_; }
    [[nodiscard]] bool has_ideal_gas() const noexcept { return ideal_.has_value(); }

    [[nodiscard]] double enthalpy(bool residual) const {
        const double h_res = r_.u_res + rt() * (r_.z - 1.0);
        return residual ? h_res : ideal_->enthalpy + h_res;
    }
    [[nodiscard]] double entropy(bool residual) const {
        // S(T, p) = S^ig(T, rho R T) + S^r(T, rho); the departure at (T, p) adds R ln Z.
        return residual ? r_.s_res + gas_constant * std::log(r_.z) : ideal_->entropy + r_.s_res;
    }
    [[nodiscard]] double internal_energy(bool residual) const {
        return residual ? r_.u_res : ideal_->enthalpy - rt() + r_.u_res;
    }
    [[nodiscard]] double helmholtz_energy(bool residual) const {
        return residual ? r_.a_res - rt() * std::log(r_.z) : internal_energy(false) - r_.t * entropy(false);
    }
    [[nodiscard]] double gibbs_energy(bool residual) const {
        return enthalpy(residual) - r_.t * entropy(residual);
    }
    [[nodiscard]] double isochoric_heat_capacity(bool residual) const {
        return residual ? r_.cv_res : ideal_->cp - gas_constant + r_.cv_res;
    }
    [[nodiscard]] double isobaric_heat_capacity(bool residual) const {
        return isochoric_heat_capacity(residual) + r_.cp_minus_cv() - (residual ? gas_constant : 0.0);
    }
    /// w = sqrt((cp/cv) (dp/drho)_T / M), M the molar weight of the mixture [kg/mol].
    [[nodiscard]] double speed_of_sound(double molar_weight) const {
        return std::sqrt(isobaric_heat_capacity(false) / isochoric_heat_capacity(false) * r_.dp_drho / molar_weight);
    }
    /// mu_JT = (T (dv/dT)_p - v) / cp = v (T alpha_p - 1) / cp [K/Pa].
    [[nodiscard]] double joule_thomson() const {
        return (r_.t * r_.isobaric_expansivity() - 1.0) / (r_.rho * isobaric_heat_capacity(false));
    }

private:
    [[nodiscard]] double rt() const noexcept { return gas_constant * r_.t; }

    ResidualCaloric r_;
    std::optional<ideal_gas::Mixture> ideal_;
};

/// The name of component i in messages: its name, or "component i" when it has none.
inline std::string component_name(const Properties& properties, std::size_t i) {
    if (i < properties.names.size() && !properties.names[i].empty()) return "`" + properties.names[i] + "`";
    return "component " + std::to_string(i);
}

/// The components that have no ideal-gas data, named as in messages.
inline std::vector<std::string> lacking_ideal_gas(const Properties& properties, std::size_t components) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < components; ++i)
        if (i >= properties.ideal_gas.size() || !properties.ideal_gas[i])
            names.push_back(component_name(properties, i));
    return names;
}

/// The ideal-gas part of the mixture at (T, rho, x) from the components' data, all of which must be
/// given; `outside` receives one message per present component whose data range excludes T.
inline ideal_gas::Mixture ideal_gas_mixture(const Properties& properties, double t, double rho,
                                            std::span<const double> x, std::vector<std::string>& outside) {
    const auto& gases = properties.ideal_gas;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i] != 0.0 && gases[i]->out_of_range(t)) {
            const auto bound = [](const std::optional<double>& b, const char* none) {
                return b ? text::shortest(*b) + " K" : std::string(none);
            };
            outside.push_back("temperature " + text::shortest(t) + " K is outside the range of the ideal-gas data of " +
                              component_name(properties, i) + " (" + bound(gases[i]->t_min, "0 K") + " to " +
                              bound(gases[i]->t_max, "no limit") + ")");
        }
    }
    return ideal_gas::mixture(gases, t, rho, x);
}

}  // namespace ozra
