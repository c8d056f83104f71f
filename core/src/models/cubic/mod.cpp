#include "models/cubic/mod.hpp"

#include <cmath>

#include "consts.hpp"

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

Terms terms(const MixedParameters& m, double rho) {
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
    const Terms s = terms(m, rho);
    const double l = std::log(s.D2 / s.D1);
    return l / (-r) / m.b / (m.delta2 - m.delta1) * m.a / t - repulsive_log(s);
}

/// dF/dv at (T, rho) of a mixture.
double df_dv_of(const MixedParameters& m, double t, double rho) {
    const Terms s = terms(m, rho);
    return -(m.b - m.c) / s.v / s.E + attractive_h(s) * m.a / t;
}

}  // namespace

Cubic::Tx::Tx(const Cubic& model, double t, std::span<const double> x)
    : model_(&model), t_(t), x_(x), mixture_(Quadratic::apply(t, x, model.parameters_, model.tables_)) {}

Cubic::Tx::Tx(const Cubic& model, double t, std::span<const double> x, std::size_t i)
    : model_(&model), t_(t), x_(x), mixture_(Quadratic::apply_unit(t, i, model.parameters_, model.tables_)) {}

void Cubic::Tx::set_temperature(double t) {
    t_ = t;
    Quadratic::at_temperature(mixture_, t, x_, model_->parameters_, model_->tables_);
}

double Cubic::Tx::helmholtz(double rho) const { return helmholtz_of(mixture_.mixed, t_, rho); }

double Cubic::Tx::df_dt(double rho) const {
    const MixedParameters& m = mixture_.mixed;
    const double g = attractive_g(m, terms(m, rho));
    const double da_dt = Quadratic::dw_dt(t_, x_, mixture_, model_->parameters_, model_->tables_);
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
    const MixedParameters& m = mixture_.mixed;
    const Terms s = terms(m, rho);
    const double q = repulsive_log(s);
    const double g = attractive_g(m, s);
    const double h = attractive_h(s);
    const DwDni d = Quadratic::dw_dni(mixture_);
    const double a_t = m.a / t_;
    const double kb = ((g - s.V * h) / m.b) * a_t + 1.0 / s.E;
    const double ka = g / t_;
    const double kc = a_t * h - 1.0 / s.E;
    DVec result(d.dadn.size(), -q);
    for (std::size_t i = 0; i < result.size(); ++i) result[i] += (kb * d.dbdn[i] - ka * d.dadn[i]) + kc * d.dcdn[i];
    return result;
}

void Cubic::Tx::composition_hessian(double rho, CompositionHessian& out) const {
    // The total residual F(N, V, W = V + C, B, D) = -N ln((W - B)/V) - (D/T) g(W, B), with
    // g = ln((W + delta2 B)/(W + delta1 B)) / (R B (delta2 - delta1)), N b = B, N c = C and N^2 a = D
    // quadratic in n (Michelsen and Mollerup, 2007, ch. 3), differentiated twice; here N = 1.
    const MixedParameters& m = mixture_.mixed;
    const CubicParameters& p = model_->parameters_;
    const PairTables& tables = model_->tables_;
    const std::size_t n = x_.size();
    const Terms s = terms(m, rho);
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
    const DwDni d = Quadratic::dw_dni(mixture_);
    const double rt = r * t_;
    out.f_nn = Matrix(n);
    out.dp_dn = DVec(n, for_overwrite);
    for (std::size_t i = 0; i < n; ++i) {
        const double bi = d.dbdn[i], ci = d.dcdn[i], di = d.dadn[i];
        out.dp_dn[i] = -rt * (f_nw + f_ww * ci + f_wb * bi + f_wd * di);
        for (std::size_t j = 0; j <= i; ++j) {
            const double bj = d.dbdn[j], cj = d.dcdn[j], dj = d.dadn[j];
            const double not_k = tables.kij_depends_on_t ? 1.0 - (tables.kb(i, j) * t_ + tables.ka(i, j))
                                                         : tables.not_k(i, j);
            const double b_ij = 2.0 * p.bij(i, j) - bi - bj;
            const double c_ij = 2.0 * p.cij(i, j) - ci - cj;
            const double d_ij = 2.0 * mixture_.s[i] * mixture_.s[j] * not_k;
            const double f = f_nw * (ci + cj) + f_nb * (bi + bj) + f_ww * ci * cj + f_wb * (ci * bj + bi * cj) +
                             f_wd * (ci * dj + di * cj) + f_bb * bi * bj + f_bd * (bi * dj + di * bj) + f_w * c_ij +
                             f_b * b_ij + f_d * d_ij;
            out.f_nn(i, j) = f;
            out.f_nn(j, i) = f;
        }
    }
    out.dp_dv = -rt * f_ww;
}

double Cubic::max_density(std::span<const double> x) const {
    double sum = 0.0;
    for (std::size_t i = 0; i < components(); ++i) sum += x[i] * tables_.covolume[i];
    return 0.9 / sum;
}

}  // namespace ozra::cubic
