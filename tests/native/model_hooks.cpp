// The solvers' model hooks (packing limit, gas and liquid bounds, critical constants for the Wilson
// estimates) and their defaults, on a model that declares none of them: the cubic residual passed
// through bare.
#include <doctest/doctest.h>

#include <span>
#include <string>
#include <vector>

#include "models/cubic/mod.hpp"
#include "parameters/mod.hpp"
#include "phase_equilibrium/flash.hpp"
#include "phase_equilibrium/saturation.hpp"
#include "state/density_solver.hpp"

namespace {

using namespace ozra;

/// The cubic residual without any hook: the `Residual` operations only.
class Bare {
public:
    // Bare forwards every call to the wrapped cubic but declares no packing limit, gas and liquid
    // bounds or critical constants, so the solvers' free functions must fall back on their
    // defaults for it.
    explicit Bare(cubic::Cubic model) : model_(std::move(model)) {}

    // Same forwarding at a fixed temperature and composition: the per-state object the density
    // solver evaluates.
    class Tx {
    public:
        explicit Tx(cubic::Cubic::Tx inner) : inner_(std::move(inner)) {}
        [[nodiscard]] double helmholtz(double rho) const { return inner_.helmholtz(rho); }
        [[nodiscard]] double df_dt(double rho) const { return inner_.df_dt(rho); }
        [[nodiscard]] double df_dv(double rho) const { return inner_.df_dv(rho); }
        [[nodiscard]] DVec df_dn(double rho) const { return inner_.df_dn(rho); }
        // Without a pole hook, this max_density is the whole ceiling the solver sees for a Bare
        // state.
        [[nodiscard]] double max_density() const { return inner_.max_density(); }
        void set_temperature(double t) { inner_.set_temperature(t); }

    private:
        cubic::Cubic::Tx inner_;
    };

    [[nodiscard]] double helmholtz(double t, double rho, std::span<const double> x) const {
        return model_.helmholtz(t, rho, x);
    }
    [[nodiscard]] double df_dt(double t, double rho, std::span<const double> x) const { return model_.df_dt(t, rho, x); }
    [[nodiscard]] double df_dv(double t, double rho, std::span<const double> x) const { return model_.df_dv(t, rho, x); }
    [[nodiscard]] DVec df_dn(double t, double rho, std::span<const double> x) const { return model_.df_dn(t, rho, x); }
    [[nodiscard]] double max_density(std::span<const double> x) const { return model_.max_density(x); }
    [[nodiscard]] Tx at(double t, std::span<const double> x) const { return Tx(model_.at(t, x)); }
    [[nodiscard]] std::size_t components() const noexcept { return model_.components(); }
    [[nodiscard]] const Properties& properties() const noexcept { return model_.properties(); }

private:
    cubic::Cubic model_;
};
// Fails to compile if the forwarded set no longer satisfies Residual, so removing any member above
// breaks the build.
static_assert(Residual<Bare>);

/// Methane and n-hexane, PR78 with Soave alpha.
cubic::Cubic methane_hexane() {
    std::vector<PureRecord<cubic::CubicPureRecord>> pure;
    for (const auto& [name, tc, pc, w] : {std::tuple{"methane", 190.56, 4.599e6, 0.011},
                                          std::tuple{"n-hexane", 507.6, 3.025e6, 0.301}}) {
        cubic::CubicPureRecord record;
        record.tc = tc;
        record.parameters = cubic::Classic{pc};
        record.alpha = cubic::SoaveRecord{w};
        // Both components get the same molar mass 16.0; the tests here never use it.
        pure.push_back({name, 16.0, record});
    }
    auto parameters = new_parameters<cubic::CubicParameters>(std::move(pure), {},
                                                            cubic::CubicOptions{cubic::CubicModelOption::Pr78});
    // Stops the test on a parameter error before the dereference below.
    REQUIRE(parameters);
    return cubic::Cubic(std::move(*parameters));
}

}  // namespace

TEST_CASE("a model without hooks gets the defaults") {
    const std::vector<double> x{0.5, 0.5};
    const cubic::Cubic cubic = methane_hexane();
    const Bare bare(cubic);
    // The cubic declares a pole and its own share of max_density; Bare gets no pole and a share of
    // 1.0.
    CHECK(packing_limit(cubic.at(300.0, x)).pole);
    CHECK(packing_limit(cubic.at(300.0, x)).max_density_share == cubic::max_density_share);
    CHECK_FALSE(packing_limit(bare.at(300.0, x)).pole);
    CHECK(packing_limit(bare.at(300.0, x)).max_density_share == 1.0);
    // Default bounds for any model without the gas and liquid hook.
    CHECK(gas_liquid_bounds(bare).gas_below == 0.25);
    CHECK(gas_liquid_bounds(bare).liquid_above == 0.6);
    const auto constants = pure_critical_constants(bare);
    // The error names component 0, the first one without critical constants.
    REQUIRE_FALSE(constants);
    CHECK(constants.error().find("no critical constants for component 0") != std::string::npos);
    REQUIRE(pure_critical_constants(cubic));
    // 3.025e6 is the n-hexane Pc given in methane_hexane, returned as it was entered.
    CHECK(pure_critical_constants(cubic)->pc[1] == 3.025e6);
}

TEST_CASE("the density solver needs no hook; the dense branch needs the pole") {
    const std::vector<double> x{0.5, 0.5};
    const cubic::Cubic cubic = methane_hexane();
    const EquationOfState<cubic::Cubic> with_hooks(cubic);
    const EquationOfState<Bare> bare{Bare(cubic)};
    // At 1 MPa both starting guesses give bitwise equal densities with or without hooks, so the
    // solve itself uses none of them.
    for (const DensityInitialization init : {DensityInitialization{Vapor{}}, DensityInitialization{Liquid{}}}) {
        const auto expected = density_at(with_hooks, x, init, 300.0, 1e6);
        const auto found = density_at(bare, x, init, 300.0, 1e6);
        REQUIRE(expected);
        REQUIRE(found);
        CHECK(*found == *expected);
    }
    // Far above the pressures a liquid holds below max_density, the root lies between it and the pole.
    const auto dense = density_at(with_hooks, x, Liquid{}, 300.0, 1e10);
    REQUIRE(dense);
    // The root lies above max_density, which is reachable only because the cubic reports its pole.
    CHECK(*dense > cubic.max_density(x));
    // Without the pole the search stops at max_density and reports that the interval holds no
    // root.
    const auto none = density_at(bare, x, Liquid{}, 300.0, 1e10);
    REQUIRE_FALSE(none);
    CHECK(none.error().message().find("without a root") != std::string::npos);
}

TEST_CASE("the Wilson estimates report a model without critical constants") {
    const std::vector<double> z{0.5, 0.5};
    const EquationOfState<Bare> bare{Bare(methane_hexane())};
    // The flash starts from Wilson K estimates, which need Tc and Pc, so Bare fails before any
    // iteration; the message carries T and P.
    const auto flash = tp_flash(bare, 300.0, 5e6, z);
    REQUIRE_FALSE(flash);
    CHECK(flash.error().message() ==
          "tp_flash: no critical constants for component 0 (the model gives none and no residual the derivative "
          "engine can differentiate) at T = 300 K, P = 5000000 Pa");
    // The bubble point fails for the same cause, prefixed with its own name.
    const auto bubble = saturation_point(bare, SaturationKind::Bubble, z, 300.0, std::nullopt);
    REQUIRE_FALSE(bubble);
    CHECK(bubble.error().message().starts_with("bubble_point: no critical constants for component 0"));
}
