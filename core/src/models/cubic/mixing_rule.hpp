#pragma once

#include <concepts>
#include <cstddef>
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

/// The quadratic sums at (T, x). With s_i = sqrt(a_i alpha_i) (as sqrt(a_i) sqrt(alpha_i)) and the row sums
///   w_i = sum_j x_j s_j (1 - k_ij(T))
/// the mixture's a = sum_i x_i s_i w_i. The classic pair means b_ij = (b_i + b_j)/2 make b and c linear
/// in x: with X = sum_j x_j and B = sum_j x_j b_j, b = sum_ij x_i x_j b_ij = X B (and c alike), summed in
/// O(n). The composition derivatives follow from the rows and these sums without another pass over
/// the pairs.
struct Mixture {
    /// For n components, with s and w to be written (a constructor, so that making one does not zero
    /// the inline storage of both vectors).
    explicit Mixture(std::size_t n) : s(n, for_overwrite), w(n, for_overwrite) {}

    MixedParameters mixed{};
    DVec s;
    DVec w;
    double x_sum = 0.0;  // X = sum_j x_j
    double b_sum = 0.0;  // sum_j x_j b_j
    double c_sum = 0.0;  // sum_j x_j c_j

    /// d(nb)/dn_i = 2 sum_j b_ij x_j - b = b_i X + B (1 - X), exactly b_i where X = 1; likewise for c.
    [[nodiscard]] double dbdn(double b_i) const noexcept { return b_i * x_sum + b_sum * (1.0 - x_sum); }
    [[nodiscard]] double dcdn(double c_i) const noexcept { return c_i * x_sum + c_sum * (1.0 - x_sum); }
};

/// Composition derivatives for one mole: d(nb)/dn_i, d(nc)/dn_i and (1/n) d(n^2 a)/dn_i.
struct DwDni {
    DVec dbdn;
    DVec dcdn;
    DVec dadn;
};

/// What the rule reads at every evaluation besides the parameters, formed once per model: the square
/// roots of a_i, the co-volumes less the shifts, and whether any volume shift is nonzero.
struct PairTables {
    DVec sqrt_a;    // sqrt(a_i)
    DVec covolume;  // b_i - c_i [m3/mol], the pole of a pure component
    bool shifted = false;

    static PairTables from(const CubicParameters& p);
};

template <class M>
concept MixingRuleModel = requires(double t, std::span<const double> x, const CubicParameters& p,
                                   const PairTables& tables, const Mixture& mixture) {
    { M::apply(t, x, p, tables) } -> std::same_as<Mixture>;
    { M::dw_dt(t, x, mixture, p) } -> std::same_as<double>;
    { M::dw_dni(mixture, p) } -> std::same_as<DwDni>;
};

/// The van der Waals one-fluid quadratic rule: a = sum_ij x_i x_j sqrt(a_i alpha_i) sqrt(a_j alpha_j)
/// (1 - k_ij(T)), b and c the mole-fraction-weighted pair means; all sums over ordered pairs. One
/// square root per component, and rows summed in four interleaved partial sums, which the compiler
/// turns into vector instructions with the same results on every instruction set.
struct Quadratic {
    /// The mixture alone, as `apply` computes it.
    static MixedParameters mixed(double t, std::span<const double> x, const CubicParameters& p,
                                 const PairTables& tables);
    /// alpha, the square roots and one pass over the pairs.
    static Mixture apply(double t, std::span<const double> x, const CubicParameters& p, const PairTables& tables);
    /// `apply` for the unit composition x = e_i, pure component i, in O(n): the rows are column i of
    /// the pair matrices, and the other components add exact zeros to every sum.
    static Mixture apply_unit(double t, std::size_t i, const CubicParameters& p, const PairTables& tables);
    /// The mixture of `apply` at another temperature for the same x: recomputes only what depends
    /// on T (alpha, s, w, a), to the same values `apply` gives at (t, x).
    static void at_temperature(Mixture& mixture, double t, std::span<const double> x, const CubicParameters& p,
                               const PairTables& tables);
    /// The mixture of `apply` at the same T for another x: keeps s (alpha), recomputes the rest, to the
    /// same values `apply` gives at (t, x).
    static void at_composition(Mixture& mixture, double t, std::span<const double> x, const CubicParameters& p,
                               const PairTables& tables);
    /// d s_i/dT = a_i alpha'_i / (2 s_i) [Pa^0.5 m3/(mol K)] of the mixture of `apply` at T.
    static DVec ds_dt(double t, const Mixture& mixture, const CubicParameters& p);
    /// da/dT at fixed x [Pa m6/(mol2 K)]: sum_i x_i w_i a_i alpha'_i / s_i - sum_ij x_i s_i x_j s_j k'_ij,
    /// from the mixture of `apply` at the same (T, x).
    static double dw_dt(double t, std::span<const double> x, const Mixture& mixture, const CubicParameters& p);
    /// From the row sums and the linear sums of `apply`.
    static DwDni dw_dni(const Mixture& mixture, const CubicParameters& p);
};
static_assert(MixingRuleModel<Quadratic>);

}  // namespace ozra::cubic
