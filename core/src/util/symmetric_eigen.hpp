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
/// Householder reduction to tridiagonal form, the eigenvalue by Laguerre's iteration from below (to the
/// rounding of the matrix, whatever the sign or spread of the spectrum), the vector by inverse iteration just below
/// it, transformed back. About 2 n^3 operations, a tenth of cyclic Jacobi for the mixtures of phase
/// equilibria. `a` is overwritten; nothing is allocated up to 64 rows.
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
    double lo = d[0], hi = d[0], norm = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double radius = std::fabs(e[i]) + (i > 0 ? std::fabs(e[i - 1]) : 0.0);
        lo = std::min(lo, d[i] - radius);
        hi = std::max(hi, d[i] + radius);
        norm = std::max(norm, std::fabs(d[i]) + radius);
    }
    // Laguerre's steps on det(T - x I) from below the spectrum (Gershgorin's bound), which rise
    // monotonically and cubically to the smallest eigenvalue (Wilkinson, 1965, sec. 7.70); the pivots of
    // T - x I, all positive below it, give S1 = sum 1/(lambda_i - x) and S2 = sum 1/(lambda_i - x)^2. A
    // step past it, which rounding can make, shows as a pivot that is not positive: bisection then.
    const double tolerance = 2.0 * std::numeric_limits<double>::epsilon() * norm + std::numeric_limits<double>::min();
    const double order = static_cast<double>(n);
    double x = lo;
    for (int it = 0; it < 200 && hi - lo > tolerance; ++it) {
        double q = d[0] - x, dq = -1.0, ddq = 0.0;
        double s1 = 0.0, s2 = 0.0;
        bool below = q > 0.0;
        for (std::size_t i = 0; below; ++i) {
            const double r1 = dq / q;
            s1 -= r1;
            s2 -= ddq / q - r1 * r1;
            if (i + 1 == n) break;
            const double e2 = e[i] * e[i], q2 = q * q;
            const double next = d[i + 1] - x - e2 / q;
            const double dnext = -1.0 + e2 * dq / q2;
            const double ddnext = e2 * (ddq / q2 - 2.0 * dq * dq / (q2 * q));
            q = next;
            dq = dnext;
            ddq = ddnext;
            below = q > 0.0;
        }
        if (!below) {
            hi = std::min(hi, x);
            x = 0.5 * (lo + hi);
            continue;
        }
        lo = std::max(lo, x);
        const double step = order / (s1 + std::sqrt(std::max(0.0, (order - 1.0) * (order * s2 - s1 * s1))));
        if (!(step > tolerance) || !std::isfinite(step)) {
            hi = std::min(hi, x + tolerance);
            break;
        }
        x = std::min(x + step, hi);
        if (x >= hi) x = 0.5 * (lo + hi);
    }
    const double lambda = 0.5 * (lo + hi);
    // Inverse iteration with T - sigma I positive definite, sigma a little below lambda: LDL^T, the same
    // pivots as above; two steps leave the components along the others below (shift/gap)^2.
    double shift = std::max(1e-10 * norm, std::numeric_limits<double>::min());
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
