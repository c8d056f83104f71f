#pragma once

#include <cmath>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "state/density_initialization.hpp"
#include "state/eos.hpp"
#include "state/eos_error.hpp"
#include "util/text.hpp"

namespace ozra {

/// One fully specified point (T, p, rho, x) of a fluid described by an equation of state. The pressure
/// is always the model pressure at rho, computed when the state is built. Immutable.
template <Residual R>
class State {
public:
    using Eos = std::shared_ptr<const EquationOfState<R>>;

    /// State at (T [K], rho [mol/m3], x); never fails (a meaningless density gives a NaN pressure).
    static State new_trx(Eos eos, std::vector<double> x, double t, double rho) {
        const double p = eos->pressure(t, rho, x);
        return State(std::move(eos), std::move(x), t, p, rho);
    }

    /// State at (T, rho, x) whose pressure p the caller computed as the model pressure at rho (from
    /// the residual at fixed (T, x) of a density solve: the same bits as `new_trx` computes).
    static State solved(Eos eos, std::vector<double> x, double t, double p, double rho) {
        return State(std::move(eos), std::move(x), t, p, rho);
    }

    [[nodiscard]] const Eos& eos() const noexcept { return eos_; }
    [[nodiscard]] std::span<const double> composition() const noexcept { return x_; }
    [[nodiscard]] double temperature() const noexcept { return t_; }
    [[nodiscard]] double pressure() const noexcept { return p_; }
    [[nodiscard]] double density() const noexcept { return rho_; }

    [[nodiscard]] double compressibility() const { return eos_->compressibility(t_, rho_, x_); }
    [[nodiscard]] DVec lnphi() const { return eos_->lnphi(t_, rho_, x_); }
    [[nodiscard]] double gibbs() const { return eos_->gibbs(t_, rho_, x_); }
    [[nodiscard]] double helmholtz() const { return eos_->helmholtz(t_, rho_, x_); }
    [[nodiscard]] double tv_entropy() const { return eos_->tv_entropy(t_, rho_, x_); }
    [[nodiscard]] double tp_entropy() const { return eos_->tp_entropy(t_, rho_, x_); }
    [[nodiscard]] double max_density() const { return eos_->max_density(x_); }

    /// "State(t = 298.150 K, p = 100000.000000 Pa, ρ = 55848.932409 mol/m³)", followed by
    /// ", x = [..]" for more than one component.
    [[nodiscard]] std::string display() const {
        std::string out = "State(t = " + text::fixed(t_, 3) + " K, p = " + text::fixed(p_, 6) + " Pa, ρ = " +
                          text::fixed(rho_, 6) + " mol/m³)";
        if (x_.size() == 1) return out;
        return out + ", x = " + text::bracketed(x_, [](double v) { return text::fixed(v, 6); });
    }

private:
    State(Eos eos, std::vector<double> x, double t, double p, double rho)
        : eos_(std::move(eos)), x_(std::move(x)), t_(t), p_(p), rho_(rho) {}

    Eos eos_;
    std::vector<double> x_;
    double t_, p_, rho_;
};

}  // namespace ozra
