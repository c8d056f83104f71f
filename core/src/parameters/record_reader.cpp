/*
 * Converts parsed JSON values into typed numbers, strings, counts and enumeration indexes, and
 * builds error messages that name the offending value and its offset in the source. `describe` and
 * `invalid_type` phrase type errors, and the `read_*` functions convert single values. The
 * `Fields` accessors all go through `find`, so a repeated key fails before any conversion is
 * tried. An absent key comes back from `find` as nullptr; required accessors turn that into
 * `missing(key)` at the record's own offset, and optional ones turn it into no value.
 */
#include "parameters/record_reader.hpp"

#include <climits>
#include <cmath>
#include <cstdint>

#include "util/text.hpp"

namespace ozra {

std::string describe(const Value& value) {
    struct Describe {
        std::string operator()(std::monostate) const { return "null"; }
        std::string operator()(bool b) const { return b ? "boolean `true`" : "boolean `false`"; }
        std::string operator()(std::int64_t i) const { return "integer `" + std::to_string(i) + "`"; }
        std::string operator()(std::uint64_t u) const { return "integer `" + std::to_string(u) + "`"; }
        // When the digits from `text::plain` hold no point, a finite double gets ".0" appended, so
        // 2.0 reads "floating point `2.0`" and not something that looks like integer `2`;
        // infinities and NaN keep their digits unchanged.
        std::string operator()(double d) const {
            std::string digits = text::plain(d);
            if (std::isfinite(d) && digits.find('.') == std::string::npos) digits += ".0";
            return "floating point `" + digits + "`";
        }
        std::string operator()(const std::string& s) const { return "string " + text::quoted(s); }
        std::string operator()(const Value::Array&) const { return "sequence"; }
        std::string operator()(const Value::Object&) const { return "map"; }
    };
    return std::visit(Describe{}, value.data);
}

ReadError invalid_type(const Value& value, std::string_view expected) {
    return {"invalid type: " + describe(value) + ", expected " + std::string(expected), value.offset};
}

// Integers of either stored sign are widened to double, so above 2^53 an unsigned value is rounded
// to the nearest representable double.
Read<double> read_number(const Value& value) {
    if (const auto* d = std::get_if<double>(&value.data)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&value.data)) return static_cast<double>(*i);
    if (const auto* u = std::get_if<std::uint64_t>(&value.data)) return static_cast<double>(*u);
    return std::unexpected(invalid_type(value, "f64"));
}

Read<std::string> read_string(const Value& value) {
    if (const auto* s = std::get_if<std::string>(&value.data)) return *s;
    return std::unexpected(invalid_type(value, "a string"));
}

// An integer of the wrong range, such as -1 or 4294967296, gives "invalid value" with its digits;
// a float such as 3.0 is not accepted and falls through to the type error.
Read<std::uint32_t> read_count(const Value& value) {
    constexpr std::string_view expected = "a non-negative integer";
    if (const auto* i = std::get_if<std::int64_t>(&value.data)) {
        if (*i >= 0 && *i <= static_cast<std::int64_t>(UINT32_MAX)) return static_cast<std::uint32_t>(*i);
        return std::unexpected(
            ReadError{"invalid value: integer `" + std::to_string(*i) + "`, expected " + std::string(expected), value.offset});
    }
    if (const auto* u = std::get_if<std::uint64_t>(&value.data)) {
        if (*u <= UINT32_MAX) return static_cast<std::uint32_t>(*u);
        return std::unexpected(
            ReadError{"invalid value: integer `" + std::to_string(*u) + "`, expected " + std::string(expected), value.offset});
    }
    return std::unexpected(invalid_type(value, expected));
}

// A non-string is reported as expecting "string or map", whatever `expected` says. Matching is
// exact and case-sensitive, and the result is the position in `names`.
Read<std::size_t> read_name(const Value& value, std::span<const std::string_view> names, std::string_view expected) {
    const auto* text = std::get_if<std::string>(&value.data);
    if (!text) return std::unexpected(invalid_type(value, "string or map"));
    for (std::size_t i = 0; i < names.size(); ++i)
        if (*text == names[i]) return i;
    return std::unexpected(ReadError{"unknown variant `" + *text + "`, expected " + std::string(expected), value.offset});
}

std::string expected_keys(std::span<const std::string_view> keys) {
    const auto quoted = [](std::string_view k) { return "`" + std::string(k) + "`"; };
    if (keys.size() == 1) return quoted(keys[0]);
    if (keys.size() == 2) return quoted(keys[0]) + " or " + quoted(keys[1]);
    return "one of " + text::join(keys, ", ", quoted);
}

// Every member is tested against every key, so a field given once under its name and once under an
// alias is also a duplicate. The error uses the first key and the offset of the second occurrence.
Read<const Value*> Fields::find(std::initializer_list<std::string_view> keys) const {
    const Value* found = nullptr;
    for (const Member& member : members_) {
        for (const std::string_view key : keys) {
            if (member.key != key) continue;
            if (found) return std::unexpected(ReadError{"duplicate field `" + std::string(*keys.begin()) + "`",
                                                        member.value.offset});
            found = &member.value;
        }
    }
    return found;
}

Read<double> Fields::required_number(std::string_view key) const {
    const auto found = find({key});
    if (!found) return std::unexpected(found.error());
    if (!*found) return std::unexpected(missing(key));
    return read_number(**found);
}

Read<std::optional<double>> Fields::optional_number(std::string_view key) const {
    const auto found = find({key});
    if (!found) return std::unexpected(found.error());
    // Here null counts as absent. `optional_name` below does not do this: a null there reaches
    // `read_name` and fails as an invalid type.
    if (!*found || (*found)->is_null()) return std::optional<double>{};
    auto number = read_number(**found);
    if (!number) return std::unexpected(number.error());
    return std::optional<double>{*number};
}

Read<std::optional<std::uint32_t>> Fields::optional_count(std::string_view key) const {
    const auto found = find({key});
    if (!found) return std::unexpected(found.error());
    if (!*found || (*found)->is_null()) return std::optional<std::uint32_t>{};
    auto count = read_count(**found);
    if (!count) return std::unexpected(count.error());
    return std::optional<std::uint32_t>{*count};
}

Read<std::optional<std::size_t>> Fields::optional_name(std::string_view key, std::span<const std::string_view> names,
                                                       std::string_view expected) const {
    const auto found = find({key});
    if (!found) return std::unexpected(found.error());
    if (!*found) return std::optional<std::size_t>{};
    auto index = read_name(**found, names, expected);
    if (!index) return std::unexpected(index.error());
    return std::optional<std::size_t>{*index};
}

// Unlike `find`, this returns the earliest matching member in object order and never reports
// repeats.
const Member* Fields::first_of(std::initializer_list<std::string_view> keys) const {
    for (const Member& member : members_)
        for (const std::string_view key : keys)
            if (member.key == key) return &member;
    return nullptr;
}

// Each inner list is one field with its aliases. A duplicate, an absent key or a non-number gives
// false, and the error behind it is discarded.
bool Fields::has_numbers(std::initializer_list<std::initializer_list<std::string_view>> keys) const {
    for (const auto& names : keys) {
        const auto found = find(names);
        if (!found || !*found || !read_number(**found)) return false;
    }
    return true;
}

// A missing field has no value of its own, so the error points at the record object's offset.
ReadError Fields::missing(std::string_view key) const {
    return {"missing field `" + std::string(key) + "`", offset_};
}

}  // namespace ozra
