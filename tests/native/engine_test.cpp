// The derivative engine on a model written only as its F (van der Waals): every property and derivative
// the solvers use, against closed forms of the same model.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include <doctest/doctest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "residual/from_helmholtz.hpp"
#include "state/density_solver.hpp"
#include "state/eos.hpp"
#include "van_der_waals.hpp"

using ozra::gas_constant;
using ozra::testing::VanDerWaals;

namespace {

// Methane and n-butane with a = 27 (R Tc)^2/(64 Pc), b = R Tc/(8 Pc).
VanDerWaals binary() {
    const double tc[] = {190.56, 425.12}, pc[] = {4.599e6, 3.796e6};
    VanDerWaals m;
    for (int i = 0; i < 2; ++i) {
        m.a.push_back(27.0 * std::pow(gas_constant * tc[i], 2) / (64.0 * pc[i]));
        m.b.push_back(gas_constant * tc[i] / (8.0 * pc[i]));
    }
    m.names = {{"methane", "n-butane"}, {16.04, 58.12}};
    return m;
}

bool close(double a, double b, double rel = 1e-13) { return std::fabs(a - b) <= rel * std::fmax(std::fabs(a), std::fabs(b)); }

}  // namespace

TEST_CASE("the engine differentiates a model written only as its F") {
    const VanDerWaals m = binary();
    const ozra::FromHelmholtz model(m);
    const ozra::EquationOfState eos(model);
    const std::vector<double> x = {0.3, 0.7};
    const double t = 300.0, rho = 4000.0;
    const double am = 0.09 * m.a[0] + 0.49 * m.a[1] + 0.42 * std::sqrt(m.a[0] * m.a[1]);
    const double bm = 0.3 * m.b[0] + 0.7 * m.b[1];

    // P = rho R T/(1 - b rho) - a rho^2
    CHECK(close(eos.pressure(t, rho, x), rho * gas_constant * t / (1.0 - bm * rho) - am * rho * rho));
    // ln phi_i = b_i rho/(1 - b rho) - ln(1 - b rho) - 2 rho sum_j x_j sqrt(a_i a_j)/(RT) - ln Z
    const ozra::DVec lnphi = eos.lnphi(t, rho, x);
    const double z = 1.0 / (1.0 - bm * rho) - am * rho / (gas_constant * t);
    for (std::size_t i = 0; i < 2; ++i) {
        const double ai = x[0] * std::sqrt(m.a[i] * m.a[0]) + x[1] * std::sqrt(m.a[i] * m.a[1]);
        const double expected = m.b[i] * rho / (1.0 - bm * rho) - std::log1p(-bm * rho) -
                                2.0 * rho * ai / (gas_constant * t) - std::log(z);
        CHECK(close(lnphi[i], expected));
    }

    // Every second derivative of F(T, V, n) and the third in V, against the closed forms.
    const double v = 1.0 / rho;
    const auto d = ozra::residual_derivatives(model, t, v, x, ~0u);
    const double e = v - bm;
    CHECK(close(d.f, -std::log(e / v) - am / (gas_constant * t * v)));
    CHECK(close(d.f_v, 1.0 / v - 1.0 / e + am / (gas_constant * t * v * v)));
    CHECK(close(d.f_t, am / (gas_constant * t * t * v)));
    CHECK(close(d.f_tt, -2.0 * am / (gas_constant * t * t * t * v)));
    CHECK(close(d.f_tv, -am / (gas_constant * t * t * v * v)));
    CHECK(close(d.f_vv, -1.0 / (v * v) + 1.0 / (e * e) - 2.0 * am / (gas_constant * t * v * v * v)));
    CHECK(close(d.f_vvv, 2.0 / (v * v * v) - 2.0 / (e * e * e) + 6.0 * am / (gas_constant * t * std::pow(v, 4))));
    for (std::size_t i = 0; i < 2; ++i) {
        const double ai = x[0] * std::sqrt(m.a[i] * m.a[0]) + x[1] * std::sqrt(m.a[i] * m.a[1]);
        // F(T, V, n) = -N ln(1 - B/V) - D/(RTV), B = sum n_i b_i, D = sum n_i n_j sqrt(a_i a_j)
        CHECK(close(d.f_n[i], -std::log1p(-bm / v) + m.b[i] / (v - bm) - 2.0 * ai / (gas_constant * t * v)));
        CHECK(close(d.f_tn[i], 2.0 * ai / (gas_constant * t * t * v)));
        CHECK(close(d.f_vn[i], -bm / (v * (v - bm)) - m.b[i] / ((v - bm) * (v - bm)) +
                                   2.0 * ai / (gas_constant * t * v * v)));
        for (std::size_t j = 0; j < 2; ++j) {
            const double expected = m.b[i] / (v - bm) + m.b[j] / (v - bm) + m.b[i] * m.b[j] / ((v - bm) * (v - bm)) -
                                    2.0 * std::sqrt(m.a[i] * m.a[j]) / (gas_constant * t * v);
            CHECK(close(d.f_nn(i, j), expected, 1e-12));
        }
    }
}

TEST_CASE("a TP density solve through the engine") {
    const ozra::EquationOfState eos{ozra::FromHelmholtz(binary())};
    const std::vector<double> x = {0.3, 0.7};
    const double t = 300.0, p = 2e5;
    const auto rho = ozra::density_at(eos.at(t, x), ozra::DensityInitialization{ozra::Vapor{}}, t, p);
    REQUIRE(rho.has_value());
    CHECK(close(eos.pressure(t, *rho, x), p, 1e-9));
}
