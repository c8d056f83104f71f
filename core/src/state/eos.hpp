#pragma once

#include <cmath>
#include <span>
#include <utility>

#include "consts.hpp"
#include "residual/residual.hpp"

namespace ozra {

/// Z = 1 - F_v / rho, the compressibility factor from F_v = df_dv at (T, rho).
[[nodiscard]] inline double compressibility_from(double rho, double fv) noexcept { return 1.0 - fv / rho; }

/// The model pressure Z rho R T [Pa] from F_v = df_dv at (T, rho), as T ((1 - F_v/rho) rho R): the one
/// expression of every pressure (properties, density solver, states).
[[nodiscard]] inline double pressure_from(double t, double rho, double fv) noexcept {
    return t * (compressibility_from(rho, fv) * rho * gas_constant);
}

/// G^res/(RT) = F + (Z - 1) - ln Z, the residual Gibbs energy at (T, P) over RT from F and Z.
[[nodiscard]] inline double reduced_gibbs_from(double f, double z) noexcept { return f + (z - 1.0) - std::log(z); }

/// S^res(T, rho, x)/R = -F - T F_T, the residual entropy at (T, rho) over R from F and F_T = df_dt.
[[nodiscard]] inline double reduced_tv_entropy_from(double t, double f, double ft) noexcept { return -f - t * ft; }

/// Turns the residual operations of one model into the residual properties of a fluid. Immutable;
/// shared by reference counting between the Python handle and every state made from it. Each
/// property is one pass over the residual operations it needs, evaluated in the listed order.
template <Residual R>
class EquationOfState {
public:
    explicit EquationOfState(R residual) : residual_(std::move(residual)) {}

    [[nodiscard]] const R& residual() const noexcept { return residual_; }
    [[nodiscard]] std::size_t components() const noexcept { return residual_.components(); }

    /// rho R T [Pa]
    [[nodiscard]] static double ideal_gas_pressure(double t, double rho) noexcept { return rho * (t * gas_constant); }

    /// The residual at fixed (T, x), for evaluations at many densities.
    [[nodiscard]] auto at(double t, std::span<const double> x) const { return residual_.at(t, x); }

    /// Z rho R T [Pa]
    [[nodiscard]] double pressure(double t, double rho, std::span<const double> x) const {
        return pressure_from(t, rho, residual_.df_dv(t, rho, x));
    }

    /// Z = 1 - F_v / rho
    [[nodiscard]] double compressibility(double t, double rho, std::span<const double> x) const {
        return compressibility_from(rho, residual_.df_dv(t, rho, x));
    }

    /// A^res = R T F [J/mol]
    [[nodiscard]] double helmholtz(double t, double rho, std::span<const double> x) const {
        return t * gas_constant * residual_.helmholtz(t, rho, x);
    }

    /// S^res(T, rho, x) = R (-F - T F_T) [J/(mol K)]
    [[nodiscard]] double tv_entropy(double t, double rho, std::span<const double> x) const {
        return tv_entropy(residual_.at(t, x), t, rho);
    }

    /// S^res(T, P, x) = S^res(T, rho, x) + R ln Z [J/(mol K)]
    [[nodiscard]] double tp_entropy(double t, double rho, std::span<const double> x) const {
        const auto r = residual_.at(t, x);
        const double fv = r.df_dv(rho);
        const double ft = r.df_dt(rho);
        const double f = r.helmholtz(rho);
        const double z = compressibility_from(rho, fv);
        return gas_constant * std::log(z) + reduced_tv_entropy_from(t, f, ft) * gas_constant;
    }

    /// ln phi_i = d(nF)/dn_i - ln Z
    [[nodiscard]] DVec lnphi(double t, double rho, std::span<const double> x) const {
        return lnphi(residual_.at(t, x), t, rho);
    }

    /// mu_i^res(T, P, x) = R T ln phi_i [J/mol]
    [[nodiscard]] DVec chem_pot(double t, double rho, std::span<const double> x) const {
        return chem_pot(residual_.at(t, x), t, rho);
    }

    /// G^res(T, P, x) = R T (F + (Z - 1) - ln Z) [J/mol]
    [[nodiscard]] double gibbs(double t, double rho, std::span<const double> x) const {
        return gibbs(residual_.at(t, x), t, rho);
    }

    [[nodiscard]] double max_density(std::span<const double> x) const { return residual_.max_density(x); }

    // The same properties from the residual at fixed (T, x) made by `at(t, x)`, for evaluations at many
    // densities or temperatures: the values of the methods above at (t, rho, x).
    template <TxResidual E>
    [[nodiscard]] static double pressure(const E& r, double t, double rho) {
        return pressure_from(t, rho, r.df_dv(rho));
    }
    template <TxResidual E>
    [[nodiscard]] static double compressibility(const E& r, double, double rho) {
        return compressibility_from(rho, r.df_dv(rho));
    }
    template <TxResidual E>
    [[nodiscard]] static double helmholtz(const E& r, double t, double rho) {
        return t * gas_constant * r.helmholtz(rho);
    }
    template <TxResidual E>
    [[nodiscard]] static double tv_entropy(const E& r, double t, double rho) {
        const double ft = r.df_dt(rho);
        const double f = r.helmholtz(rho);
        return reduced_tv_entropy_from(t, f, ft) * gas_constant;
    }
    template <TxResidual E>
    [[nodiscard]] static DVec lnphi(const E& r, double, double rho) {
        DVec fn = r.df_dn(rho);
        const double lnz = std::log(compressibility_from(rho, r.df_dv(rho)));
        for (double& v : fn) v -= lnz;
        return fn;
    }
    template <TxResidual E>
    [[nodiscard]] static DVec chem_pot(const E& r, double t, double rho) {
        DVec mu = lnphi(r, t, rho);
        const double rt = t * gas_constant;
        for (double& v : mu) v = rt * v;
        return mu;
    }
    template <TxResidual E>
    [[nodiscard]] static double gibbs(const E& r, double t, double rho) {
        const double f = r.helmholtz(rho);
        const double z = compressibility_from(rho, r.df_dv(rho));
        return t * gas_constant * reduced_gibbs_from(f, z);
    }

private:
    R residual_;
};

}  // namespace ozra
