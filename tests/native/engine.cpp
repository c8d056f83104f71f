// The derivative engine on a model written only as its F (van der Waals): every property and derivative
// the solvers use, against closed forms of the same model.
#include <doctest/doctest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "phase_equilibrium/flash.hpp"
#include "phase_equilibrium/saturation.hpp"
#include "residual/critical_constants.hpp"
#include "residual/density_derivatives.hpp"
#include "residual/from_helmholtz.hpp"
#include "state/density_solver.hpp"
#include "state/eos.hpp"
#include "van_der_waals.hpp"

using ozra::gas_constant;
using ozra::testing::VanDerWaals;
using ozra::testing::methane_butane;

namespace {

bool close(double a, double b, double rel = 1e-13) { return std::fabs(a - b) <= rel * std::fmax(std::fabs(a), std::fabs(b)); }

}  // namespace

TEST_CASE("the engine differentiates a model written only as its F") {
    const VanDerWaals m = methane_butane();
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

TEST_CASE("the critical constants of a model that gives none come from its own critical point") {
    const VanDerWaals m = methane_butane();
    const ozra::FromHelmholtz model(m);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto c = ozra::critical_constants_of_component(model, i);
        REQUIRE(c.has_value());
        // van der Waals: Tc = 8a/(27 R b), Pc = a/(27 b^2)
        CHECK(close(c->tc, 8.0 * m.a[i] / (27.0 * gas_constant * m.b[i]), 1e-10));
        CHECK(close(c->pc, m.a[i] / (27.0 * m.b[i] * m.b[i]), 1e-10));
        // its reduced vapour pressure at Tr = 0.7 is a property of the equation alone: omega = -0.302
        CHECK(std::fabs(c->w + 0.302) < 2e-3);
    }
}

TEST_CASE("a TP flash and a bubble point through the engine") {
    const ozra::EquationOfState eos{ozra::FromHelmholtz(methane_butane())};
    const std::vector<double> z = {0.4, 0.6};
    const auto flash = ozra::tp_flash(eos, 300.0, 2e6, z);
    REQUIRE(flash.has_value());
    REQUIRE(flash->count == 2);
    for (std::size_t i = 0; i < 2; ++i) {
        double feed = 0.0;
        for (std::size_t k = 0; k < 2; ++k) feed += flash->fractions[k] * flash->phases[k].x[i];
        CHECK(close(feed, z[i], 1e-10));
        // equal fugacities: ln x + ln phi against the model's own ln phi at each phase's density
        const auto& v = flash->phases[0];
        const auto& l = flash->phases[1];
        const double fv = std::log(v.x[i]) + eos.lnphi(300.0, v.rho, v.x.span())[i] +
                          std::log(eos.pressure(300.0, v.rho, v.x.span()));
        const double fl = std::log(l.x[i]) + eos.lnphi(300.0, l.rho, l.x.span())[i] +
                          std::log(eos.pressure(300.0, l.rho, l.x.span()));
        CHECK(std::fabs(fv - fl) < 1e-8);
    }
    const auto bubble = ozra::saturation_point(eos, ozra::SaturationKind::Bubble, z, 300.0, std::nullopt);
    REQUIRE(bubble.has_value());
    const auto& liquid = bubble->phases[0];
    const auto& vapour = bubble->phases[1];
    CHECK(close(eos.pressure(300.0, liquid.rho, liquid.x.span()), bubble->p, 1e-8));
    CHECK(close(eos.pressure(300.0, vapour.rho, vapour.x.span()), bubble->p, 1e-8));
    for (std::size_t i = 0; i < 2; ++i) {
        const double fl = std::log(z[i]) + eos.lnphi(300.0, liquid.rho, liquid.x.span())[i];
        const double fv = std::log(vapour.x[i]) + eos.lnphi(300.0, vapour.rho, vapour.x.span())[i];
        CHECK(std::fabs(fv - fl) < 1e-8);
    }
}

TEST_CASE("a TP density solve through the engine") {
    const ozra::EquationOfState eos{ozra::FromHelmholtz(methane_butane())};
    const std::vector<double> x = {0.3, 0.7};
    const double t = 300.0, p = 2e5;
    const auto rho = ozra::density_at(eos.at(t, x), ozra::DensityInitialization{ozra::Vapor{}}, t, p);
    REQUIRE(rho.has_value());
    CHECK(close(eos.pressure(t, *rho, x), p, 1e-9));
}

// ---------------------------------------------------------------------------------------------------
// The tuned paths of the cubic and CPA models (mixing rule, F, its first derivatives, the closed-form
// composition Hessian and temperature derivatives) against the engine on random states.

#include <random>

#include "contribution/contribution.hpp"
#include "parameters/mod.hpp"

namespace {

using namespace ozra;

/// n random components (classic or regressed records, Soave or Twu alpha, shifts, kij = a + b T, or
/// constant kij where `kij_of_t` is false).
cubic::CubicParameters random_cubic(std::mt19937& rng, std::size_t n, cubic::CubicModelOption model, bool twu,
                                    bool kij_of_t = true) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<PureRecord<cubic::CubicPureRecord>> pure;
    for (std::size_t i = 0; i < n; ++i) {
        cubic::CubicPureRecord record;
        record.tc = 150.0 + 500.0 * u(rng);
        record.c = u(rng) < 0.5 ? 0.0 : 5e-6 * (u(rng) - 0.3);
        record.parameters = cubic::Classic{1e6 + 6e6 * u(rng)};
        if (twu) {
            record.alpha = cubic::Twu91Record{0.1 + 1.0 * u(rng), 0.7 + 0.5 * u(rng), 0.9 + 2.0 * u(rng)};
        } else {
            record.alpha = cubic::SoaveRecord{0.6 * u(rng)};
        }
        pure.push_back({"c" + std::to_string(i), 16.0, record});
    }
    std::vector<BinaryRecord<cubic::CubicBinaryRecord>> binary;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j)
            if (u(rng) < 0.6)
                binary.push_back({"c" + std::to_string(i), "c" + std::to_string(j),
                                  cubic::CubicBinaryRecord{cubic::Kij{0.2 * (u(rng) - 0.3), kij_of_t ? 4e-4 * (u(rng) - 0.5) : 0.0}}});
    cubic::CubicOptions options{model, twu ? cubic::AlphaOption::Twu91 : cubic::AlphaOption::Soave};
    auto parameters = new_parameters<cubic::CubicParameters>(std::move(pure), std::move(binary), options);
    if (!parameters) std::abort();
    return std::move(*parameters);
}

/// |a - b| within rel of the larger of |a|, |b| and `scale`.
bool near(double a, double b, double rel, double scale = 0.0) {
    return std::fabs(a - b) <= rel * std::fmax(scale, std::fmax(std::fabs(a), std::fabs(b)));
}

double largest(const Matrix& m) {
    double s = 0.0;
    for (std::size_t i = 0; i < m.size(); ++i)
        for (std::size_t j = 0; j < m.size(); ++j) s = std::fmax(s, std::fabs(m(i, j)));
    return s;
}

/// Every tuned operation of `model` at (T, rho, x) against the engine, each relative to its natural
/// scale: F against 1 (the tuned path forms ln(E/v) with E/v near 1 in a dilute gas, exact to 1e-16
/// absolutely), its T derivatives against 1/T, its v derivatives against rho, and so on.
template <class Model>
void check_against_engine(const Model& model, double t, double rho, const std::vector<double>& x) {
    const std::size_t n = x.size();
    // The tuned rule sums its rows in another order than the plain one: past a dozen components the
    // rounding of the two sums alone reaches a few 1e-13.
    const double rel = n > 12 ? 5e-13 : 1e-13;
    const auto d = residual_derivatives(model, t, 1.0 / rho, x, ~0u);
    const auto tx = model.at(t, x);
    CHECK(near(tx.helmholtz(rho), d.f, rel, 1.0));
    CHECK(near(tx.df_dt(rho), d.f_t, rel, 1.0 / t));
    // F_v per mole is F_V of one mole
    CHECK(near(tx.df_dv(rho), d.f_v, rel, rho));
    // the exact slope of the density searches: dP/drho = RT (1 + F_VV/rho^2) for one mole
    CHECK(near(dp_drho(tx, t, rho), gas_constant * t * (1.0 + d.f_vv / (rho * rho)), rel, gas_constant * t));
    const DVec fn = tx.df_dn(rho);
    for (std::size_t i = 0; i < n; ++i) CHECK(near(fn[i], d.f_n[i], rel, 1.0));
    CompositionHessian h;
    if (closed_form_hessian(tx, rho, h)) {
        const double rt = gas_constant * t, scale = std::fmax(1.0, largest(d.f_nn));
        for (std::size_t i = 0; i < n; ++i) {
            CHECK(near(h.dp_dn[i], rt * (rho - d.f_vn[i]), rel, rt * rho));
            for (std::size_t j = 0; j < n; ++j) CHECK(near(h.f_nn(i, j), d.f_nn(i, j), rel, scale));
        }
        CHECK(near(h.dp_dv, -rt * (rho * rho + d.f_vv), rel, rt * rho * rho));
    }
    DVec f_tn;
    double f_tv = 0.0;
    if (closed_form_temperature(tx, rho, f_tn, f_tv)) {
        double scale = 1.0 / t;
        for (std::size_t i = 0; i < n; ++i) scale = std::fmax(scale, std::fabs(d.f_tn[i]));
        for (std::size_t i = 0; i < n; ++i) CHECK(near(f_tn[i], d.f_tn[i], rel, scale));
        CHECK(near(f_tv, d.f_tv, rel, rho / t));
    }
    // at fixed amounts, from the model and from the residual at (T, x) (which reuses its mixture or its
    // site fractions)
    ResidualDerivatives fixed, held;
    const auto check_fixed = [&](const ResidualDerivatives& e) {
        CHECK(near(e.f, d.f, rel, 1.0));
        CHECK(near(e.f_t, d.f_t, rel, 1.0 / t));
        CHECK(near(e.f_v, d.f_v, rel, rho));
        CHECK(near(e.f_tt, d.f_tt, rel, 1.0 / (t * t)));
        CHECK(near(e.f_tv, d.f_tv, rel, rho / t));
        CHECK(near(e.f_vv, d.f_vv, rel, rho * rho));
    };
    if (closed_form_fixed_composition(model, t, 1.0 / rho, x, fixed)) check_fixed(fixed);
    if (closed_form_fixed_composition_at(tx, rho, held)) check_fixed(held);
    // along a direction of the amounts with both signs, as the critical-point criteria take it
    std::vector<double> dn(n);
    for (std::size_t i = 0; i < n; ++i) dn[i] = (i % 2 == 0 ? 1.0 : -1.0) * (0.3 + 0.1 * static_cast<double>(i)) * std::sqrt(x[i]);
    DirectionalDerivatives along;
    if (closed_form_directional(tx, rho, dn, along)) {
        const auto e = directional_derivatives(model, t, 1.0 / rho, x, dn);
        const double scale = std::fmax(1.0, std::fmax(std::fabs(e.f_ss), std::fabs(e.f_sss)));
        CHECK(near(along.f_ss, e.f_ss, rel, scale));
        CHECK(near(along.f_sss, e.f_sss, rel, scale));
        CHECK(near(along.f_sst, e.f_sst, rel, std::fmax(scale / t, std::fabs(e.f_sst))));
        CHECK(near(along.f_ssv, e.f_ssv, rel, std::fmax(scale * rho, std::fabs(e.f_ssv))));
    }
}

/// Random mole fractions of n components: floor + U(0, 1) each, normalised.
std::vector<double> random_composition(std::mt19937& rng, std::size_t n, double floor = 0.01) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> x(n);
    double total = 0.0;
    for (double& v : x) total += v = floor + u(rng);
    for (double& v : x) v /= total;
    return x;
}

}  // namespace

TEST_CASE("the tuned cubic paths equal the engine on random states") {
    std::mt19937 rng(20261213);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (const auto model : {cubic::CubicModelOption::Srk, cubic::CubicModelOption::Pr78}) {
        for (const bool twu : {false, true}) {
            for (const std::size_t n : {1u, 2u, 5u, 12u, 20u}) {
                for (int sample = 0; sample < 8; ++sample) {
                    const cubic::Cubic cubic(random_cubic(rng, n, model, twu, sample % 2 == 0));
                    const std::vector<double> x = random_composition(rng, n, 0.05);
                    const double t = 150.0 + 450.0 * u(rng);
                    // from the dilute gas to 0.99 of the maximum density
                    const double rho = cubic.max_density(x) * std::pow(10.0, -4.0 * u(rng)) * 0.99;
                    CAPTURE(n);
                    CAPTURE(t);
                    CAPTURE(rho);
                    // the tuned mixing rule against the plain one
                    const auto tuned = cubic::Quadratic::mixed(t, x, cubic.parameters(), cubic::PairTables::from(cubic.parameters()));
                    const auto plain = cubic::plain_mixture(cubic.parameters(), t, std::span<const double>(x));
                    CHECK(near(tuned.a, plain.a, 1e-13));
                    CHECK(near(tuned.b, plain.b, 1e-13));
                    CHECK(near(tuned.c, plain.c, 1e-13, std::fabs(plain.b)));
                    check_against_engine(cubic, t, rho, x);
                    check_against_engine(PyContribution(cubic), t, rho, x);
                }
            }
        }
    }
}

/// Water (4C), methanol and ethanol (2B) and methane (inert), the first n of them, srk with the given
/// radial distribution function.
cpa::CPA associating_mixture(std::size_t n, cpa::RDFmodelOption rdf) {
    struct Row {
        double tc, a0, b, c1, epsilon, kappa;
        unsigned na, nb;
    };
    const Row rows[] = {{647.3, 0.12277, 1.4515e-5, 0.67359, 16655.0, 0.0692, 2, 2},
                        {512.6, 0.40531, 3.0978e-5, 0.43102, 24591.0, 0.0161, 1, 1},
                        {514.71, 0.68415, 4.7508e-5, 0.93923, 21336.0, 0.019212, 1, 1},
                        {190.56, 0.23204, 2.9850e-5, 0.44718, 0.0, 0.0, 0, 0}};
    std::vector<PureRecord<cpa::CPAPureRecord>> pure;
    for (std::size_t i = 0; i < n; ++i) {
        cpa::CPAPureRecord record;
        record.cubic.tc = rows[i].tc;
        record.cubic.parameters = cubic::Regressed{rows[i].a0, rows[i].b};
        record.cubic.alpha = cubic::SoaveRegressedRecord{rows[i].c1};
        record.assoc = {rows[i].epsilon, rows[i].kappa, rows[i].na, rows[i].nb, 0};
        pure.push_back({"c" + std::to_string(i), 20.0, record});
    }
    auto parameters = new_parameters<cpa::CPAParameters>(
        std::move(pure), {}, cpa::CPAOptions{cubic::CubicOptions{cubic::CubicModelOption::Srk}, rdf});
    REQUIRE(parameters.has_value());
    return cpa::CPA(std::move(*parameters));
}

TEST_CASE("the hand-written association derivatives equal the engine") {
    for (const auto rdf : {cpa::RDFmodelOption::Cs, cpa::RDFmodelOption::Kg}) {
        for (std::size_t n = 1; n <= 4; ++n) {
            const cpa::CPA model = associating_mixture(n, rdf);
            std::vector<double> x(n, 1.0 / static_cast<double>(n));
            for (const double t : {280.0, 350.0, 500.0}) {
                for (const double fraction : {1e-4, 0.03, 0.5, 0.99}) {
                    const double rho = fraction * model.max_density(x);
                    CAPTURE(n);
                    CAPTURE(t);
                    CAPTURE(rho);
                    check_against_engine(model, t, rho, x);
                }
            }
        }
    }
}

TEST_CASE("the association derivatives equal the engine's under every combining rule, with a C site and "
          "absent components") {
    // water (4C), an alcohol with one C site and one A site, and CO2 solvated by water through mcr1
    // (cross volume only, no sites of its own); Elliott's rule between water and the alcohol
    cpa::CPAPureRecord water, alcohol, co2;
    water.cubic.tc = 647.3;
    water.cubic.parameters = cubic::Regressed{0.12277, 1.4515e-5};
    water.cubic.alpha = cubic::SoaveRegressedRecord{0.67359};
    water.assoc = {16655.0, 0.0692, 2, 2, 0};
    alcohol.cubic.tc = 512.6;
    alcohol.cubic.parameters = cubic::Regressed{0.40531, 3.0978e-5};
    alcohol.cubic.alpha = cubic::SoaveRegressedRecord{0.43102};
    alcohol.assoc = {24591.0, 0.0161, 1, 0, 1};
    co2.cubic.tc = 304.12;
    co2.cubic.parameters = cubic::Regressed{0.35079, 2.72e-5};
    co2.cubic.alpha = cubic::SoaveRegressedRecord{0.7602};
    co2.assoc = {0.0, 0.0, 0, 1, 0};
    std::vector<PureRecord<cpa::CPAPureRecord>> pure{{"water", 18.0, water}, {"alcohol", 32.0, alcohol},
                                                     {"co2", 44.0, co2}};
    cpa::CPABinaryRecord ecr, solvation;
    ecr.assoc = associative::AssociationBinaryRecord{associative::CombiningRuleOption{associative::Ecr{}}};
    solvation.assoc = associative::AssociationBinaryRecord{associative::CombiningRuleOption{associative::Mcr1{0.0272}}};
    std::vector<BinaryRecord<cpa::CPABinaryRecord>> binary{{"water", "alcohol", ecr}, {"water", "co2", solvation}};
    for (const auto rdf : {cpa::RDFmodelOption::Cs, cpa::RDFmodelOption::Kg}) {
        auto parameters = new_parameters<cpa::CPAParameters>(
            pure, binary, cpa::CPAOptions{cubic::CubicOptions{cubic::CubicModelOption::Srk}, rdf});
        REQUIRE(parameters.has_value());
        const cpa::CPA model(std::move(*parameters));
        for (const std::vector<double>& x : {std::vector<double>{0.5, 0.3, 0.2}, std::vector<double>{0.0, 0.6, 0.4},
                                             std::vector<double>{0.7, 0.0, 0.3}, std::vector<double>{0.9, 0.1, 0.0}}) {
            for (const double t : {300.0, 420.0}) {
                for (const double fraction : {0.01, 0.4, 0.95}) {
                    const double rho = fraction * model.max_density(x);
                    CAPTURE(x[0]);
                    CAPTURE(x[1]);
                    CAPTURE(t);
                    CAPTURE(rho);
                    check_against_engine(model, t, rho, x);
                }
            }
        }
    }
}

TEST_CASE("a residual that solved the site fractions at other densities gives the same values") {
    // The association solve starts from the fractions of the last density the object solved: from
    // the dilute gas to the liquid and back, in an order no search takes.
    const double fractions[] = {1e-4, 0.99, 0.03, 0.5, 1e-6, 0.9, 0.2};
    for (const auto rdf : {cpa::RDFmodelOption::Cs, cpa::RDFmodelOption::Kg}) {
        for (const std::size_t n : {2u, 4u}) {
            const cpa::CPA model = associating_mixture(n, rdf);
            std::vector<double> x(n);
            for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<double>(2 * (i + 1)) / static_cast<double>(n * (n + 1));
            for (const double t : {250.0, 350.0, 500.0}) {
                const auto warm = model.at(t, x);
                for (const double fraction : fractions) {
                    const double rho = fraction * model.max_density(x);
                    const auto cold = model.at(t, x);
                    CAPTURE(n);
                    CAPTURE(t);
                    CAPTURE(rho);
                    CHECK(near(warm.helmholtz(rho), cold.helmholtz(rho), 1e-13, 1.0));
                    CHECK(near(warm.df_dv(rho), cold.df_dv(rho), 1e-13, rho));
                    const DVec warm_n = warm.df_dn(rho), cold_n = cold.df_dn(rho);
                    for (std::size_t i = 0; i < n; ++i) CHECK(near(warm_n[i], cold_n[i], 1e-13, 1.0));
                }
            }
        }
    }
}

namespace {

/// Methanol (2B, one A and one B site: the closed form of the site fractions) and methane (inert).
cpa::CPA methanol_methane(cpa::RDFmodelOption rdf) {
    std::vector<PureRecord<cpa::CPAPureRecord>> pure;
    for (const auto& [name, tc, a0, b, c1, epsilon, kappa, sites] :
         {std::tuple{"methanol", 512.6, 0.40531, 3.0978e-5, 0.43102, 24591.0, 0.0161, 1u},
          std::tuple{"methane", 190.56, 0.23204, 2.9850e-5, 0.44718, 0.0, 0.0, 0u}}) {
        cpa::CPAPureRecord record;
        record.cubic.tc = tc;
        record.cubic.parameters = cubic::Regressed{a0, b};
        record.cubic.alpha = cubic::SoaveRegressedRecord{c1};
        record.assoc = {epsilon, kappa, sites, sites, 0};
        pure.push_back({name, 20.0, record});
    }
    auto parameters = new_parameters<cpa::CPAParameters>(
        std::move(pure), {}, cpa::CPAOptions{cubic::CubicOptions{cubic::CubicModelOption::Srk}, rdf});
    if (!parameters) std::abort();
    return cpa::CPA(std::move(*parameters));
}

/// A residual moved from composition `from` (after solving at a few densities) to `x` against one made
/// at (t, x): F, its density and composition derivatives, ln phi and the pressure's slope, within rel.
template <class Model>
void check_moved(const Model& model, double t, const std::vector<double>& from, const std::vector<double>& x,
                 double rel) {
    auto moved = model.at(t, from);
    for (const double fraction : {0.5, 1e-3}) (void)moved.df_dv(fraction * model.max_density(from));
    moved.set_composition(x);
    const auto made = model.at(t, x);
    CHECK(moved.max_density() == made.max_density());
    for (const double fraction : {1e-4, 0.03, 0.5, 0.95}) {
        const double rho = fraction * made.max_density();
        CAPTURE(rho);
        CHECK(near(moved.helmholtz(rho), made.helmholtz(rho), rel, 1.0));
        CHECK(near(moved.df_dt(rho), made.df_dt(rho), rel, 1.0 / t));
        CHECK(near(moved.df_dv(rho), made.df_dv(rho), rel, rho));
        const auto [p_moved, slope_moved] = pressure_and_slope(moved, t, rho);
        const auto [p_made, slope_made] = pressure_and_slope(made, t, rho);
        CHECK(near(p_moved, p_made, rel, gas_constant * t * rho));
        CHECK(near(slope_moved, slope_made, rel, gas_constant * t));
        const DVec n_moved = moved.df_dn(rho), n_made = made.df_dn(rho);
        const DVec phi_moved = lnphi_against(moved, t, rho, 1e6), phi_made = lnphi_against(made, t, rho, 1e6);
        for (std::size_t i = 0; i < x.size(); ++i) {
            CHECK(near(n_moved[i], n_made[i], rel, 1.0));
            CHECK(near(phi_moved[i], phi_made[i], rel, 1.0));
        }
    }
}

}  // namespace

TEST_CASE("a residual moved to another composition equals one made there") {
    std::mt19937 rng(1213);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // the cubic's mixture at the same T keeps alpha and recomputes the rest: the same bits
    for (const auto model : {cubic::CubicModelOption::Srk, cubic::CubicModelOption::Pr78}) {
        for (const bool twu : {false, true}) {
            for (const std::size_t n : {1u, 2u, 5u, 20u, 70u}) {
                const cubic::Cubic cubic(random_cubic(rng, n, model, twu, n % 2 == 0));
                const double t = 150.0 + 450.0 * u(rng);
                CAPTURE(n);
                CAPTURE(t);
                check_moved(cubic, t, random_composition(rng, n), random_composition(rng, n), 0.0);
                check_moved(PyContribution(cubic), t, random_composition(rng, n), random_composition(rng, n), 0.0);
            }
        }
    }
    // CPA keeps the strengths' temperature factors and solves the site fractions afresh: the same bits,
    // under the closed form of one A and one B site and on the classes
    for (const auto rdf : {cpa::RDFmodelOption::Cs, cpa::RDFmodelOption::Kg}) {
        const cpa::CPA two_sites = methanol_methane(rdf);
        check_moved(two_sites, 300.0, random_composition(rng, 2), random_composition(rng, 2), 0.0);
        for (const std::size_t n : {1u, 2u, 4u}) {
            const cpa::CPA model = associating_mixture(n, rdf);
            for (const double t : {250.0, 400.0}) {
                CAPTURE(n);
                CAPTURE(t);
                check_moved(model, t, random_composition(rng, n), random_composition(rng, n), 0.0);
                check_moved(PyContribution(model), t, random_composition(rng, n), random_composition(rng, n), 0.0);
            }
        }
    }
}
