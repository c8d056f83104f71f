#pragma once

#include <concepts>
#include <span>

#include "models/cubic/parameters.hpp"
#include "util/small_buffer.hpp"

namespace ozra::cubic {

/// Mixture parameters of the cubic equation at (T, x).
struct MixedParameters {
    double b;       // m3/mol
    double c;       // m3/mol
    double a;       // Pa m6/mol2, with alpha and kij
    double delta1;
    double delta2;
};

/// The quadratic sums at (T, x): the mixture parameters and, per component i, the row sums
/// S_a,i = sum_j (a_ij x_j) sqrt(alpha_i alpha_j) (1 - k_ij), S_b,i = sum_j b_ij x_j and S_c,i, from which
/// the composition derivatives follow without another pass over the pairs.
struct Mixture {
    MixedParameters mixed;
    DVec sa;
    DVec sb;
    DVec sc;
};

/// Composition derivatives for one mole: d(nb)/dn_i, d(nc)/dn_i and (1/n) d(n^2 a)/dn_i.
struct DwDni {
    DVec dbdn;
    DVec dcdn;
    DVec dadn;
};

/// Every operation takes the alpha values alpha_i(T) of the components, evaluated once by the caller.
template <class M>
concept MixingRuleModel = requires(double t, std::span<const double> x, std::span<const double> alpha,
                                   const CubicParameters& p, const Mixture& mixture) {
    { M::apply(t, x, alpha, p) } -> std::same_as<Mixture>;
    { M::dw_dt(t, x, alpha, p) } -> std::same_as<double>;
    { M::dw_dni(mixture) } -> std::same_as<DwDni>;
};

/// The van der Waals one-fluid quadratic rule: a = sum_ij x_i x_j sqrt(a_i a_j alpha_i alpha_j)(1 - k_ij(T)),
/// b and c the mole-fraction-weighted pair means; all sums over ordered pairs.
struct Quadratic {
    /// One pass over the pairs.
    static Mixture apply(double t, std::span<const double> x, std::span<const double> alpha, const CubicParameters& p);
    /// da/dT at fixed x [Pa m6/(mol2 K)]
    static double dw_dt(double t, std::span<const double> x, std::span<const double> alpha, const CubicParameters& p);
    /// From the row sums of `apply`.
    static DwDni dw_dni(const Mixture& mixture);
};
static_assert(MixingRuleModel<Quadratic>);

}  // namespace ozra::cubic
