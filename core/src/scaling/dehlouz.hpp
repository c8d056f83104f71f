#pragma once

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "consts.hpp"
#include "scaling/rosenfeld.hpp"
#include "state/state.hpp"
#include "util/text.hpp"

namespace ozra {

/// Entropy-scaling viscosity of one state with the correlation of Dehlouz et al. (2021): with the
/// dimensionless residual entropy s = S^res/R of the state and a critical residual entropy sc,
///   r = s / sc,  X = -r - ln r,
///   Y = ln(eta / eta_ref) = [(p0 + p1 s) / (exp(p4 X) + 1) + (p2 + p3 s) / (exp(-p4 X) + 1)] X + p5 / sc,
/// eta_ref the Rosenfeld reference viscosity at the state's T, rho and mean molar weight sum x_i M_i.
/// Immutable; s and eta_ref are computed once, at construction.
template <Residual R>
class Scaling {
public:
    using Parameters = std::array<double, 6>;

    Scaling(std::shared_ptr<const State<R>> state, const Parameters& parameters)
        : state_(std::move(state)), parameters_(parameters) {
        const double t = state_->temperature();
        const double rho = state_->density();
        const auto x = state_->composition();
        const auto& residual = state_->eos()->residual();
        const double f = residual.helmholtz(t, rho, x);
        const double f_t = residual.df_dt(t, rho, x);
        s_ = (reduced_tv_entropy_from(t, f, f_t) * gas_constant) / gas_constant;
        eta_ref_ = rosenfeld_viscosity(t, rho, mean_molar_weight());
    }

    [[nodiscard]] const std::shared_ptr<const State<R>>& state() const noexcept { return state_; }
    [[nodiscard]] const Parameters& parameters() const noexcept { return parameters_; }
    /// S^res / R of the state.
    [[nodiscard]] double entropy() const noexcept { return s_; }
    /// Rosenfeld reference viscosity [Pa s].
    [[nodiscard]] double reference_viscosity() const noexcept { return eta_ref_; }

    [[nodiscard]] double x(double sc) const noexcept {
        const double r = s_ / sc;
        return -r - std::log(r);
    }

    [[nodiscard]] double y(double sc) const noexcept {
        const auto& [p0, p1, p2, p3, p4, p5] = parameters_;
        const double x_sc = x(sc);
        const double a = (p0 + p1 * s_) / (std::exp(p4 * x_sc) + 1.0);
        const double b = (p2 + p3 * s_) / (std::exp(-p4 * x_sc) + 1.0);
        return (a + b) * x_sc + p5 / sc;
    }

    /// eta = eta_ref exp(Y) [Pa s]
    [[nodiscard]] double viscosity(double sc) const noexcept { return eta_ref_ * std::exp(y(sc)); }

    /// "ScalingDehlouz(\n\t\tstate=...,\n\t\tη_ref=... Pa.s,\n\t\tS/R=...,\n\t\tparameters=[...]"; the
    /// text has no closing parenthesis, and stored outputs compare against it as it is.
    [[nodiscard]] std::string display() const {
        return "ScalingDehlouz(\n\t\tstate=" + state_->display() + ",\n\t\tη_ref=" + text::plain(eta_ref_) +
               " Pa.s,\n\t\tS/R=" + text::plain(s_) + ",\n\t\tparameters=" + text::debug_list(parameters_);
    }

private:
    /// sum_i x_i M_i: for a mixture the mean molar weight, for a pure fluid its own.
    [[nodiscard]] double mean_molar_weight() const {
        const auto& weights = state_->eos()->residual().properties().molar_weight;
        const auto x = state_->composition();
        double mean = 0.0;
        for (std::size_t i = 0; i < x.size() && i < weights.size(); ++i) mean += x[i] * weights[i];
        return mean;
    }

    std::shared_ptr<const State<R>> state_;
    Parameters parameters_;
    double s_ = 0.0;
    double eta_ref_ = 0.0;
};

}  // namespace ozra
