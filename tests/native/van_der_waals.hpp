#pragma once

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "consts.hpp"
#include "parameters/records.hpp"
#include "util/small_buffer.hpp"

namespace ozra::testing {

/// The van der Waals equation of state, F = -ln(1 - b rho) - a rho/(RT), with a = sum_ij x_i x_j
/// sqrt(a_i a_j) and b = sum_i x_i b_i: a model written only as its F, for the derivative engine's tests.
struct VanDerWaals {
    std::vector<double> a;  // Pa m6/mol2
    std::vector<double> b;  // m3/mol
    Properties names;

    template <class S>
    S alphar(const S& t, const S& rho, std::span<const S> x, std::span<const double>) const {
        using std::log1p, std::sqrt;
        S am(0.0), bm(0.0);
        for (std::size_t i = 0; i < a.size(); ++i) {
            bm += x[i] * b[i];
            for (std::size_t j = 0; j < a.size(); ++j) am += x[i] * x[j] * sqrt(a[i] * a[j]);
        }
        return -log1p(-bm * rho) - am * rho / (gas_constant * t);
    }
    DVec prepare(double, double, std::span<const double>) const { return {}; }
    std::size_t components() const { return a.size(); }
    const Properties& properties() const { return names; }
    double max_density(std::span<const double> x) const {
        double bm = 0.0;
        for (std::size_t i = 0; i < b.size(); ++i) bm += x[i] * b[i];
        return 0.9 / bm;
    }
};

/// Methane and n-butane with a = 27 (R Tc)^2/(64 Pc), b = R Tc/(8 Pc).
inline VanDerWaals methane_butane() {
    const double tc[] = {190.56, 425.12}, pc[] = {4.599e6, 3.796e6};
    VanDerWaals m;
    for (int i = 0; i < 2; ++i) {
        m.a.push_back(27.0 * (gas_constant * tc[i]) * (gas_constant * tc[i]) / (64.0 * pc[i]));
        m.b.push_back(gas_constant * tc[i] / (8.0 * pc[i]));
    }
    m.names = {{"methane", "n-butane"}, {16.04, 58.12}};
    return m;
}

}  // namespace ozra::testing
