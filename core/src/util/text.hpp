#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace ozra::text {

/// Shortest decimal that reads back to the same double, never with an exponent, without a
/// trailing ".0" (16.0 -> "16", 1.45e-5 -> "0.0000145").
std::string plain(double value);

/// Same digits as `plain`, but integral values keep ".0" (300.0) and magnitudes below 1e-4
/// (except 0) or from 1e16 up use exponent notation (1.45e-5, 1e16).
std::string debug(double value);

/// The form of numbers inside messages: the digits of `plain` with the exponents of `debug`, and no
/// ".0" on integral values (16 -> "16", 1.45e-5 -> "1.45e-5", 5e-324 -> "5e-324"); NaN is "nan", as the
/// interpreter writes it.
std::string shortest(double value);

/// Fixed notation with exactly `precision` digits after the point, correctly rounded; NaN and the
/// infinities are written "NaN", "inf" and "-inf".
std::string fixed(double value, int precision);

/// The texts `item(element)` of a range, joined by `separator`.
template <class Range, class Item>
std::string join(const Range& elements, std::string_view separator, Item item) {
    std::string out;
    bool first = true;
    for (const auto& element : elements) {
        if (!first) out += separator;
        first = false;
        out += item(element);
    }
    return out;
}

/// "[" + the texts `item(element)` joined by ", " + "]".
template <class Range, class Item>
std::string bracketed(const Range& elements, Item item) {
    return "[" + join(elements, ", ", item) + "]";
}

/// "[a, b, c]" with every element in the debug form.
std::string debug_list(std::span<const double> values);

/// Double-quoted string with quotes, backslashes and control characters escaped.
std::string quoted(std::string_view s);

}  // namespace ozra::text
