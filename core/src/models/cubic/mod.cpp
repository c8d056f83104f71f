#include "models/cubic/mod.hpp"

#include <array>
#include <cmath>

#include "consts.hpp"
#include "util/cubic_equation.hpp"

namespace ozra::cubic {
namespace {

constexpr double r = gas_constant;
constexpr double r_inv = gas_constant_inv;

/// The shared intermediate terms of the residual at one density.
struct Terms {
    double v;   // molar volume
    double V;   // v + c
    double E;   // V - b, distance to the pole
    double D1;  // V + delta1 b
    double D2;  // V + delta2 b
};

Terms intermediates(const MixedParameters& m, double rho) {
    Terms s;
    s.v = 1.0 / rho;
    s.V = m.c + s.v;
    s.E = s.V - m.b;
    s.D1 = m.b * m.delta1 + s.V;
    s.D2 = m.b * m.delta2 + s.V;
    return s;
}

/// Q = ln(E/v), the repulsive logarithm.
double repulsive_log(const Terms& s) { return std::log(s.E / s.v); }
/// G = ln(D2/D1)/R/b/(delta2 - delta1)
double attractive_g(const MixedParameters& m, const Terms& s) {
    return std::log(s.D2 / s.D1) / r / m.b / (m.delta2 - m.delta1);
}
/// H = (1/R)/D1/D2
double attractive_h(const Terms& s) { return r_inv / s.D1 / s.D2; }

/// F at (T, rho) of a mixture.
double helmholtz_of(const MixedParameters& m, double t, double rho) {
    const Terms s = intermediates(m, rho);
    const double l = std::log(s.D2 / s.D1);
    return l / (-r) / m.b / (m.delta2 - m.delta1) * m.a / t - repulsive_log(s);
}

/// dF/dv at (T, rho) of a mixture.
double df_dv_of(const MixedParameters& m, double t, double rho) {
    return cubic_df_dv(m.a, m.b, m.c, Deltas{m.delta1, m.delta2}, t, rho);
}

/// d(nF)/dn_i at the point of `s`, with q the repulsive logarithm ln(E/v) (or that less ln Z, which
/// gives ln phi instead).
DVec composition_terms(const Mixture& mix, const CubicParameters& p, double t, const Terms& s, double q) {
    const MixedParameters& m = mix.mixed;
    const double g = attractive_g(m, s);
    const double h = attractive_h(s);
    const double a_t = m.a / t;
    const double kb = ((g - s.V * h) / m.b) * a_t + 1.0 / s.E;
    const double ka = g / t;
    const double kc = a_t * h - 1.0 / s.E;
    // The composition derivatives of `Quadratic::dw_dni`, formed in line.
    const std::size_t n = mix.w.size();
    DVec result(n, for_overwrite);
    for (std::size_t i = 0; i < n; ++i) {
        const double sa = mix.s[i] * mix.w[i];
        const double dbdn = mix.dbdn(p.b[i]), dcdn = mix.dcdn(p.c[i]), dadn = sa + sa;
        result[i] = -q + ((kb * dbdn - ka * dadn) + kc * dcdn);
    }
    return result;
}

}  // namespace

Cubic::Tx::Tx(const Cubic& model, double t, std::span<const double> x)
    : model_(&model),
      t_(t),
      x_(x),
      mixture_(Quadratic::apply(t, x, model.parameters_, model.tables_)),
      max_density_(model.max_density(x)) {}

Cubic::Tx::Tx(const Cubic& model, double t, std::span<const double> x, std::size_t i)
    : model_(&model),
      t_(t),
      x_(x),
      mixture_(Quadratic::apply_unit(t, i, model.parameters_, model.tables_)),
      max_density_(model.max_density(x)) {}

void Cubic::Tx::set_composition(std::span<const double> x) {
    x_ = x;
    Quadratic::at_composition(mixture_, t_, x, model_->parameters_, model_->tables_);
    max_density_ = model_->max_density(x);
}

void Cubic::Tx::set_temperature(double t) {
    t_ = t;
    Quadratic::at_temperature(mixture_, t, x_, model_->parameters_, model_->tables_);
}

double Cubic::Tx::helmholtz(double rho) const { return helmholtz_of(mixture_.mixed, t_, rho); }

double Cubic::Tx::df_dt(double rho) const {
    const MixedParameters& m = mixture_.mixed;
    const double g = attractive_g(m, intermediates(m, rho));
    const double da_dt = Quadratic::dw_dt(t_, x_, mixture_, model_->parameters_);
    return (m.a * g) / (t_ * t_) - (g / t_) * da_dt;
}

double Cubic::Tx::df_dv(double rho) const { return df_dv_of(mixture_.mixed, t_, rho); }

// The properties at one point take the mixing rule into their own body (all of it, across files when
// the build links with LTO): for a pure fluid the mixture is then a few operations that the processor
// overlaps with the rest, instead of a call whose results come back through memory.
[[gnu::flatten]] double Cubic::helmholtz(double t, double rho, std::span<const double> x) const {
    return helmholtz_of(Quadratic::mixed(t, x, parameters_, tables_), t, rho);
}

[[gnu::flatten]] double Cubic::df_dv(double t, double rho, std::span<const double> x) const {
    return df_dv_of(Quadratic::mixed(t, x, parameters_, tables_), t, rho);
}

DVec Cubic::Tx::df_dn(double rho) const {
    const Terms s = intermediates(mixture_.mixed, rho);
    return composition_terms(mixture_, model_->parameters_, t_, s, repulsive_log(s));
}

DVec Cubic::Tx::lnphi_against(double t, double rho, double p) const {
    // -ln(E/v) + ln(rho R T/P) = -ln(E P/(R T)): the repulsive logarithm and ln Z in one
    const Terms s = intermediates(mixture_.mixed, rho);
    return composition_terms(mixture_, model_->parameters_, t_, s, std::log(s.E * p / (r * t)));
}

void Cubic::Tx::composition_hessian(double rho, CompositionHessian& out) const {
    // The total residual F(N, V, W = V + C, B, D) = -N ln((W - B)/V) - (D/T) g(W, B), with
    // g = ln((W + delta2 B)/(W + delta1 B)) / (R B (delta2 - delta1)), N b = B, N c = C and N^2 a = D
    // quadratic in n (Michelsen and Mollerup, 2007, ch. 3), differentiated twice; here N = 1.
    const MixedParameters& m = mixture_.mixed;
    const CubicParameters& p = model_->parameters_;
    const std::size_t n = x_.size();
    const Terms s = intermediates(m, rho);
    const double e_inv = 1.0 / s.E, e_inv2 = e_inv * e_inv;
    const double g = attractive_g(m, s);
    const double h = attractive_h(s);  // -dg/dW
    const double d12 = s.D1 * s.D2;
    const double g_b = -(g - s.V * h) / m.b;
    const double g_ww = h * (s.D1 + s.D2) / d12;
    const double g_wb = h * (m.delta1 * s.D2 + m.delta2 * s.D1) / d12;
    const double g_bb = -(2.0 * g_b + s.V * g_wb) / m.b;
    const double a_t = m.a / t_;
    const double f_nw = -e_inv, f_nb = e_inv;
    const double f_ww = e_inv2 - a_t * g_ww;
    const double f_wb = -e_inv2 - a_t * g_wb;
    const double f_wd = h / t_;
    const double f_bb = e_inv2 - a_t * g_bb;
    const double f_bd = -g_b / t_;
    const double f_w = -e_inv + a_t * h;
    const double f_b = e_inv - a_t * g_b;
    const double f_d = -g / t_;
    const DwDni d = Quadratic::dw_dni(mixture_, p);
    const double rt = r * t_;
    // With u_i = (b_i, c_i, d_i) the derivatives d(nb)/dn_i, d(nc)/dn_i and (1/n) d(n^2 a)/dn_i, and the
    // second derivatives of nb, nc and n^2 a, 2 b_ij - b_i - b_j, 2 c_ij - c_i - c_j and 2 a_ij, f(i, j) is
    //   lin_i + lin_j + u_i^T M u_j + 2 f_b b_ij + 2 f_w c_ij + 2 f_d s_i s_j (1 - k_ij),
    //   lin_i = (f_nb - f_b) b_i + (f_nw - f_w) c_i,
    //   M = [[f_bb, f_wb, f_bd], [f_wb, f_ww, f_wd], [f_bd, f_wd, 0]],
    // with M u_j formed once per component, and 2 b_ij = b_i + b_j, 2 c_ij = c_i + c_j (classic means)
    // taken into the linear terms: own_i = lin_i + f_b b_i + f_w c_i with the components' own b_i, c_i.
    out.f_nn = Matrix(n);
    out.dp_dn = DVec(n, for_overwrite);
    DVec lin(n, for_overwrite), mb(n, for_overwrite), mc(n, for_overwrite), md(n, for_overwrite);
    for (std::size_t j = 0; j < n; ++j) {
        const double bj = d.dbdn[j], cj = d.dcdn[j], dj = d.dadn[j];
        lin[j] = ((f_nb - f_b) * bj + (f_nw - f_w) * cj) + (f_b * p.b[j] + f_w * p.c[j]);
        mb[j] = f_bb * bj + f_wb * cj + f_bd * dj;
        mc[j] = f_wb * bj + f_ww * cj + f_wd * dj;
        md[j] = f_bd * bj + f_wd * cj;
        out.dp_dn[j] = -rt * (f_nw + f_ww * cj + f_wb * bj + f_wd * dj);
    }
    const double two_f_d = 2.0 * f_d;
    for (std::size_t i = 0; i < n; ++i) {
        const double bi = d.dbdn[i], ci = d.dcdn[i], di = d.dadn[i];
        const double si = two_f_d * mixture_.s[i];
        for (std::size_t j = 0; j <= i; ++j) {
            const double not_k = p.kij.one_minus_k(i, j, t_);
            const double f = (lin[i] + lin[j]) + (bi * mb[j] + ci * mc[j] + di * md[j]) + si * mixture_.s[j] * not_k;
            out.f_nn(i, j) = f;
            out.f_nn(j, i) = f;
        }
    }
    out.dp_dv = -rt * f_ww;
}

double Cubic::Tx::temperature_derivatives(double rho, DVec& f_tn) const {
    // The derivative in T of `df_dn` at constant V and n: T enters through a/T and through the rows
    // d(na)/dn_i = 2 s_i w_i, with s_i' = a_i alpha_i'/(2 s_i) and w_i' = sum_j x_j (s_j' (1 - k_ij) - s_j k_ij').
    const MixedParameters& m = mixture_.mixed;
    const CubicParameters& p = model_->parameters_;
    const std::size_t n = x_.size();
    const Terms s = intermediates(m, rho);
    const double g = attractive_g(m, s);
    const double h = attractive_h(s);
    const DVec ds = Quadratic::ds_dt(t_, mixture_, p);
    DVec dw(n, for_overwrite);
    double da = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        double row = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            row += x_[j] * (ds[j] * p.kij.one_minus_k(i, j, t_) - mixture_.s[j] * p.kij.slope(i, j));
        }
        dw[i] = row;
        da += x_[i] * (ds[i] * mixture_.w[i] + mixture_.s[i] * row);
    }
    const double a_t = m.a / t_;
    const double da_t = (da - a_t) / t_;  // d(a/T)/dT
    const double kb = (g - s.V * h) / m.b * da_t;
    const double kc = h * da_t;
    f_tn = DVec(n, for_overwrite);
    for (std::size_t i = 0; i < n; ++i) {
        const double dadn = 2.0 * mixture_.s[i] * mixture_.w[i];
        const double dadn_t = 2.0 * (ds[i] * mixture_.w[i] + mixture_.s[i] * dw[i]);
        const double dbdn = mixture_.dbdn(p.b[i]), dcdn = mixture_.dcdn(p.c[i]);
        f_tn[i] = (kb * dbdn + (g / (t_ * t_)) * dadn - (g / t_) * dadn_t) + kc * dcdn;
    }
    return kc;
}

namespace {

/// The coefficients (c2, c1, c0) of the cubic in Z = P (v + c)/(RT) whose roots are the densities at P > 0:
/// P (V - b)(V + delta1 b)(V + delta2 b) = RT (V + delta1 b)(V + delta2 b) - a (V - b), V = v + c, in
/// Z, A = a P/(RT)^2, B = b P/(RT), with s = delta1 + delta2 and q = delta1 delta2:
///   Z^3 + ((s - 1) B - 1) Z^2 + (A + q B^2 - s (B^2 + B)) Z - (A B + q B^2 (B + 1)) = 0.
std::array<double, 3> pressure_cubic(const MixedParameters& m, double rt, double p) {
    const double a = m.a * p / (rt * rt), b = m.b * p / rt;
    const double s = m.delta1 + m.delta2, q = m.delta1 * m.delta2;
    return {(s - 1.0) * b - 1.0, a + q * b * b - s * (b * b + b), -(a * b + q * b * b * (b + 1.0))};
}

}  // namespace

DensityRoots Cubic::Tx::density_roots(double p) const {
    DensityRoots out;
    if (!(p > 0.0)) return out;
    const MixedParameters& m = mixture_.mixed;
    const double rt = r * t_;
    const double b = m.b * p / rt;
    const auto [c2, c1, c0] = pressure_cubic(m, rt, p);
    const CubicRoots z = solve_cubic(c2, c1, c0);
    // The roots on the physical side of the pole (V > b) at a positive molar volume v = V - c, by
    // ascending density (descending Z).
    for (std::size_t k = z.count; k-- > 0;) {
        const double v = z.z[k] * rt / p - m.c;
        if (z.z[k] > b && v > 0.0) out.rho[out.count++] = 1.0 / v;
    }
    return out;
}

bool Cubic::Tx::single_density_root(double p) const {
    if (!(p > 0.0)) return false;
    const auto [c2, c1, c0] = pressure_cubic(mixture_.mixed, r * t_, p);
    return one_real_root(c2, c1, c0);
}

double Cubic::max_density(std::span<const double> x) const {
    double sum = 0.0;
    for (std::size_t i = 0; i < components(); ++i) sum += x[i] * tables_.covolume[i];
    return max_density_share / sum;
}

}  // namespace ozra::cubic
