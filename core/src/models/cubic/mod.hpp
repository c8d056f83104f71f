#pragma once

#include <span>
#include <utility>

#include "consts.hpp"
#include "models/cubic/mixing_rule.hpp"
#include "models/cubic/parameters.hpp"
#include "models/cubic/residual.hpp"
#include "residual/composition_hessian.hpp"
#include "residual/contributions.hpp"
#include "residual/critical_constants.hpp"
#include "residual/density_roots.hpp"
#include "residual/derivatives.hpp"
#include "residual/directional.hpp"
#include "residual/packing_limit.hpp"
#include "residual/residual.hpp"

namespace ozra::cubic {

/// `max_density` is this share of the pole density, where v + c = b and the repulsive term of the
/// pressure diverges.
inline constexpr double max_density_share = 0.9;

/// The generalized two-constant cubic equation of state with a volume shift (Martin, 1979),
///   P = RT/(v + c - b) - a/((v + c + delta1 b)(v + c + delta2 b)),
/// as a residual Helmholtz-energy model, with a, b, c from the quadratic mixing rule.
class Cubic {
public:
    class Tx;

    explicit Cubic(CubicParameters parameters)
        : parameters_(std::move(parameters)), tables_(PairTables::from(parameters_)) {}

    [[nodiscard]] const CubicParameters& parameters() const noexcept { return parameters_; }
    [[nodiscard]] std::size_t components() const noexcept { return parameters_.components(); }
    [[nodiscard]] const Properties& properties() const noexcept { return parameters_.properties; }

    /// alpha and the mixing rule at (T, x), once. `helmholtz` and `df_dv` at one point compute the
    /// mixture alone, with the same operations.
    [[nodiscard]] Tx at(double t, std::span<const double> x) const;
    /// `at(t, x)` for x the unit vector e_i (pure component i), made in O(n).
    [[nodiscard]] Tx at_unit(double t, std::span<const double> x, std::size_t i) const;

    [[nodiscard]] double helmholtz(double t, double rho, std::span<const double> x) const;
    [[nodiscard]] double df_dt(double t, double rho, std::span<const double> x) const;
    [[nodiscard]] double df_dv(double t, double rho, std::span<const double> x) const;
    [[nodiscard]] DVec df_dn(double t, double rho, std::span<const double> x) const;
    /// 0.9 / sum_i x_i (b_i - c_i): 90 % of the pole density.
    [[nodiscard]] double max_density(std::span<const double> x) const;
    /// For the Wilson K-values: tc, pc and omega of the records, or estimates from a, b and alpha.
    [[nodiscard]] PureCriticalConstants pure_critical_constants() const;

    /// The derivative engine's view: F at (T, rho, x) for every scalar type, through the plain mixing
    /// rule; the cubic has no inner unknowns to prepare.
    [[nodiscard]] DVec prepare(double, double, std::span<const double>) const { return {}; }
    template <class S>
    [[nodiscard]] S alphar(const S& t, const S& rho, std::span<const S> x, std::span<const double>) const {
        return cubic_alphar(parameters_, t, rho, x);
    }
    /// F, F_T, F_V, F_TT, F_TV and F_VV of the amounts n [mol] in V [m3] at T (the derivatives at fixed
    /// amounts, what the caloric properties need): the mixing rule once, to second order in T, then the
    /// derivatives of the closed form written out.
    void fixed_composition_derivatives(double t, double v, std::span<const double> n, ResidualDerivatives& out) const;
    /// The model as one named term.
    [[nodiscard]] std::tuple<Term<Cubic>> terms() const { return {Term<Cubic>{"cubic", *this}}; }

private:
    CubicParameters parameters_;
    PairTables tables_;
};

/// The cubic residual at fixed (T, x): alpha and the quadratic sums are evaluated when it is made,
/// each operation at a density is then a handful of scalar operations (df_dn one pass over the
/// components, df_dt one over the pairs for da/dT).
class Cubic::Tx {
public:
    Tx(const Cubic& model, double t, std::span<const double> x);
    /// At the unit composition x = e_i.
    Tx(const Cubic& model, double t, std::span<const double> x, std::size_t i);

    [[nodiscard]] double helmholtz(double rho) const;
    [[nodiscard]] double df_dt(double rho) const;
    [[nodiscard]] double df_dv(double rho) const;
    [[nodiscard]] DVec df_dn(double rho) const;
    /// ln phi_i at rho against the pressure P (t: this residual's temperature), df_dn + ln(rho R T / P)
    /// with its repulsive logarithm and ln Z taken as one.
    [[nodiscard]] DVec lnphi_against(double t, double rho, double p) const;
    /// The second composition derivatives in closed form, O(n^2).
    void composition_hessian(double rho, CompositionHessian& out) const;
    /// d^2(nF)/dT dn_i at constant V into f_tn and d^2F/dT dV as the result, in closed form, O(n^2).
    double temperature_derivatives(double rho, DVec& f_tn) const;
    /// The model's derivatives at fixed amounts (`Cubic::fixed_composition_derivatives`) of the amounts
    /// x in the volume sum x / rho.
    void fixed_composition_derivatives(double rho, ResidualDerivatives& out) const;
    /// The derivatives of the total residual along n = x + s dn at constant (T, V), one mole, in closed
    /// form: one pass over the pairs, then scalar Taylor arithmetic.
    void directional_derivatives(double rho, std::span<const double> dn, DirectionalDerivatives& out) const;
    /// The densities where the pressure equals P > 0, from the cubic in Z = P (v + c)/(RT); none for
    /// P <= 0.
    [[nodiscard]] DensityRoots density_roots(double p) const;
    /// Whether P > 0 is met at one density at most (the cubic in Z has one real root), decided without
    /// solving for it.
    [[nodiscard]] bool single_density_root(double p) const;
    [[nodiscard]] double max_density() const noexcept { return max_density_; }
    [[nodiscard]] static constexpr PackingLimit packing_limit() noexcept { return {max_density_share, true}; }
    void set_temperature(double t);
    /// The residual at the same T for the composition x (which must outlive it), keeping what depends on
    /// T alone (alpha): the same values as a residual made at (T, x).
    void set_composition(std::span<const double> x);
    [[nodiscard]] const MixedParameters& mixed() const noexcept { return mixture_.mixed; }
    /// dF/dv as a function of rho at this (T, x), for every scalar type.
    template <class S>
    [[nodiscard]] S df_dv_at(const S& rho) const {
        const MixedParameters& m = mixture_.mixed;
        return cubic_df_dv(m.a, m.b, m.c, Deltas{m.delta1, m.delta2}, t_, rho);
    }
    /// P [Pa] and dP/drho at constant (T, x) at rho (t: this residual's temperature), in closed form. With
    /// e = 1 + (c - b) rho and d_k = 1 + (c + delta_k b) rho, P = RT rho/e - a rho^2/(d1 d2) and
    /// dP/drho = RT/e^2 - a rho (d1 + d2)/(d1 d2)^2: two divisions that do not wait on each other,
    /// where a dual pass through dF/dv waits on a chain of them (the density searches' hot operation).
    [[nodiscard]] std::pair<double, double> pressure_and_slope(double t, double rho) const {
        const MixedParameters& m = mixture_.mixed;
        const double e = 1.0 + (m.c - m.b) * rho;
        const double d1 = 1.0 + (m.c + m.delta1 * m.b) * rho;
        const double d2 = 1.0 + (m.c + m.delta2 * m.b) * rho;
        const double rt = gas_constant * t;
        const double inv_e = 1.0 / e, inv_q = 1.0 / (d1 * d2);
        const double attraction = m.a * rho * inv_q;
        return {rt * rho * inv_e - attraction * rho, rt * inv_e * inv_e - attraction * (d1 + d2) * inv_q};
    }
    /// F as a function of rho at this (T, x), for every scalar type.
    template <class S>
    [[nodiscard]] S alphar_at(const S& rho) const {
        const MixedParameters& m = mixture_.mixed;
        return cubic_helmholtz(S(m.a), S(m.b), S(m.c), Deltas{m.delta1, m.delta2}, S(t_), rho);
    }

private:
    const Cubic* model_;
    double t_;
    std::span<const double> x_;
    Mixture mixture_;
    double max_density_;  // the model's max_density(x), read by every step of a density search
};
static_assert(Residual<Cubic>);
static_assert(HasCompositionHessian<Cubic::Tx>);
static_assert(HasDensityRoots<Cubic::Tx>);
static_assert(HasTemperatureDerivatives<Cubic::Tx>);
static_assert(HasDirectionalDerivatives<Cubic::Tx>);

inline Cubic::Tx Cubic::at(double t, std::span<const double> x) const { return Tx(*this, t, x); }
inline Cubic::Tx Cubic::at_unit(double t, std::span<const double> x, std::size_t i) const {
    return Tx(*this, t, x, i);
}
inline double Cubic::df_dt(double t, double rho, std::span<const double> x) const { return at(t, x).df_dt(rho); }
inline DVec Cubic::df_dn(double t, double rho, std::span<const double> x) const { return at(t, x).df_dn(rho); }

}  // namespace ozra::cubic
