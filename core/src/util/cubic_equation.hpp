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

namespace cubic_detail {

/// The other two roots of the monic cubic, given its root z1 of largest magnitude, from the quadratic
/// left after dividing it out, z^2 - s z + p with s = z2 + z3 = -c2 - z1 and p = z2 z3 = -c0 / z1 (Vieta):
/// (s + sign(s) sqrt(s^2 - 4 p)) / 2 and p over that, without cancellation, so that a root many orders
/// below the others keeps its digits (a liquid's Z of 1e-13 beside a gas's Z of 1 at very low
/// pressure), where the closed form loses them and its discriminant can even hide both. False where
/// the quadratic has no real roots; with `real` (three real roots known), a discriminant that rounding
/// left slightly negative is taken as zero (a double root).
inline bool other_roots(double c2, double c0, double z1, bool real, double& z2, double& z3) noexcept {
    if (z1 == 0.0) return false;
    const double sum = -c2 - z1, product = -c0 / z1;
    double discriminant = sum * sum - 4.0 * product;
    if (!(discriminant >= 0.0)) {
        if (!real) return false;
        discriminant = 0.0;
    }
    z2 = 0.5 * (sum + std::copysign(std::sqrt(discriminant), sum));
    z3 = z2 != 0.0 ? product / z2 : 0.0;
    return true;
}

/// Cardano's real root, where the discriminant test finds one.
inline double cardano_root(double q, double r, double shift) noexcept {
    const double a = -std::copysign(std::cbrt(std::fabs(r) + std::sqrt(r * r - q * q * q)), r);
    const double b = a == 0.0 ? 0.0 : q / a;
    return (a + b) - shift;
}

}  // namespace cubic_detail

/// Whether the monic cubic z^3 + c2 z^2 + c1 z + c0 has a single real root (`solve_cubic` finds one),
/// decided by the discriminant and, where that says one, by the quadratic left after dividing out
/// Cardano's root (rounding can hide two roots far below the third from the discriminant).
inline bool one_real_root(double c2, double c1, double c0) noexcept {
    const double q = (c2 * c2 - 3.0 * c1) / 9.0;
    const double r = (c2 * (2.0 * c2 * c2 - 9.0 * c1) + 27.0 * c0) / 54.0;
    if (r * r < q * q * q) return false;
    double z2 = 0.0, z3 = 0.0;
    return !cubic_detail::other_roots(c2, c0, cubic_detail::cardano_root(q, r, c2 / 3.0), false, z2, z3);
}

/// The real roots of the monic cubic z^3 + c2 z^2 + c1 z + c0: the root of largest magnitude in closed
/// form (Cardano's formula where one root is real, the trigonometric form where three are; Press et al.,
/// 2007, sec. 5.6), which has its digits, the other two from the quadratic left after dividing it out
/// (`cubic_detail::other_roots`), each refined by two Newton steps on the cubic itself. A double root may
/// come out as two nearly equal ones or as one.
inline CubicRoots solve_cubic(double c2, double c1, double c0) noexcept {
    const double q = (c2 * c2 - 3.0 * c1) / 9.0;
    const double r = (c2 * (2.0 * c2 * c2 - 9.0 * c1) + 27.0 * c0) / 54.0;
    const double shift = c2 / 3.0;
    const double q3 = q * q * q;
    const bool three = r * r < q3;
    double z1 = 0.0;
    if (three) {
        const double theta = std::acos(std::clamp(r / std::sqrt(q3), -1.0, 1.0));
        const double scale = -2.0 * std::sqrt(q);
        constexpr double two_pi = 2.0 * std::numbers::pi;
        for (const double angle : {theta / 3.0, (theta + two_pi) / 3.0, (theta - two_pi) / 3.0}) {
            const double z = scale * std::cos(angle) - shift;
            if (std::fabs(z) > std::fabs(z1)) z1 = z;
        }
    } else {
        z1 = cubic_detail::cardano_root(q, r, shift);
    }
    CubicRoots roots;
    roots.z[0] = z1;
    roots.count = cubic_detail::other_roots(c2, c0, z1, three, roots.z[1], roots.z[2]) ? 3 : 1;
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
