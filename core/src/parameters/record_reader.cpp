#include "parameters/record_reader.hpp"

#include <cmath>

#include "util/text.hpp"

namespace ozra {

std::string describe(const Value& value) {
    struct Describe {
        std::string operator()(std::monostate) const { return "null"; }
        std::string operator()(bool b) const { return b ? "boolean `true`" : "boolean `false`"; }
        std::string operator()(std::int64_t i) const { return "integer `" + std::to_string(i) + "`"; }
        std::string operator()(std::uint64_t u) const { return "integer `" + std::to_string(u) + "`"; }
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
    if (!*found || (*found)->is_null()) return std::optional<double>{};
    auto number = read_number(**found);
    if (!number) return std::unexpected(number.error());
    return std::optional<double>{*number};
}

bool Fields::has_numbers(std::initializer_list<std::initializer_list<std::string_view>> keys) const {
    for (const auto& names : keys) {
        const auto found = find(names);
        if (!found || !*found || !read_number(**found)) return false;
    }
    return true;
}

ReadError Fields::missing(std::string_view key) const {
    return {"missing field `" + std::string(key) + "`", offset_};
}

}  // namespace ozra
