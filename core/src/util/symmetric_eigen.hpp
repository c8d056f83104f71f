#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>

#include "util/matrix.hpp"
#include "util/small_buffer.hpp"

namespace ozra {

/// The smallest eigenvalue of a symmetric matrix and its unit eigenvector (Golub & Van Loan, 2013, ch. 8):
/// Householder reduction to tridiagonal form, the eigenvalue by bisection on Sturm counts (to the
/// rounding of the matrix, whatever the sign or spread of the spectrum), the vector by inverse iteration just below
/// it, transformed back. About 2 n^3 operations, a tenth of cyclic Jacobi for the mixtures of phase
/// equilibria. `a` is overwritten; nothing is allocated up to 16 rows.
inline double smallest_eigenpair(Matrix& a, std::span<double> vector) {
    const std::size_t n = a.size();
    if (n == 1) {
        vector[0] = 1.0;
        return a(0, 0);
    }
    // A = Q T Q^T with Q = H_0 ... H_{n-3}, H_k = I - beta_k v_k v_k^T, v_k kept in column k below row k.
    DVec beta(n, 0.0), p(n, for_overwrite);
    for (std::size_t k = 0; k + 2 < n; ++k) {
        double tail = 0.0;
        for (std::size_t i = k + 2; i < n; ++i) tail += a(i, k) * a(i, k);
        if (tail == 0.0) continue;
        const double x0 = a(k + 1, k);
        const double alpha = -std::copysign(std::sqrt(x0 * x0 + tail), x0);
        a(k + 1, k) = x0 - alpha;  // v_k = x - alpha e_1
        const double vv = a(k + 1, k) * a(k + 1, k) + tail;
        beta[k] = 2.0 / vv;
        // p = beta A22 v, w = p - (beta p^T v / 2) v, A22 <- A22 - v w^T - w v^T
        double pv = 0.0;
        for (std::size_t i = k + 1; i < n; ++i) {
            double sum = 0.0;
            for (std::size_t j = k + 1; j < n; ++j) sum += a(std::max(i, j), std::min(i, j)) * a(j, k);
            p[i] = beta[k] * sum;
            pv += p[i] * a(i, k);
        }
        const double half = 0.5 * beta[k] * pv;
        for (std::size_t i = k + 1; i < n; ++i) p[i] -= half * a(i, k);
        for (std::size_t i = k + 1; i < n; ++i)
            for (std::size_t j = k + 1; j <= i; ++j) a(i, j) -= a(i, k) * p[j] + p[i] * a(j, k);
        a(k, k + 1) = alpha;  // the subdiagonal of T, above the diagonal so that v_k stays below it
    }
    DVec d(n, for_overwrite), e(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) d[i] = a(i, i);
    for (std::size_t i = 0; i + 1 < n; ++i) e[i] = (i + 2 < n && beta[i] != 0.0) ? a(i, i + 1) : a(i + 1, i);
    // Sturm count: the number of eigenvalues of T below x, from the pivots of T - x I.
    const double tiny = std::numeric_limits<double>::min();
    const auto below = [&](double x) {
        std::size_t count = 0;
        double q = d[0] - x;
        for (std::size_t i = 0;; ++i) {
            if (q < 0.0) ++count;
            if (i + 1 == n) break;
            if (q == 0.0) q = tiny;
            q = d[i + 1] - x - e[i] * e[i] / q;
        }
        return count;
    };
    double lo = d[0], hi = d[0], norm = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double radius = std::fabs(e[i]) + (i > 0 ? std::fabs(e[i - 1]) : 0.0);
        lo = std::min(lo, d[i] - radius);
        hi = std::max(hi, d[i] + radius);
        norm = std::max(norm, std::fabs(d[i]) + radius);
    }
    // to the rounding of T's entries, the accuracy any method reaches for a small eigenvalue
    const double tolerance = 2.0 * std::numeric_limits<double>::epsilon() * norm + tiny;
    for (int it = 0; it < 200 && hi - lo > tolerance; ++it) {
        const double mid = 0.5 * (lo + hi);
        if (mid <= lo || mid >= hi) break;
        if (below(mid) >= 1) hi = mid;
        else lo = mid;
    }
    const double lambda = 0.5 * (lo + hi);
    // Inverse iteration with T - sigma I positive definite, sigma a little below lambda: LDL^T, the same
    // pivots as the Sturm count; two steps leave the components along the others below (shift/gap)^2.
    double shift = std::max(1e-10 * norm, tiny);
    DVec l(n, for_overwrite), piv(n, for_overwrite), z(n, for_overwrite);
    for (int attempt = 0;; ++attempt) {
        const double sigma = lo - shift;
        bool definite = true;
        piv[0] = d[0] - sigma;
        for (std::size_t i = 0; i + 1 < n && definite; ++i) {
            definite = piv[i] > 0.0;
            l[i] = e[i] / piv[i];
            piv[i + 1] = d[i + 1] - sigma - l[i] * e[i];
        }
        if ((definite && piv[n - 1] > 0.0) || attempt == 40) break;
        shift *= 4.0;
    }
    for (std::size_t i = 0; i < n; ++i) z[i] = 1.0 + 0.1 * static_cast<double>(i);
    for (int step = 0; step < 3; ++step) {
        for (std::size_t i = 1; i < n; ++i) z[i] -= l[i - 1] * z[i - 1];
        for (std::size_t i = 0; i < n; ++i) z[i] /= piv[i];
        for (std::size_t i = n - 1; i-- > 0;) z[i] -= l[i] * z[i + 1];
        double size = 0.0;
        for (std::size_t i = 0; i < n; ++i) size = std::max(size, std::fabs(z[i]));
        for (std::size_t i = 0; i < n; ++i) z[i] /= size;
    }
    // back to A's basis: y = H_0 (H_1 (... H_{n-3} z))
    for (std::size_t k = n - 2; k-- > 0;) {
        if (beta[k] == 0.0) continue;
        double vz = 0.0;
        for (std::size_t i = k + 1; i < n; ++i) vz += a(i, k) * z[i];
        vz *= beta[k];
        for (std::size_t i = k + 1; i < n; ++i) z[i] -= vz * a(i, k);
    }
    double length = 0.0;
    for (std::size_t i = 0; i < n; ++i) length += z[i] * z[i];
    length = std::sqrt(length);
    for (std::size_t i = 0; i < n; ++i) vector[i] = z[i] / length;
    return lambda;
}

}  // namespace ozra
