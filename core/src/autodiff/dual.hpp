#pragma once

#include <cmath>
#include <cstddef>
#include <type_traits>

namespace ozra::autodiff {

/// A dual number v + d eps with eps^2 = 0: the value and one directional derivative of every quantity
/// computed from it. Nested, Dual<Dual<double>> is a hyper-dual number (Fike & Alonso, 2011) that
/// carries two first derivatives and the mixed second one exactly, with no step size; k levels carry
/// one k-th mixed derivative. Trivially copyable, so the models' inline buffers hold it.
template <class T>
struct Dual {
    T v{};  // value
    T d{};  // coefficient of eps

    constexpr Dual() = default;
    constexpr Dual(double value) : v(value), d() {}  // NOLINT: constants mix freely with duals
    constexpr Dual(const T& value, const T& derivative) : v(value), d(derivative) {}
    template <class U>
        requires(!std::is_same_v<U, T> && std::is_constructible_v<T, const U&> && !std::is_arithmetic_v<U>)
    constexpr explicit Dual(const U& value) : v(value), d() {}

    constexpr Dual& operator+=(const Dual& o) { v += o.v; d += o.d; return *this; }
    constexpr Dual& operator-=(const Dual& o) { v -= o.v; d -= o.d; return *this; }
    constexpr Dual& operator*=(const Dual& o) { d = d * o.v + v * o.d; v *= o.v; return *this; }
    constexpr Dual& operator/=(const Dual& o) { *this = *this / o; return *this; }
};

template <class T>
struct is_dual : std::false_type {};
template <class T>
struct is_dual<Dual<T>> : std::true_type {};

/// A scalar of the models: double or a dual number over one.
template <class S>
concept Scalar = std::is_same_v<S, double> || is_dual<S>::value;

/// The value of a scalar, stripped of every derivative part.
constexpr double value(double x) { return x; }
template <class T>
constexpr double value(const Dual<T>& x) { return value(x.v); }

// Arithmetic. The mixed forms with double take the constant on either side, so that generic model code
// reads as it would with doubles.
template <class T> constexpr Dual<T> operator+(const Dual<T>& a) { return a; }
template <class T> constexpr Dual<T> operator-(const Dual<T>& a) { return {-a.v, -a.d}; }
template <class T> constexpr Dual<T> operator+(const Dual<T>& a, const Dual<T>& b) { return {a.v + b.v, a.d + b.d}; }
template <class T> constexpr Dual<T> operator-(const Dual<T>& a, const Dual<T>& b) { return {a.v - b.v, a.d - b.d}; }
template <class T> constexpr Dual<T> operator*(const Dual<T>& a, const Dual<T>& b) {
    return {a.v * b.v, a.d * b.v + a.v * b.d};
}
template <class T> constexpr Dual<T> operator/(const Dual<T>& a, const Dual<T>& b) {
    const T q = a.v / b.v;
    return {q, (a.d - q * b.d) / b.v};
}
template <class T> constexpr Dual<T> operator+(const Dual<T>& a, double b) { return {a.v + b, a.d}; }
template <class T> constexpr Dual<T> operator+(double a, const Dual<T>& b) { return {a + b.v, b.d}; }
template <class T> constexpr Dual<T> operator-(const Dual<T>& a, double b) { return {a.v - b, a.d}; }
template <class T> constexpr Dual<T> operator-(double a, const Dual<T>& b) { return {a - b.v, -b.d}; }
template <class T> constexpr Dual<T> operator*(const Dual<T>& a, double b) { return {a.v * b, a.d * b}; }
template <class T> constexpr Dual<T> operator*(double a, const Dual<T>& b) { return {a * b.v, a * b.d}; }
template <class T> constexpr Dual<T> operator/(const Dual<T>& a, double b) { return {a.v / b, a.d / b}; }
template <class T> constexpr Dual<T> operator/(double a, const Dual<T>& b) {
    const T q = a / b.v;
    return {q, -q * b.d / b.v};
}

// Comparisons read the value only: branches of a model choose the same formula for every derivative.
template <class T> constexpr bool operator<(const Dual<T>& a, const Dual<T>& b) { return value(a) < value(b); }
template <class T> constexpr bool operator>(const Dual<T>& a, const Dual<T>& b) { return value(a) > value(b); }
template <class T> constexpr bool operator<(const Dual<T>& a, double b) { return value(a) < b; }
template <class T> constexpr bool operator>(const Dual<T>& a, double b) { return value(a) > b; }
template <class T> constexpr bool operator<=(const Dual<T>& a, double b) { return value(a) <= b; }
template <class T> constexpr bool operator>=(const Dual<T>& a, double b) { return value(a) >= b; }
template <class T> constexpr bool operator<(double a, const Dual<T>& b) { return a < value(b); }
template <class T> constexpr bool operator>(double a, const Dual<T>& b) { return a > value(b); }

// Elementary functions by the chain rule, f(v + d eps) = f(v) + f'(v) d eps, with f' evaluated in T so
// that nested levels differentiate it again.
template <class T> Dual<T> log(const Dual<T>& a) {
    using std::log;
    return {log(a.v), a.d / a.v};
}
template <class T> Dual<T> log1p(const Dual<T>& a) {
    using std::log1p;
    return {log1p(a.v), a.d / (1.0 + a.v)};
}
template <class T> Dual<T> exp(const Dual<T>& a) {
    using std::exp;
    const T e = exp(a.v);
    return {e, e * a.d};
}
template <class T> Dual<T> expm1(const Dual<T>& a) {
    using std::exp, std::expm1;
    return {expm1(a.v), exp(a.v) * a.d};
}
template <class T> Dual<T> sqrt(const Dual<T>& a) {
    using std::sqrt;
    const T r = sqrt(a.v);
    return {r, a.d / (2.0 * r)};
}
/// a^p for a constant exponent, a > 0.
template <class T> Dual<T> pow(const Dual<T>& a, double p) {
    using std::pow;
    const T r = pow(a.v, p);
    return {r, p * (r / a.v) * a.d};
}
/// |a|: the derivative takes the sign of the value (0 at 0 by convention, as the models never sit there).
template <class T> Dual<T> fabs(const Dual<T>& a) { return value(a) < 0.0 ? -a : a; }
template <class T> Dual<T> abs(const Dual<T>& a) { return fabs(a); }

/// The number of nested dual levels of S (0 for double).
template <class S>
inline constexpr unsigned depth = 0;
template <class T>
inline constexpr unsigned depth<Dual<T>> = 1 + depth<T>;

/// A variable with value x whose derivative is 1 along the levels whose bits are set in `levels` (bit k
/// the k-th eps from the innermost) and 0 along the others: x + sum of those eps, linear in each.
template <class S>
constexpr S variable(double x, unsigned levels) {
    if constexpr (std::is_same_v<S, double>) {
        return x;
    } else {
        using T = decltype(S{}.v);
        const bool outer = (levels >> (depth<S> - 1)) & 1u;
        return S{variable<T>(x, levels), outer ? T(1.0) : T(0.0)};
    }
}

/// The coefficient of the product of every eps of S: the mixed derivative of the highest order.
constexpr double top(double x) { return x; }
template <class T>
constexpr double top(const Dual<T>& x) { return top(x.d); }

/// The coefficient of the product of the eps whose bits are set in `levels`.
constexpr double part(double x, unsigned) { return x; }
template <class T>
constexpr double part(const Dual<T>& x, unsigned levels) {
    return (levels >> (depth<Dual<T>> - 1)) & 1u ? part(x.d, levels) : part(x.v, levels);
}

}  // namespace ozra::autodiff
