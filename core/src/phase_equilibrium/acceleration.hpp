#pragma once

#include <cmath>
#include <span>

#include "util/small_buffer.hpp"

namespace ozra {

/// Extrapolation of a linearly converging fixed-point iteration x <- x + Delta (successive
/// substitution) by the general dominant eigenvalue method (GDEM): the last three steps are taken to
/// obey Delta_{k+2} = mu1 Delta_{k+1} + mu2 Delta_k, whose two eigenvalues dominate the error, and
/// the remaining steps are summed in closed form (Crowe and Nishio, 1975, with the two-eigenvalue
/// form of Michelsen and Mollerup, 2007). Allocates nothing up to `Inline` unknowns.
template <std::size_t Inline = inline_components>
class Gdem {
public:
    using Vector = SmallBuffer<Inline>;

    explicit Gdem(std::size_t n) : steps_{Vector(n), Vector(n), Vector(n)} {}

    /// Records the step just taken.
    void push(std::span<const double> step) {
        steps_[0] = steps_[1];
        steps_[1] = steps_[2];
        for (std::size_t i = 0; i < step.size(); ++i) steps_[2][i] = step[i];
        if (count_ < 3) ++count_;
    }

    /// Forgets the recorded steps (after a step that was not a plain substitution).
    void reset() noexcept { count_ = 0; }

    /// The sum of the remaining steps predicted after the last one recorded, to be added to the
    /// current iterate; false when fewer than two steps are known or the steps do not shrink.
    bool extrapolate(std::span<double> out) const {
        if (count_ < 2) return false;
        const Vector& d2 = steps_[2];
        const Vector& d1 = steps_[1];
        const Vector& d0 = steps_[0];
        const auto dot = [&](const Vector& a, const Vector& b) {
            double s = 0.0;
            for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
            return s;
        };
        double mu1 = 0.0, mu2 = 0.0;
        const double b11 = dot(d1, d1), b21 = dot(d2, d1);
        if (count_ == 3) {
            const double b00 = dot(d0, d0), b01 = dot(d0, d1), b20 = dot(d2, d0);
            const double det = b11 * b00 - b01 * b01;
            if (det > 1e-12 * b11 * b00) {
                mu1 = (b21 * b00 - b20 * b01) / det;
                mu2 = (b11 * b20 - b01 * b21) / det;
            }
        }
        if (mu1 == 0.0 && mu2 == 0.0) {
            if (!(b11 > 0.0)) return false;
            mu1 = b21 / b11;  // one eigenvalue
            if (!(mu1 > 0.0 && mu1 < 1.0)) return false;
        }
        const double denominator = 1.0 - mu1 - mu2;
        // Both eigenvalues inside the unit circle: lambda^2 - mu1 lambda - mu2 has its roots there.
        if (!(denominator > 1e-6) || !(std::fabs(mu2) < 1.0) || !(1.0 + mu1 - mu2 > 0.0)) return false;
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = (mu1 * d2[i] + mu2 * (d1[i] + d2[i])) / denominator;
        return true;
    }

private:
    Vector steps_[3];
    int count_ = 0;
};

}  // namespace ozra
