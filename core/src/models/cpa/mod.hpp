#pragma once

#include <span>

#include "models/cpa/association.hpp"
#include "models/cpa/association_residual.hpp"
#include "models/cpa/parameters.hpp"
#include "models/cubic/mod.hpp"
#include "residual/composition_hessian.hpp"
#include "residual/contributions.hpp"
#include "residual/derivatives.hpp"
#include "residual/residual.hpp"

namespace ozra::cpa {

/// Cubic plus association (Kontogeorgis et al., 1996, 1999): the cubic residual of the embedded cubic
/// parameters plus the association term. The maximum density is the cubic one.
class CPA {
public:
    explicit CPA(CPAParameters parameters)
        : cubic_(std::move(parameters.cubic)),
          assoc_(std::move(parameters.assoc), std::move(parameters.b), parameters.rdf_model) {}

    /// The parameters the model was built from, put together again from its parts.
    [[nodiscard]] CPAParameters parameters() const {
        return {cubic_.parameters(), assoc_.parameters(), assoc_.covolumes(), assoc_.rdf_model(), {}};
    }
    [[nodiscard]] const cubic::Cubic& cubic() const noexcept { return cubic_; }
    [[nodiscard]] const AssociativeCPA& association() const noexcept { return assoc_; }
    [[nodiscard]] std::size_t components() const noexcept { return cubic_.components(); }
    [[nodiscard]] const Properties& properties() const noexcept { return cubic_.properties(); }

    /// The cubic and the association terms at fixed (T, x).
    class Tx {
    public:
        Tx(const CPA& model, double t, std::span<const double> x)
            : cubic_(model.cubic_.at(t, x)), assoc_(model.assoc_.at(t, x)), model_(&model.assoc_), t_(t), x_(x) {}

        [[nodiscard]] double helmholtz(double rho) const { return cubic_.helmholtz(rho) + assoc_.helmholtz(rho); }
        [[nodiscard]] double df_dt(double rho) const { return cubic_.df_dt(rho) + assoc_.df_dt(rho); }
        [[nodiscard]] double df_dv(double rho) const { return cubic_.df_dv(rho) + assoc_.df_dv(rho); }
        [[nodiscard]] DVec df_dn(double rho) const {
            DVec result = cubic_.df_dn(rho);
            const DVec assoc = assoc_.df_dn(rho);
            for (std::size_t i = 0; i < result.size(); ++i) result[i] += assoc[i];
            return result;
        }
        [[nodiscard]] double max_density() const noexcept { return cubic_.max_density(); }
        /// F and dF/dv as functions of rho at this (T, x), for every scalar type.
        template <class S>
        [[nodiscard]] S alphar_at(const S& rho) const {
            return cubic_.alphar_at(rho) + assoc_.alphar_at(rho);
        }
        template <class S>
        [[nodiscard]] S df_dv_at(const S& rho) const {
            return cubic_.df_dv_at(rho) + assoc_.df_dv_at(rho);
        }
        [[nodiscard]] static constexpr PackingLimit packing_limit() noexcept {
            return cubic::Cubic::Tx::packing_limit();
        }
        void set_temperature(double t) {
            cubic_.set_temperature(t);
            assoc_.set_temperature(t);
            t_ = t;
            hessian_rho_ = -1.0;
        }
        /// The residual at the same T for the composition x (which must outlive it), keeping what
        /// depends on T alone (alpha, the strengths' temperature factors).
        void set_composition(std::span<const double> x) {
            cubic_.set_composition(x);
            assoc_.set_composition(x);
            x_ = x;
            hessian_rho_ = -1.0;
        }
        /// The second composition derivatives and the temperature derivatives term by term in closed form:
        /// the cubic's plus the association term's (term_derivatives.cpp). They answer with a bool, so that
        /// the flash's choice between substitution and Newton steps keeps the cost of CPA's Hessian, with
        /// its site fractions, at that of one differenced in the amounts: measured, the earlier Newton
        /// steps of a closed-form choice cost more than they save.
        bool composition_hessian(double rho, CompositionHessian& out) const;
        bool temperature_derivatives(double rho, DVec& f_tn, double& f_tv) const;
        /// The derivatives at fixed amounts (`CPA::fixed_composition_derivatives`) of the amounts x in the
        /// volume sum x / rho, from the site fractions this residual holds at rho.
        void fixed_composition_derivatives(double rho, ResidualDerivatives& out) const;

    private:
        cubic::Cubic::Tx cubic_;
        AssociativeCPA::Tx assoc_;
        const AssociativeCPA* model_;
        double t_;
        std::span<const double> x_;
        // The association term's temperature derivatives found with the last composition Hessian, at
        // `hessian_rho_`: the Newton steps ask for both at one density, and one evaluation gives both.
        // Only the cost depends on it; an object is used by one thread at a time.
        mutable double hessian_rho_ = -1.0;
        mutable double assoc_f_tv_ = 0.0;
        mutable DVec assoc_f_tn_;
    };

    [[nodiscard]] Tx at(double t, std::span<const double> x) const { return Tx(*this, t, x); }

    // At one point the cubic term computes its mixture alone (the same bits as at fixed (T, x)).
    [[nodiscard]] double helmholtz(double t, double rho, std::span<const double> x) const {
        return cubic_.helmholtz(t, rho, x) + assoc_.helmholtz(t, rho, x);
    }
    [[nodiscard]] double df_dt(double t, double rho, std::span<const double> x) const { return at(t, x).df_dt(rho); }
    [[nodiscard]] double df_dv(double t, double rho, std::span<const double> x) const {
        // The association term in closed form is a short chain of slow operations (an exponential, a
        // root, divisions), which the cubic term's instructions can run beside when it starts first. A
        // class solve is long enough to queue the cubic term's instructions behind it, so it goes second.
        if (assoc_.closed_form() != associative::ClosedForm::None) {
            const double assoc = assoc_.df_dv(t, rho, x);
            return cubic_.df_dv(t, rho, x) + assoc;
        }
        return cubic_.df_dv(t, rho, x) + assoc_.df_dv(t, rho, x);
    }
    [[nodiscard]] DVec df_dn(double t, double rho, std::span<const double> x) const { return at(t, x).df_dn(rho); }
    [[nodiscard]] double max_density(std::span<const double> x) const { return cubic_.max_density(x); }
    /// F, F_T, F_V, F_TT, F_TV and F_VV at fixed amounts in closed form: the cubic term's plus the association
    /// term's.
    void fixed_composition_derivatives(double t, double v, std::span<const double> n, ResidualDerivatives& out) const;
    /// Those of the cubic part (for associating components only a rough estimate, since association
    /// carries much of their attraction; enough for first estimates).
    [[nodiscard]] PureCriticalConstants pure_critical_constants() const { return cubic_.pure_critical_constants(); }

    /// The derivative engine's view: the class fractions of the association converged at (T, rho, x),
    /// and F for every scalar type from them (the cubic term plus the association term).
    [[nodiscard]] DVec prepare(double t, double rho, std::span<const double> x) const {
        return assoc_.prepare(t, rho, x);
    }
    template <class S>
    [[nodiscard]] S alphar(const S& t, const S& rho, std::span<const S> x, std::span<const double> sites) const {
        return sum_of_terms(terms(), t, rho, x, sites);
    }
    /// The cubic and the association term, by name.
    [[nodiscard]] std::tuple<Term<cubic::Cubic>, Term<AssociativeCPA>> terms() const {
        return {Term<cubic::Cubic>{"cubic", cubic_}, Term<AssociativeCPA>{"association", assoc_}};
    }

    /// The association constants K at (T, rho, x).
    [[nodiscard]] Matrix assoc_consts(double t, double rho, std::span<const double> x) const {
        return assoc_.assoc_consts(t, rho, x);
    }
    /// The association strengths Delta behind K.
    [[nodiscard]] Matrix delta_assoc(double t, double rho, std::span<const double> x) const {
        return assoc_.delta_assoc(t, rho, x);
    }

private:
    cubic::Cubic cubic_;
    AssociativeCPA assoc_;
};
static_assert(Residual<CPA>);

}  // namespace ozra::cpa
