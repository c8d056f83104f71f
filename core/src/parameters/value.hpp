#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace ozra {

struct Member;

/// A document value as records are read from it: the same for a JSON file and a Python keyword
/// mapping. Objects keep every member in source order, repeated keys included, so that the record
/// reader can report them. `offset` is the byte offset of the value in its source file, if any.
struct Value {
    using Array = std::vector<Value>;
    using Object = std::vector<Member>;
    static constexpr std::size_t no_offset = static_cast<std::size_t>(-1);

    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object> data;
    std::size_t offset = no_offset;

    [[nodiscard]] bool is_null() const noexcept { return std::holds_alternative<std::monostate>(data); }
    [[nodiscard]] const Object* object() const noexcept { return std::get_if<Object>(&data); }
    [[nodiscard]] const Array* array() const noexcept { return std::get_if<Array>(&data); }
};

struct Member {
    std::string key;
    Value value;
};

}  // namespace ozra
