/*
 * Turns doubles into text in several forms, and strings into quoted literals. shortest_decimal
 * takes the shortest round-trip scientific text from std::to_chars and splits it into a digit
 * string and a decimal exponent. positional places the point by that exponent. plain and compact
 * add the sign, and compact chooses between exponent and positional form. plain, debug and
 * shortest differ only in the exponent form and a trailing ".0". fixed relies on to_chars with a
 * precision.
 */
#include "util/text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace ozra::text {
namespace {

/// Shortest round-trip decimal digits of a finite, non-zero |value|, and the decimal exponent of the
/// first digit: value = 0.d1d2d3... * 10^(exponent + 1).
struct Decimal {
    std::string digits;
    int exponent;
};

// The mantissa's point is dropped and the exponent parsed after skipping a '+', which from_chars
// does not accept. For example, 1.45e-5 prints as "1.45e-05", giving digits "145" and exponent -5.
Decimal shortest_decimal(double magnitude) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    const auto e = sci.find('e');
    Decimal d{{}, 0};
    for (const char c : sci.substr(0, e))
        if (c != '.') d.digits.push_back(c);
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), d.exponent);
    return d;
}

// Three cases, by exponent: digits "145", exponent -5 gives "0." plus four zeros plus "145" =
// "0.0000145"; digits "16", exponent 1 gives "16", since exponent + 1 = 2 >= 2 digits, and zeros
// are padded when larger; digits "125", exponent 0 gives "1.25".
std::string positional(const Decimal& d) {
    const int n = static_cast<int>(d.digits.size());
    if (d.exponent < 0) return "0." + std::string(static_cast<std::size_t>(-d.exponent - 1), '0') + d.digits;
    if (d.exponent + 1 >= n) return d.digits + std::string(static_cast<std::size_t>(d.exponent + 1 - n), '0');
    return d.digits.substr(0, static_cast<std::size_t>(d.exponent + 1)) + "." +
           d.digits.substr(static_cast<std::size_t>(d.exponent + 1));
}

const char* non_finite(double value) {
    if (std::isnan(value)) return "NaN";
    return value > 0 ? "inf" : "-inf";
}

}  // namespace

std::string plain(double value) {
    if (!std::isfinite(value)) return non_finite(value);
    // signbit rather than value < 0, so negative zero comes out as "-0".
    const std::string sign = std::signbit(value) ? "-" : "";
    if (value == 0.0) return sign + "0";
    return sign + positional(shortest_decimal(std::fabs(value)));
}

namespace {

/// The digits of |value| in positional form, or in exponent form for magnitudes below 1e-4 (except 0)
/// or from 1e16 up; `integral_point` keeps ".0" on positional integral values.
std::string compact(double value, bool integral_point) {
    if (!std::isfinite(value)) return non_finite(value);
    const std::string sign = std::signbit(value) ? "-" : "";
    const double magnitude = std::fabs(value);
    if (magnitude == 0.0) return sign + (integral_point ? "0.0" : "0");
    const Decimal d = shortest_decimal(magnitude);
    // Exponent form uses the first digit, then the rest after a point, with to_string giving an
    // unpadded exponent: 1.45e-5 gives "1.45e-5" and 1e16 gives "1e16".
    if (magnitude < 1e-4 || magnitude >= 1e16) {
        std::string mantissa = d.digits.substr(0, 1);
        if (d.digits.size() > 1) mantissa += "." + d.digits.substr(1);
        return sign + mantissa + "e" + std::to_string(d.exponent);
    }
    std::string out = positional(d);
    if (integral_point && out.find('.') == std::string::npos) out += ".0";
    return sign + out;
}

}  // namespace

std::string debug(double value) { return compact(value, true); }

// NaN is caught here because compact, through non_finite, would spell it "NaN".
std::string shortest(double value) { return std::isnan(value) ? "nan" : compact(value, false); }

std::string fixed(double value, int precision) {
    if (!std::isfinite(value)) return non_finite(value);
    // The largest finite double has 309 integral digits in fixed notation, so the buffer also
    // holds the sign, the point and a moderate precision.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
    if (res.ec != std::errc{}) return non_finite(value);  // unreachable for |value| < 1e309
    return {buf, res.ptr};
}

std::string debug_list(std::span<const double> values) {
    return bracketed(values, [](double v) { return debug(v); });
}

std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

}  // namespace ozra::text
