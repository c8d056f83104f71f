// The bonded amount of one C site, or of an A and a B site of equal amounts, in closed form: accurate
// to a few units in the last place from the dilute gas (where 1 - X cancels) to strong association,
// and equal to the two-site solution where the two sites' amounts are the same.
#include <doctest/doctest.h>

#include <cmath>

#include "models/associative/mod.hpp"

namespace {

using ozra::associative::one_site_bonded;
using ozra::associative::two_site_fractions;

/// w (1 - X) = w a X^2 in extended precision, where X = 2/(1 + sqrt(1 + 4a)) has no cancellation.
double bonded_reference(double a, double w) {
    const long double la = a;
    const long double x = 2.0L / (1.0L + std::sqrt(1.0L + 4.0L * la));
    return static_cast<double>(static_cast<long double>(w) * la * x * x);
}

TEST_CASE("one site's bonded amount is accurate from the dilute gas to strong association") {
    for (double e = -14.0; e <= 8.0; e += 0.125) {
        const double a = std::pow(10.0, e);
        for (const double w : {1.0, 2.0, 0.37}) {
            const double expected = bonded_reference(a, w);
            CHECK(std::abs(one_site_bonded(a, w) / expected - 1.0) < 4e-16);
        }
    }
    CHECK(one_site_bonded(0.0, 2.0) == 0.0);
}

TEST_CASE("an A and a B site of equal amounts bond as one site of twice the amount") {
    for (double e = -3.0; e <= 6.0; e += 0.25) {
        const double a = std::pow(10.0, e);
        const auto [x0, x1] = two_site_fractions(a, a, 1.0, 1.0);
        const double w = 0.8;
        CHECK(one_site_bonded(a, 2.0 * w) == doctest::Approx((1.0 - x0) * w + (1.0 - x1) * w).epsilon(1e-13));
    }
}

}  // namespace
