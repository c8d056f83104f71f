#pragma once

#include <cmath>
#include <cstddef>
#include <span>

#include "util/matrix.hpp"
#include "util/small_buffer.hpp"

namespace ozra {

/// The smallest eigenvalue of a symmetric matrix and its unit eigenvector, by cyclic Jacobi rotations
/// (Golub & Van Loan, 2013, sec. 8.5): exact to rounding for the small matrices of phase equilibria, with
/// no assumption on the sign or spread of the spectrum. `a` is overwritten; nothing is allocated up to 64
/// rows.
inline double smallest_eigenpair(Matrix& a, std::span<double> vector) {
    const std::size_t n = a.size();
    Matrix v(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) v(i, i) = 1.0;
    for (int sweep = 0; sweep < 100; ++sweep) {
        double off = 0.0, diagonal = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            diagonal += a(i, i) * a(i, i);
            for (std::size_t j = i + 1; j < n; ++j) off += a(i, j) * a(i, j);
        }
        if (!(off > 1e-34 * diagonal)) break;
        for (std::size_t p = 0; p < n; ++p) {
            for (std::size_t q = p + 1; q < n; ++q) {
                if (a(p, q) == 0.0) continue;
                const double theta = (a(q, q) - a(p, p)) / (2.0 * a(p, q));
                const double t = std::copysign(1.0, theta) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
                for (std::size_t k = 0; k < n; ++k) {  // A <- A J
                    const double akp = a(k, p), akq = a(k, q);
                    a(k, p) = c * akp - s * akq;
                    a(k, q) = s * akp + c * akq;
                }
                for (std::size_t k = 0; k < n; ++k) {  // A <- J^T A
                    const double apk = a(p, k), aqk = a(q, k);
                    a(p, k) = c * apk - s * aqk;
                    a(q, k) = s * apk + c * aqk;
                }
                for (std::size_t k = 0; k < n; ++k) {
                    const double vkp = v(k, p), vkq = v(k, q);
                    v(k, p) = c * vkp - s * vkq;
                    v(k, q) = s * vkp + c * vkq;
                }
            }
        }
    }
    std::size_t smallest = 0;
    for (std::size_t i = 1; i < n; ++i)
        if (a(i, i) < a(smallest, smallest)) smallest = i;
    for (std::size_t k = 0; k < n; ++k) vector[k] = v(k, smallest);
    return a(smallest, smallest);
}

}  // namespace ozra
