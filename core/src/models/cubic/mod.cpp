#include "models/cubic/mod.hpp"

#include <cmath>

#include "consts.hpp"

namespace ozra::cubic {
namespace {

constexpr double r = gas_constant;
constexpr double r_inv = gas_constant_inv;

/// The shared intermediate terms of the residual at one point.
struct Terms {
    MixedParameters m;
    double v;   // molar volume
    double V;   // v + c
    double E;   // V - b, distance to the pole
    double D1;  // V + delta1 b
    double D2;  // V + delta2 b
    double Q;   // ln(E/v)
    double L;   // ln(D2/D1)
    double G;   // L/(R b (delta2 - delta1))
    double H;   // 1/(R D1 D2)
};

Terms terms(const CubicParameters& p, double t, double rho, std::span<const double> x,
            std::span<const double> alpha) {
    Terms s;
    s.v = 1.0 / rho;
    s.m = Quadratic::apply(t, x, alpha, p);
    const auto& m = s.m;
    s.V = m.c + s.v;
    s.E = s.V - m.b;
    s.D1 = m.b * m.delta1 + s.V;
    s.D2 = m.b * m.delta2 + s.V;
    s.Q = std::log(s.E / s.v);
    s.L = std::log(s.D2 / s.D1);
    s.G = s.L / r / m.b / (m.delta2 - m.delta1);
    s.H = r_inv / s.D1 / s.D2;
    return s;
}

}  // namespace

double Cubic::helmholtz(double t, double rho, std::span<const double> x) const {
    const Terms s = terms(parameters_, t, rho, x, parameters_.alpha_at(t));
    return s.L / (-r) / s.m.b / (s.m.delta2 - s.m.delta1) * s.m.a / t - s.Q;
}

double Cubic::df_dt(double t, double rho, std::span<const double> x) const {
    const DVec alpha = parameters_.alpha_at(t);
    const Terms s = terms(parameters_, t, rho, x, alpha);
    const double da_dt = Quadratic::dw_dt(t, x, alpha, parameters_);
    return (s.m.a * s.G) / (t * t) - (s.G / t) * da_dt;
}

double Cubic::df_dv(double t, double rho, std::span<const double> x) const {
    const Terms s = terms(parameters_, t, rho, x, parameters_.alpha_at(t));
    return -(s.m.b - s.m.c) / s.v / s.E + s.H * s.m.a / t;
}

DVec Cubic::df_dn(double t, double rho, std::span<const double> x) const {
    const DVec alpha = parameters_.alpha_at(t);
    const Terms s = terms(parameters_, t, rho, x, alpha);
    const DwDni d = Quadratic::dw_dni(t, x, alpha, s.m, parameters_);
    const double a_t = s.m.a / t;
    const double kb = ((s.G - s.V * s.H) / s.m.b) * a_t + 1.0 / s.E;
    const double ka = s.G / t;
    const double kc = a_t * s.H - 1.0 / s.E;
    DVec result(components(), -s.Q);
    for (std::size_t i = 0; i < result.size(); ++i) result[i] += (kb * d.dbdn[i] - ka * d.dadn[i]) + kc * d.dcdn[i];
    return result;
}

double Cubic::max_density(std::span<const double> x) const {
    double sum = 0.0;
    for (std::size_t i = 0; i < components(); ++i) sum += x[i] * (parameters_.bij(i, i) - parameters_.cij(i, i));
    return 0.9 / sum;
}

}  // namespace ozra::cubic
