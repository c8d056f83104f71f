#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <string>

#include "phase_equilibrium/fugacity.hpp"
#include "phase_equilibrium/rachford_rice.hpp"
#include "state/eos_error.hpp"
#include "util/text.hpp"

namespace ozra {

/// Phases in equilibrium at (T, P): up to `max_phases` phases, each with its composition, density
/// and ln phi, and their amounts per mole of feed (`fractions`, summing to one).
struct Equilibrium {
    double t = 0.0;  // K
    double p = 0.0;  // Pa
    std::size_t count = 0;
    std::array<PhaseState, max_phases> phases;
    std::array<double, max_phases> fractions{};

    /// Orders the phases by increasing density (vapour first).
    void sort_by_density() {
        for (std::size_t i = 1; i < count; ++i)
            for (std::size_t j = i; j > 0 && phases[j].rho < phases[j - 1].rho; --j) {
                std::swap(phases[j], phases[j - 1]);
                std::swap(fractions[j], fractions[j - 1]);
            }
    }

    /// Orders the phases by increasing mass density, lightest first: a phase rich in a light component
    /// can be denser in mol/m3 than a heavy liquid and still far lighter in kg/m3 (nitrogen + n-decane).
    void sort_by_mass_density(std::span<const double> molar_weight) {
        const auto mass = [&](const PhaseState& phase) {
            double m = 0.0;
            for (std::size_t i = 0; i < phase.x.size(); ++i) m += phase.x[i] * molar_weight[i];
            return phase.rho * m;
        };
        for (std::size_t i = 1; i < count; ++i)
            for (std::size_t j = i; j > 0 && mass(phases[j]) < mass(phases[j - 1]); --j) {
                std::swap(phases[j], phases[j - 1]);
                std::swap(fractions[j], fractions[j - 1]);
            }
    }

    /// G/(RT) per mole of feed, relative to the pure ideal gases at (T, P).
    [[nodiscard]] double reduced_gibbs_energy() const {
        double g = 0.0;
        for (std::size_t k = 0; k < count; ++k) g += fractions[k] * ozra::reduced_gibbs_energy(phases[k]);
        return g;
    }
};

/// "<what> at T = <t> K, P = <p> Pa" with both numbers in their shortest exact form.
inline EosError equilibrium_failure(const std::string& what, double t, double p) {
    return EosError::solver_failure(what + " at T = " + text::shortest(t) + " K, P = " + text::shortest(p) + " Pa");
}

/// "tp_flash: the density solver failed (<its message>) at T = <t> K, P = <p> Pa"
inline EosError density_failure(const EosError& error, double t, double p) {
    return equilibrium_failure("tp_flash: the density solver failed (" + error.message() + ")", t, p);
}

/// The amounts of a feed as mole fractions.
inline DVec normalised_composition(std::span<const double> amounts) {
    DVec z(amounts);
    double total = 0.0;
    for (const double v : z) total += v;
    for (double& v : z) v /= total;
    return z;
}

/// Components with a positive amount in the feed; the others stay at zero in every phase.
using PresentMask = SmallVector<bool, inline_components>;

inline PresentMask present_components(std::span<const double> z) {
    PresentMask present(z.size());
    for (std::size_t i = 0; i < z.size(); ++i) present[i] = z[i] > 0.0;
    return present;
}

}  // namespace ozra
