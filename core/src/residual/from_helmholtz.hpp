#pragma once

#include <cstddef>
#include <span>
#include <utility>

#include "autodiff/dual.hpp"
#include "parameters/records.hpp"
#include "residual/derivatives.hpp"
#include "residual/derivatives_impl.hpp"
#include "residual/residual.hpp"

namespace ozra {

/// What a model writes to be a full residual model through the derivative engine: its F for every
/// scalar type (`Differentiable`), its component count and properties, and its largest admissible
/// molar density.
template <class M>
concept HelmholtzModel = Differentiable<M> && requires(const M& m, std::span<const double> x) {
    { m.components() } -> std::same_as<std::size_t>;
    { m.properties() } -> std::same_as<const Properties&>;
    { m.max_density(x) } -> std::same_as<double>;
};

/// A model that writes only its F made into a `Residual`: every operation the solvers use (F_T, F_v,
/// the composition derivatives, the residual at fixed (T, x)) comes from the derivative engine. Models
/// with tuned paths of their own implement `Residual` directly and keep this for what they lack.
template <HelmholtzModel M>
class FromHelmholtz {
public:
    explicit FromHelmholtz(M model) : model_(std::move(model)) {}

    [[nodiscard]] const M& model() const noexcept { return model_; }
    [[nodiscard]] std::size_t components() const noexcept { return model_.components(); }
    [[nodiscard]] const Properties& properties() const noexcept { return model_.properties(); }
    [[nodiscard]] double max_density(std::span<const double> x) const { return model_.max_density(x); }

    [[nodiscard]] double helmholtz(double t, double rho, std::span<const double> x) const {
        const DVec inner = model_.prepare(t, rho, x);
        return model_.alphar(t, rho, x, inner.span());
    }
    /// dF/dT at constant rho and x, one dual pass in T.
    [[nodiscard]] double df_dt(double t, double rho, std::span<const double> x) const {
        return derivative(x, [&](const auto& xs, std::span<const double> inner) {
            using D = autodiff::Dual<double>;
            return model_.alphar(autodiff::variable<D>(t, 1u), D(rho), xs, inner).d;
        }, t, rho);
    }
    /// dF/dv = -rho^2 dF/drho at constant T and x, one dual pass in rho.
    [[nodiscard]] double df_dv(double t, double rho, std::span<const double> x) const {
        return -rho * rho * derivative(x, [&](const auto& xs, std::span<const double> inner) {
            using D = autodiff::Dual<double>;
            return model_.alphar(D(t), autodiff::variable<D>(rho, 1u), xs, inner).d;
        }, t, rho);
    }
    /// d(nF)/dn_i at constant T and V = 1/rho, n = x.
    [[nodiscard]] DVec df_dn(double t, double rho, std::span<const double> x) const {
        return residual_derivatives(model_, t, 1.0 / rho, x, wanted::f_n).f_n;
    }

    /// The residual at fixed (T, x): each operation evaluates the model at the density asked.
    class Tx {
    public:
        Tx(const FromHelmholtz& owner, double t, std::span<const double> x) : owner_(&owner), t_(t), x_(x) {}
        [[nodiscard]] double helmholtz(double rho) const { return owner_->helmholtz(t_, rho, x_); }
        [[nodiscard]] double df_dt(double rho) const { return owner_->df_dt(t_, rho, x_); }
        [[nodiscard]] double df_dv(double rho) const { return owner_->df_dv(t_, rho, x_); }
        [[nodiscard]] DVec df_dn(double rho) const { return owner_->df_dn(t_, rho, x_); }
        [[nodiscard]] double max_density() const { return owner_->max_density(x_); }
        void set_temperature(double t) { t_ = t; }
        template <class S>
        [[nodiscard]] S df_dv_at(const S& rho) const {
            using D = autodiff::Dual<S>;
            const D f = alphar_at(D(rho, S(1.0)));
            return -(rho * rho) * f.d;
        }
        template <class S>
        [[nodiscard]] S alphar_at(const S& rho) const {
            SmallVector<S, inline_components> xs(x_.size(), S(0.0));
            for (std::size_t k = 0; k < x_.size(); ++k) xs[k] = S(x_[k]);
            const DVec inner = owner_->model_.prepare(t_, autodiff::value(rho), x_);
            return owner_->model_.alphar(S(t_), rho, std::span<const S>(xs.data(), x_.size()), inner.span());
        }

    private:
        const FromHelmholtz* owner_;
        double t_;
        std::span<const double> x_;
    };
    [[nodiscard]] Tx at(double t, std::span<const double> x) const { return Tx(*this, t, x); }

    /// The engine's view, so that the bundle and the reduced derivatives reach the model.
    [[nodiscard]] DVec prepare(double t, double rho, std::span<const double> x) const {
        return model_.prepare(t, rho, x);
    }
    template <class S>
    [[nodiscard]] S alphar(const S& t, const S& rho, std::span<const S> x, std::span<const double> inner) const {
        return model_.alphar(t, rho, x, inner);
    }

private:
    /// The eps part of `pass` (x as constant duals), with the model's inner unknowns at (t, rho, x).
    template <class Pass>
    double derivative(std::span<const double> x, const Pass& pass, double t, double rho) const {
        using D = autodiff::Dual<double>;
        SmallVector<D, inline_components> xs(x.size(), D(0.0));
        for (std::size_t k = 0; k < x.size(); ++k) xs[k] = D(x[k]);
        const DVec inner = model_.prepare(t, rho, x);
        return pass(std::span<const D>(xs.data(), x.size()), inner.span());
    }

    M model_;
};

}  // namespace ozra
