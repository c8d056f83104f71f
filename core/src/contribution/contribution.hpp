#pragma once

#include <expected>
#include <optional>
#include <string>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "models/cpa/mod.hpp"
#include "models/cubic/mod.hpp"
#include "residual/composition_hessian.hpp"
#include "residual/contributions.hpp"
#include "residual/critical_constants.hpp"
#include "residual/density_derivatives.hpp"
#include "residual/density_roots.hpp"
#include "residual/derivatives.hpp"
#include "residual/directional.hpp"
#include "residual/fugacity_coefficients.hpp"
#include "residual/gas_liquid.hpp"
#include "residual/packing_limit.hpp"
#include "residual/residual.hpp"

namespace ozra {

/// The closed set of residual models an equation of state from Python can hold. Forwards every
/// residual operation to the model it holds.
class PyContribution {
public:
    using Model = std::variant<cubic::Cubic, cpa::CPA>;

    explicit PyContribution(Model model) : model_(std::move(model)) {}

    [[nodiscard]] const Model& model() const noexcept { return model_; }

    [[nodiscard]] double helmholtz(double t, double rho, std::span<const double> x) const {
        return std::visit([&](const auto& m) { return m.helmholtz(t, rho, x); }, model_);
    }
    [[nodiscard]] double df_dt(double t, double rho, std::span<const double> x) const {
        return std::visit([&](const auto& m) { return m.df_dt(t, rho, x); }, model_);
    }
    [[nodiscard]] double df_dv(double t, double rho, std::span<const double> x) const {
        return std::visit([&](const auto& m) { return m.df_dv(t, rho, x); }, model_);
    }
    [[nodiscard]] DVec df_dn(double t, double rho, std::span<const double> x) const {
        return std::visit([&](const auto& m) { return m.df_dn(t, rho, x); }, model_);
    }
    [[nodiscard]] double max_density(std::span<const double> x) const {
        return std::visit([&](const auto& m) { return m.max_density(x); }, model_);
    }
    [[nodiscard]] GasLiquidBounds gas_liquid_bounds() const noexcept {
        return std::visit([](const auto& m) { return ozra::gas_liquid_bounds(m); }, model_);
    }
    [[nodiscard]] std::expected<PureCriticalConstants, std::string> pure_critical_constants() const {
        return std::visit([](const auto& m) { return ozra::pure_critical_constants(m); }, model_);
    }

    /// The held model's inner unknowns converged at (T, rho, x), and its F for every scalar type.
    [[nodiscard]] DVec prepare(double t, double rho, std::span<const double> x) const {
        return std::visit([&](const auto& m) { return m.prepare(t, rho, x); }, model_);
    }
    template <class S>
    [[nodiscard]] S alphar(const S& t, const S& rho, std::span<const S> x, std::span<const double> inner) const {
        return std::visit([&](const auto& m) { return m.alphar(t, rho, x, inner); }, model_);
    }

    /// The held model's derivatives at fixed amounts in closed form; false for a model without.
    bool fixed_composition_derivatives(double t, double v, std::span<const double> n, ResidualDerivatives& out) const {
        return std::visit([&](const auto& m) { return closed_form_fixed_composition(m, t, v, n, out); }, model_);
    }

    /// The held model's terms' shares of A^res and of the pressure at (T, rho, x).
    [[nodiscard]] std::vector<ContributionValue> contributions(double t, double rho, std::span<const double> x) const {
        return std::visit([&](const auto& m) { return contribution_values(m, t, rho, x); }, model_);
    }

    /// Whether the held model gives closed-form second composition derivatives.
    [[nodiscard]] bool has_composition_hessian() const noexcept {
        return std::visit([](const auto& m) { return HasCompositionHessian<typename std::decay_t<decltype(m)>::Tx>; },
                          model_);
    }

    /// The held model's residual at fixed (T, x).
    class Tx {
    public:
        using Held = std::variant<cubic::Cubic::Tx, cpa::CPA::Tx>;
        /// The residual at (T, x) of a model of the set, made in place.
        template <class Model>
        Tx(const Model& model, double t, std::span<const double> x)
            : held_(std::in_place_type<typename Model::Tx>, model, t, x) {}
        /// The same at the unit composition x = e_i, through the model's O(n) path where it has one.
        template <class Model>
        Tx(const Model& model, double t, std::span<const double> x, std::size_t i)
            : held_(std::in_place_type<typename Model::Tx>, unit_at(model, t, x, i)) {}

        [[nodiscard]] double helmholtz(double rho) const {
            return std::visit([&](const auto& e) { return e.helmholtz(rho); }, held_);
        }
        [[nodiscard]] double df_dt(double rho) const {
            return std::visit([&](const auto& e) { return e.df_dt(rho); }, held_);
        }
        [[nodiscard]] double df_dv(double rho) const {
            return std::visit([&](const auto& e) { return e.df_dv(rho); }, held_);
        }
        [[nodiscard]] DVec df_dn(double rho) const {
            return std::visit([&](const auto& e) { return e.df_dn(rho); }, held_);
        }
        /// The held model's closed-form second composition derivatives; false for a model without.
        bool composition_hessian(double rho, CompositionHessian& out) const {
            return std::visit([&](const auto& e) { return closed_form_hessian(e, rho, out); }, held_);
        }
        /// The held model's closed-form derivatives at fixed amounts; false for a model without.
        bool fixed_composition_derivatives(double rho, ResidualDerivatives& out) const {
            return std::visit([&](const auto& e) { return closed_form_fixed_composition_at(e, rho, out); }, held_);
        }
        /// The held model's closed-form temperature derivatives; false for a model without.
        bool temperature_derivatives(double rho, DVec& f_tn, double& f_tv) const {
            return std::visit([&](const auto& e) { return closed_form_temperature(e, rho, f_tn, f_tv); }, held_);
        }
        /// The held model's closed-form derivatives along a line of compositions; false for a model without.
        bool directional_derivatives(double rho, std::span<const double> dn, DirectionalDerivatives& out) const {
            return std::visit([&](const auto& e) { return closed_form_directional(e, rho, dn, out); }, held_);
        }
        /// F and dF/dv as functions of rho at this (T, x), for every scalar type.
        template <class S>
        [[nodiscard]] S alphar_at(const S& rho) const {
            return std::visit([&](const auto& e) { return e.alphar_at(rho); }, held_);
        }
        template <class S>
        [[nodiscard]] S df_dv_at(const S& rho) const {
            return std::visit([&](const auto& e) { return e.df_dv_at(rho); }, held_);
        }
        /// ln phi at rho against the pressure P (`ozra::lnphi_against` of the held model).
        [[nodiscard]] DVec lnphi_against(double t, double rho, double p) const {
            return std::visit([&](const auto& e) { return ozra::lnphi_against(e, t, rho, p); }, held_);
        }
        /// P and dP/drho at rho (`ozra::pressure_and_slope` of the held model).
        [[nodiscard]] std::pair<double, double> pressure_and_slope(double t, double rho) const {
            return std::visit([&](const auto& e) { return ozra::pressure_and_slope(e, t, rho); }, held_);
        }
        /// The held model's closed-form pressure roots; nothing for a model without.
        [[nodiscard]] std::optional<DensityRoots> density_roots(double p) const {
            return std::visit([&](const auto& e) { return closed_form_roots(e, p); }, held_);
        }
        [[nodiscard]] double max_density() const {
            return std::visit([](const auto& e) { return e.max_density(); }, held_);
        }
        [[nodiscard]] PackingLimit packing_limit() const noexcept {
            return std::visit([](const auto& e) { return ozra::packing_limit(e); }, held_);
        }
        void set_temperature(double t) {
            std::visit([&](auto& e) { e.set_temperature(t); }, held_);
        }
        /// The held residual at the same T for the composition x (`set_composition` of the models).
        void set_composition(std::span<const double> x) {
            std::visit([&](auto& e) { e.set_composition(x); }, held_);
        }

    private:
        Held held_;
    };

    [[nodiscard]] Tx at(double t, std::span<const double> x) const {
        return std::visit([&](const auto& m) { return Tx(m, t, x); }, model_);
    }
    [[nodiscard]] Tx at_unit(double t, std::span<const double> x, std::size_t i) const {
        return std::visit([&](const auto& m) { return Tx(m, t, x, i); }, model_);
    }
    [[nodiscard]] std::size_t components() const noexcept {
        return std::visit([](const auto& m) { return m.components(); }, model_);
    }
    [[nodiscard]] const Properties& properties() const noexcept {
        return std::visit([](const auto& m) -> const Properties& { return m.properties(); }, model_);
    }

private:
    Model model_;
};
static_assert(Residual<PyContribution>);
static_assert(Differentiable<PyContribution>);

// The derivative engine is compiled once for the closed set, in contribution/derivatives.cpp.
extern template ResidualDerivatives residual_derivatives<PyContribution>(const PyContribution&, double, double,
                                                                          std::span<const double>, unsigned);
extern template double reduced_derivative<PyContribution>(const PyContribution&, double, double,
                                                          std::span<const double>, int, int);

}  // namespace ozra
