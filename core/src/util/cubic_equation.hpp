#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace ozra {

/// Real roots of z^3 + c2 z^2 + c1 z + c0 = 0, ascending.
struct CubicRoots {
    std::array<double, 3> z{};
    std::size_t count = 0;
};

/// Whether the monic cubic z^3 + c2 z^2 + c1 z + c0 has a single real root (Cardano's case of
/// `solve_cubic`), decided without computing it.
inline bool one_real_root(double c2, double c1, double c0) noexcept {
    const double q = (c2 * c2 - 3.0 * c1) / 9.0;
    const double r = (c2 * (2.0 * c2 * c2 - 9.0 * c1) + 27.0 * c0) / 54.0;
    return !(r * r < q * q * q);
}

/// The real roots of the monic cubic z^3 + c2 z^2 + c1 z + c0 in closed form (Cardano's formula where
/// one root is real, the trigonometric form where three are; Press et al., 2007, sec. 5.6), each
/// refined by two Newton steps on the cubic itself, which restores the digits that the closed form
/// loses to cancellation for a root much smaller than the others (a liquid's compressibility factor).
/// A double root may come out as two nearly equal ones or as one.
inline CubicRoots solve_cubic(double c2, double c1, double c0) noexcept {
    const double q = (c2 * c2 - 3.0 * c1) / 9.0;
    const double r = (c2 * (2.0 * c2 * c2 - 9.0 * c1) + 27.0 * c0) / 54.0;
    const double shift = c2 / 3.0;
    CubicRoots roots;
    const double q3 = q * q * q;
    if (r * r < q3) {
        const double theta = std::acos(std::clamp(r / std::sqrt(q3), -1.0, 1.0));
        const double scale = -2.0 * std::sqrt(q);
        constexpr double two_pi = 2.0 * std::numbers::pi;
        roots.z = {scale * std::cos(theta / 3.0) - shift, scale * std::cos((theta + two_pi) / 3.0) - shift,
                   scale * std::cos((theta - two_pi) / 3.0) - shift};
        roots.count = 3;
    } else {
        const double a = -std::copysign(std::cbrt(std::fabs(r) + std::sqrt(r * r - q3)), r);
        const double b = a == 0.0 ? 0.0 : q / a;
        roots.z[0] = (a + b) - shift;
        roots.count = 1;
    }
    for (std::size_t k = 0; k < roots.count; ++k) {
        double& z = roots.z[k];
        for (int step = 0; step < 2; ++step) {
            const double value = ((z + c2) * z + c1) * z + c0;
            const double slope = (3.0 * z + 2.0 * c2) * z + c1;
            if (slope != 0.0) z -= value / slope;
        }
    }
    std::sort(roots.z.begin(), roots.z.begin() + static_cast<std::ptrdiff_t>(roots.count));
    return roots;
}

}  // namespace ozra
