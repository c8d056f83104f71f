// Critical points through the derivative engine on a model written only as its F (van der Waals), where a
// pure component's critical point has a closed form, and the pieces behind them: the smallest eigenpair
// and the directional derivatives along one direction of the amounts.
#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "phase_equilibrium/critical_point.hpp"
#include "residual/derivatives_impl.hpp"
#include "residual/from_helmholtz.hpp"
#include "state/eos.hpp"
#include "util/symmetric_eigen.hpp"
#include "van_der_waals.hpp"

using ozra::gas_constant;
using ozra::testing::VanDerWaals;
using ozra::testing::methane_butane;

TEST_CASE("the smallest eigenpair of a symmetric matrix") {
    // eigenvalues 1, 2 and 4 of Q diag(4, 1, 2) Q^T with a rotation Q about the third axis
    const double c = std::cos(0.3), s = std::sin(0.3);
    ozra::Matrix a(3, 0.0);
    a(0, 0) = 4.0 * c * c + s * s;
    a(1, 1) = 4.0 * s * s + c * c;
    a(0, 1) = a(1, 0) = (4.0 - 1.0) * c * s;
    a(2, 2) = 2.0;
    double u[3];
    const double lambda = ozra::smallest_eigenpair(a, u);
    CHECK(lambda == doctest::Approx(1.0).epsilon(1e-14));
    CHECK(std::fabs(std::fabs(u[0]) - s) < 1e-14);  // the direction (-s, c, 0)
    CHECK(std::fabs(std::fabs(u[1]) - c) < 1e-14);
    CHECK(std::fabs(u[2]) < 1e-14);
}

TEST_CASE("the smallest eigenpair of random symmetric matrices with known spectra") {
    // A = Q diag(mu) Q^T with Q a product of random reflections; spectra with both signs, wide spreads and
    // a near-double smallest eigenvalue
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (const std::size_t n : {2u, 3u, 5u, 10u, 16u}) {
        for (int sample = 0; sample < 20; ++sample) {
            std::vector<double> mu(n);
            for (double& m : mu) m = u(rng) * std::pow(10.0, 3.0 * u(rng));
            const std::size_t lowest = std::min_element(mu.begin(), mu.end()) - mu.begin();
            if (sample % 5 == 4 && n > 1) mu[(lowest + 1) % n] = mu[lowest] * (1.0 - 1e-6) + 1e-6;
            ozra::Matrix q(n, 0.0);
            for (std::size_t i = 0; i < n; ++i) q(i, i) = 1.0;
            for (int r = 0; r < 3; ++r) {
                std::vector<double> v(n);
                double vv = 0.0;
                for (double& x : v) vv += (x = u(rng)) * x;
                ozra::Matrix next(n, 0.0);
                for (std::size_t i = 0; i < n; ++i)
                    for (std::size_t j = 0; j < n; ++j) {
                        double sum = 0.0;
                        for (std::size_t k = 0; k < n; ++k) sum += q(i, k) * ((k == j ? 1.0 : 0.0) - 2.0 * v[k] * v[j] / vv);
                        next(i, j) = sum;
                    }
                q = next;
            }
            ozra::Matrix a(n, 0.0);
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t j = 0; j < n; ++j)
                    for (std::size_t k = 0; k < n; ++k) a(i, j) += q(i, k) * mu[k] * q(j, k);
            const ozra::Matrix original = a;
            double scale = 0.0;
            for (const double m : mu) scale = std::fmax(scale, std::fabs(m));
            std::vector<double> vec(n);
            const double lambda = ozra::smallest_eigenpair(a, vec);
            const double smallest = *std::min_element(mu.begin(), mu.end());
            CAPTURE(n);
            CAPTURE(sample);
            CHECK(std::fabs(lambda - smallest) <= 1e-13 * scale);
            // a unit vector with a residual |A u - lambda u| at rounding
            double length = 0.0, residual = 0.0;
            for (std::size_t i = 0; i < n; ++i) {
                double row = 0.0;
                for (std::size_t j = 0; j < n; ++j) row += original(i, j) * vec[j];
                residual = std::fmax(residual, std::fabs(row - lambda * vec[i]));
                length += vec[i] * vec[i];
            }
            CHECK(std::fabs(length - 1.0) < 1e-14);
            CHECK(residual <= 1e-12 * scale);
        }
    }
}

TEST_CASE("the quadratic form along a direction is the engine's Hessian contracted twice") {
    const ozra::FromHelmholtz model(methane_butane());
    const std::vector<double> n = {0.3, 0.7}, dn = {0.8, -0.6};
    const double t = 300.0, v = 1.0 / 4000.0;
    const auto d = ozra::residual_derivatives(model, t, v, n, ozra::wanted::f_nn);
    double expected = 0.0;
    for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t j = 0; j < 2; ++j) expected += dn[i] * dn[j] * d.f_nn(i, j);
    const auto along = ozra::directional_derivatives(model, t, v, n, dn);
    CHECK(along.f_ss == doctest::Approx(expected).epsilon(1e-13));
    // the T and V slopes of the quadratic form, against central differences
    const auto at = [&](double tt, double vv) { return ozra::directional_derivatives(model, tt, vv, n, dn).f_ss; };
    CHECK(along.f_sst == doctest::Approx((at(t + 1e-3, v) - at(t - 1e-3, v)) / 2e-3).epsilon(1e-7));
    CHECK(along.f_ssv == doctest::Approx((at(t, v * (1 + 1e-6)) - at(t, v * (1 - 1e-6))) / (2e-6 * v)).epsilon(1e-7));
}

TEST_CASE("a pure van der Waals fluid has its critical point at Tc = 8a/(27 R b), Pc = a/(27 b^2)") {
    const VanDerWaals m = methane_butane();
    const ozra::EquationOfState eos{ozra::FromHelmholtz(m)};
    for (std::size_t i = 0; i < 2; ++i) {
        std::vector<double> z(2, 0.0);
        z[i] = 1.0;
        const auto critical = ozra::critical_point(eos, z, 200.0);
        REQUIRE(critical.has_value());
        CHECK(critical->t == doctest::Approx(8.0 * m.a[i] / (27.0 * gas_constant * m.b[i])).epsilon(1e-12));
        CHECK(critical->p == doctest::Approx(m.a[i] / (27.0 * m.b[i] * m.b[i])).epsilon(1e-10));
        CHECK(critical->rho == doctest::Approx(1.0 / (3.0 * m.b[i])).epsilon(1e-9));
    }
}
