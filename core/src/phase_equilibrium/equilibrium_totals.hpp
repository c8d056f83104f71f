#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "consts.hpp"
#include "phase_equilibrium/equilibrium.hpp"
#include "phase_equilibrium/fugacity.hpp"
#include "phase_equilibrium/phase_envelope.hpp"
#include "state/caloric.hpp"
#include "util/linear_solve.hpp"
#include "util/matrix.hpp"
#include "util/small_buffer.hpp"

namespace ozra {

/// The quantities a caloric flash is given.
enum class Quantity { Enthalpy, Entropy, InternalEnergy, Volume };

namespace caloric_flash_detail {

/// The totals of an equilibrium per mole of feed, and their derivatives along it: in T at fixed P and
/// in P at fixed T (the phase amounts changing so that the fugacities stay equal).
struct Totals {
    double h = 0.0, s = 0.0, v = 0.0;
    double dh_dt = 0.0;  // Cp of the equilibrium
    double dv_dt = 0.0, dv_dp = 0.0;
    [[nodiscard]] double u(double p) const { return h - p * v; }
    [[nodiscard]] double ds_dt(double t) const { return dh_dt / t; }
    // dS/dP = -dV/dT (G_eq(T, P) is the function whose derivatives S and V are), dH/dP = V + T dS/dP
    [[nodiscard]] double du_dt(double p) const { return dh_dt - p * dv_dt; }
    [[nodiscard]] double du_dp(double t, double p) const { return -t * dv_dt - p * dv_dp; }
};

/// How a two-phase equilibrium moves with T at fixed P and with P at fixed T: the slopes of ln K_i =
/// ln(x_i(phase 0) / x_i(phase 1)) and of the phases' densities (at their compositions: a start for the
/// next density solve). Empty where not known.
struct SplitSlopes {
    DVec lnk_dt, lnk_dp;
    std::array<double, 2> rho_dt{}, rho_dp{};
    [[nodiscard]] bool known() const noexcept { return lnk_dt.size() > 0; }
};

/// The Jacobian of ln f_ik - ln f_iK (k < K - 1, the last phase taking the rest of the feed) in the
/// amounts n_jl = beta_l x_jl of the present components `index`:
///   A[(k,i),(l,j)] = delta_kl M^k_ij + M^K_ij, M^k_ij = (delta_ij / x_ik - 1 + N d ln phi_ik/dn_jk) / beta_k,
/// written row-major into `a` with rows `stride` apart (so that it can border a larger system).
inline void amount_jacobian(const Equilibrium& eq, std::span<const std::size_t> index,
                            std::span<const LnPhiDerivatives> d, double* a, std::size_t stride) {
    const std::size_t m = index.size(), last = eq.count - 1;
    const auto block = [&](std::size_t k, std::size_t ai, std::size_t bj) {
        const std::size_t i = index[ai], j = index[bj];
        return ((ai == bj ? 1.0 / eq.phases[k].x[i] : 0.0) - 1.0 + d[k].dn(i, j)) / eq.fractions[k];
    };
    for (std::size_t k = 0; k < last; ++k)
        for (std::size_t ai = 0; ai < m; ++ai)
            for (std::size_t l = 0; l < last; ++l)
                for (std::size_t bj = 0; bj < m; ++bj)
                    a[(k * m + ai) * stride + l * m + bj] = (k == l ? block(k, ai, bj) : 0.0) + block(last, ai, bj);
}

/// The totals of `eq` at (T, P), or nothing where the change of the phase amounts has no solution
/// (a single component in two phases: at its saturation temperature H is not a function of T). For
/// two phases, `slopes` (where given) receives how the split moves.
template <Residual R>
std::optional<Totals> totals(const EquationOfState<R>& eos, const Equilibrium& eq, std::span<const bool> present,
                             SplitSlopes* slopes = nullptr) {
    const auto& model = eos.residual();
    const auto& properties = model.properties();
    const double t = eq.t, rt = gas_constant * t;
    const std::size_t n = present.size();
    SmallVector<std::size_t, inline_components> present_at(n, 0);
    std::size_t m = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (present[i]) present_at[m++] = i;
    const std::span<const std::size_t> index(present_at.data(), m);
    const std::size_t phases = eq.count;
    Totals out;
    std::array<LnPhiDerivatives, max_phases> d;
    for (std::size_t k = 0; k < phases; ++k) {
        const PhaseState& phase = eq.phases[k];
        const double beta = eq.fractions[k];
        // one residual at the phase's (T, x) for its caloric properties and its ln phi derivatives
        const auto tx = eos.at(t, phase.x.span());
        const Caloric c(residual_caloric(model, tx, t, phase.rho, phase.x.span()),
                        ideal_gas::mixture(properties.ideal_gas, t, phase.rho, phase.x.span()));
        out.h += beta * c.enthalpy(false);
        out.s += beta * c.entropy(false);
        out.v += beta / phase.rho;
        out.dh_dt += beta * c.isobaric_heat_capacity(false);
        const ResidualCaloric& r = c.residual();
        out.dv_dt += beta * r.isobaric_expansivity() / phase.rho;
        out.dv_dp -= beta / (phase.rho * phase.rho * r.dp_drho);
        if (slopes && phases == 2) {
            slopes->rho_dt[k] = -phase.rho * r.isobaric_expansivity();
            slopes->rho_dp[k] = 1.0 / r.dp_drho;
        }
        if (phases > 1) lnphi_derivatives_with(eos, tx, t, phase.rho, phase.x.span(), true, d[k]);
    }
    if (phases == 1) return out;
    // The amounts n_ik = beta_k x_ik of the phases k < K - 1 (the last phase takes the rest of the
    // feed) change so that ln f_ik - ln f_iK stays zero: A dn = -(d ln phi_k - d ln phi_K) / dT (or dP).
    const std::size_t last = phases - 1, size = last * m;
    Matrix a(size, 0.0);
    amount_jacobian(eq, index, std::span<const LnPhiDerivatives>(d.data(), phases), a.row(0), size);
    DVec by_t(size), by_p(size);
    for (std::size_t k = 0; k < last; ++k)
        for (std::size_t ai = 0; ai < m; ++ai) {
            const std::size_t i = index[ai];
            by_t[k * m + ai] = -(d[k].dt[i] - d[last].dt[i]);
            by_p[k * m + ai] = -(d[k].dp[i] - d[last].dp[i]);
        }
    Matrix lu = a;
    if (!lu_solve(std::span<double>(lu.row(0), size * size), size, std::span<double>(by_t.data(), size)))
        return std::nullopt;
    lu = a;
    if (!lu_solve(std::span<double>(lu.row(0), size * size), size, std::span<double>(by_p.data(), size)))
        return std::nullopt;
    // partial molar enthalpies and volumes differ between phases by their residual parts:
    //   h_ik - h_iK = -R T^2 (d ln phi_ik/dT - d ln phi_iK/dT),  v_ik - v_iK = R T (d ln phi_ik/dP - ...)
    for (std::size_t k = 0; k < last; ++k)
        for (std::size_t ai = 0; ai < m; ++ai) {
            const std::size_t i = index[ai];
            const double dh = -rt * t * (d[k].dt[i] - d[last].dt[i]);
            const double dv = rt * (d[k].dp[i] - d[last].dp[i]);
            out.dh_dt += dh * by_t[k * m + ai];
            out.dv_dt += dv * by_t[k * m + ai];
            out.dv_dp += dv * by_p[k * m + ai];
        }
    if (slopes && phases == 2) {
        // n_i0 = beta_0 x_i0 changes by dn_i, n_i1 by -dn_i: d ln x_ik = (dn_ik / n_ik) - d beta_k / beta_k
        const auto ln_k_slope = [&](const DVec& dn, DVec& out_slope) {
            out_slope = DVec(n, 0.0);
            double dbeta = 0.0;
            for (std::size_t ai = 0; ai < m; ++ai) dbeta += dn[ai];
            const double b0 = eq.fractions[0], b1 = eq.fractions[1];
            for (std::size_t ai = 0; ai < m; ++ai) {
                const std::size_t i = index[ai];
                const double d0 = dn[ai] / (b0 * eq.phases[0].x[i]) - dbeta / b0;
                const double d1 = -dn[ai] / (b1 * eq.phases[1].x[i]) + dbeta / b1;
                out_slope[i] = d0 - d1;
            }
        };
        ln_k_slope(by_t, slopes->lnk_dt);
        ln_k_slope(by_p, slopes->lnk_dp);
    }
    return out;
}

/// The value of `quantity` from the totals at P.
inline double value_of(Quantity quantity, const Totals& c, double p) {
    switch (quantity) {
        case Quantity::Enthalpy: return c.h;
        case Quantity::Entropy: return c.s;
        case Quantity::InternalEnergy: return c.u(p);
        case Quantity::Volume: return c.v;
    }
    return c.h;
}

inline std::string quantity_name(Quantity quantity) {
    switch (quantity) {
        case Quantity::Enthalpy: return "enthalpy";
        case Quantity::Entropy: return "entropy";
        case Quantity::InternalEnergy: return "internal energy";
        case Quantity::Volume: return "volume";
    }
    return "";
}

/// The value of `quantity` of phase k of `eq`, per mole of that phase.
template <Residual R>
double phase_value(const EquationOfState<R>& eos, const Equilibrium& eq, std::size_t k, Quantity quantity) {
    const auto& model = eos.residual();
    const PhaseState& phase = eq.phases[k];
    // from the residual at the phase's (T, x), in closed form where it gives one, as `totals` does
    const Caloric c(residual_caloric(model, eos.at(eq.t, phase.x.span()), eq.t, phase.rho, phase.x.span()),
                    ideal_gas::mixture(model.properties().ideal_gas, eq.t, phase.rho, phase.x.span()));
    Totals one;
    one.h = c.enthalpy(false);
    one.s = c.entropy(false);
    one.v = 1.0 / phase.rho;
    return value_of(quantity, one, eq.p);
}

/// The value of `quantity` of the equilibrium per mole of feed, summed over its phases (where the
/// derivatives along it have no solution).
template <Residual R>
double phase_sum(const EquationOfState<R>& eos, const Equilibrium& eq, Quantity quantity) {
    double sum = 0.0;
    for (std::size_t k = 0; k < eq.count; ++k) sum += eq.fractions[k] * phase_value(eos, eq, k, quantity);
    return sum;
}

/// The equilibrium where the value jumps across a temperature (or pressure) interval too narrow to
/// resolve (a single component, an azeotrope, or the three-phase line of a binary at given P): the
/// phases on both sides coexist there, at the temperature and pressure of `below`, in the amounts that
/// give the feed and the given value (least squares over the mass balance and the value, which are
/// consistent). Nothing where no such amounts are non-negative.
template <Residual R>
std::optional<Equilibrium> coexistence(const EquationOfState<R>& eos, std::span<const double> z,
                                       std::span<const bool> present, const Equilibrium& below,
                                       const Equilibrium& above, Quantity quantity, double target) {
    Equilibrium eq = below;
    for (std::size_t k = 0; k < above.count; ++k) {
        bool same = false;
        for (std::size_t l = 0; l < eq.count && !same; ++l) {
            double distance = 0.0;
            for (std::size_t i = 0; i < z.size(); ++i)
                if (present[i])
                    distance = std::max(distance, std::fabs(std::log(above.phases[k].x[i] / eq.phases[l].x[i])));
            same = distance < 1e-6 && std::fabs(std::log(above.phases[k].rho / eq.phases[l].rho)) < 1e-6;
        }
        if (!same && eq.count < max_phases) eq.phases[eq.count++] = above.phases[k];
    }
    const std::size_t phases = eq.count;
    if (phases < 2) return std::nullopt;
    // every phase at the one temperature, on its own root at P
    for (std::size_t k = 0; k < phases; ++k)
        if (!reevaluate(eos, eq.t, eq.p, eq.phases[k])) return std::nullopt;
    // rows: the present components' balances and the value; columns: the phase amounts
    std::vector<std::size_t> index;
    for (std::size_t i = 0; i < z.size(); ++i)
        if (present[i]) index.push_back(i);
    const std::size_t rows = index.size() + 1;
    std::vector<double> value(phases);
    for (std::size_t k = 0; k < phases; ++k) value[k] = phase_value(eos, eq, k, quantity);
    double scale = 0.0;
    for (const double v : value) scale = std::max(scale, std::fabs(v));
    if (!(scale > 0.0)) return std::nullopt;
    Matrix normal(phases, 0.0);
    DVec rhs(phases, 0.0);
    for (std::size_t r = 0; r < rows; ++r) {
        const double b = r < index.size() ? z[index[r]] : target / scale;
        for (std::size_t k = 0; k < phases; ++k) {
            const double ak = r < index.size() ? eq.phases[k].x[index[r]] : value[k] / scale;
            rhs[k] += ak * b;
            for (std::size_t l = 0; l < phases; ++l) {
                const double al = r < index.size() ? eq.phases[l].x[index[r]] : value[l] / scale;
                normal(k, l) += ak * al;
            }
        }
    }
    if (!lu_solve(std::span<double>(normal.row(0), phases * phases), phases, std::span<double>(rhs.data(), phases)))
        return std::nullopt;
    for (std::size_t k = 0; k < phases; ++k) {
        if (rhs[k] < -1e-9) return std::nullopt;
        eq.fractions[k] = std::max(rhs[k], 0.0);
    }
    return eq;
}


/// A single component's liquid and vapour at its saturation temperature at P (`t` empty) or its
/// saturation pressure at T, in the amounts that give the value `target` of `quantity`, where it lies
/// between theirs; nothing where it does not, or where there is no saturation point (above the
/// critical point). There the value jumps, which a search would only locate.
template <Residual R>
std::optional<Equilibrium> saturated(const EquationOfState<R>& eos, std::span<const double> z,
                                     std::optional<double> t, std::optional<double> p, Quantity quantity,
                                     double target) {
    auto eq = saturation_point_or_envelope(eos, SaturationKind::Bubble, z, t, p);
    if (!eq || eq->count != 2) return std::nullopt;
    const double a = phase_value(eos, *eq, 0, quantity), b = phase_value(eos, *eq, 1, quantity);
    const double share = (target - a) / (b - a);  // of phase 1
    if (!(share >= 0.0 && share <= 1.0)) return std::nullopt;
    eq->fractions = {1.0 - share, share, 0.0, 0.0};
    return std::move(*eq);
}

}  // namespace caloric_flash_detail

}  // namespace ozra
