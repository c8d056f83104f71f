#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <utility>

#include "autodiff/dual.hpp"
#include "util/small_buffer.hpp"

namespace ozra {

/// Largest system the dense solvers below take: `inline_components` components in up to four phases.
inline constexpr std::size_t max_dense_rows = 4 * inline_components;

/// Solves A x = b in place for a symmetric matrix A (row-major, n x n, only its lower triangle read)
/// by a Cholesky factorisation of A + shift I, with the smallest shift of 0, 1e-10 max|A_ii|, ...
/// (growing tenfold) that lets the factorisation succeed: the Newton step of a minimisation, turned
/// towards steepest descent where the Hessian is not positive definite (a Levenberg shift). The
/// factor overwrites the strict upper triangle of `a`, the solution `b`. Returns the shift, or NaN
/// for a non-finite matrix or n above `max_dense_rows`.
inline double shifted_cholesky_solve(std::span<double> a, std::size_t n, std::span<double> b) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    if (n > max_dense_rows) return nan;
    double scale = 0.0;
    for (std::size_t i = 0; i < n; ++i) scale = std::fmax(scale, std::fabs(a[i * n + i]));
    if (!std::isfinite(scale)) return nan;
    if (scale == 0.0) scale = 1.0;
    double diagonal[max_dense_rows];  // of the factor L; L(i, j), i > j, is kept at a[j n + i]
    for (double shift = 0.0; shift <= 1e10 * scale; shift = shift == 0.0 ? 1e-10 * scale : 10.0 * shift) {
        bool positive = true;
        for (std::size_t j = 0; j < n && positive; ++j) {
            double d = a[j * n + j] + shift;
            for (std::size_t k = 0; k < j; ++k) d -= a[k * n + j] * a[k * n + j];
            if (!(d > 0.0)) {
                positive = false;
                break;
            }
            diagonal[j] = std::sqrt(d);
            // Column j of L into row j of the upper triangle: L(i, j) = (A_ij - sum_k L(i, k) L(j, k)) /
            // L(j, j), each sum over k in ascending order, taken for all i at once along the rows k of
            // the factor, four rows at a time (contiguous updates, where one sum at a time would stride
            // through the matrix and wait on each addition).
            double* column = a.data() + j * n;
            for (std::size_t i = j + 1; i < n; ++i) column[i] = a[i * n + j];
            std::size_t k = 0;
            for (; k + 4 <= j; k += 4) {
                const double *r0 = a.data() + k * n, *r1 = r0 + n, *r2 = r1 + n, *r3 = r2 + n;
                const double l0 = r0[j], l1 = r1[j], l2 = r2[j], l3 = r3[j];
                for (std::size_t i = j + 1; i < n; ++i) {
                    double c = column[i];
                    c -= r0[i] * l0;
                    c -= r1[i] * l1;
                    c -= r2[i] * l2;
                    c -= r3[i] * l3;
                    column[i] = c;
                }
            }
            for (; k < j; ++k) {
                const double* row = a.data() + k * n;
                const double l_jk = row[j];
                for (std::size_t i = j + 1; i < n; ++i) column[i] -= row[i] * l_jk;
            }
            for (std::size_t i = j + 1; i < n; ++i) column[i] /= diagonal[j];
        }
        if (!positive) continue;
        for (std::size_t i = 0; i < n; ++i) {  // L y = b
            double s = b[i];
            for (std::size_t k = 0; k < i; ++k) s -= a[k * n + i] * b[k];
            b[i] = s / diagonal[i];
        }
        for (std::size_t i = n; i-- > 0;) {  // L^T x = y
            double s = b[i];
            for (std::size_t k = i + 1; k < n; ++k) s -= a[i * n + k] * b[k];
            b[i] = s / diagonal[i];
        }
        return shift;
    }
    return nan;
}

/// Solves A x = b in place by Gaussian elimination with partial pivoting (A row-major, n x n,
/// overwritten; b overwritten by x), for doubles and for the dual numbers of the derivative engine
/// (pivots chosen by value). False for a singular or non-finite matrix.
template <class S>
bool lu_solve(std::span<S> a, std::size_t n, std::span<S> b) {
    using std::fabs, std::isfinite;
    const auto magnitude = [](const S& v) { return fabs(autodiff::value(v)); };
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t pivot = k;
        for (std::size_t i = k + 1; i < n; ++i)
            if (magnitude(a[i * n + k]) > magnitude(a[pivot * n + k])) pivot = i;
        const S p = a[pivot * n + k];
        if (!(magnitude(p) > 0.0) || !isfinite(autodiff::value(p))) return false;
        if (pivot != k) {
            for (std::size_t j = 0; j < n; ++j) std::swap(a[k * n + j], a[pivot * n + j]);
            std::swap(b[k], b[pivot]);
        }
        for (std::size_t i = k + 1; i < n; ++i) {
            const S f = a[i * n + k] / p;
            for (std::size_t j = k + 1; j < n; ++j) a[i * n + j] -= f * a[k * n + j];
            b[i] -= f * b[k];
        }
    }
    for (std::size_t i = n; i-- > 0;) {
        S s = b[i];
        for (std::size_t j = i + 1; j < n; ++j) s -= a[i * n + j] * b[j];
        b[i] = s / a[i * n + i];
    }
    for (std::size_t i = 0; i < n; ++i)
        if (!isfinite(autodiff::value(b[i]))) return false;
    return true;
}

}  // namespace ozra
