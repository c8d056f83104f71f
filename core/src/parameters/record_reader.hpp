#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "parameters/records.hpp"
#include "parameters/value.hpp"

namespace ozra {

/// A record that could not be read: the message names the field ("missing field `tc`") and `offset`
/// locates the offending value in its source file, when the record came from one.
struct ReadError {
    std::string message;
    std::size_t offset = Value::no_offset;
};

template <class T>
using Read = std::expected<T, ReadError>;

/// How a value is named in a type error: "floating point `0.2`", "string \"x\"", "map", ...
std::string describe(const Value& value);

/// "invalid type: <value>, expected <what>"
ReadError invalid_type(const Value& value, std::string_view expected);

/// The value as a 64-bit float (integers are converted); anything else is an invalid type.
Read<double> read_number(const Value& value);

/// The value as a string.
Read<std::string> read_string(const Value& value);

/// The value as a non-negative integer of at most 32 bits (a count, such as a site multiplicity).
Read<std::uint32_t> read_count(const Value& value);

/// The value as one of the lower-case `names`, giving its index; "unknown variant `x`, expected
/// <expected>" for another string.
Read<std::size_t> read_name(const Value& value, std::span<const std::string_view> names, std::string_view expected);

/// "`a`", "`a` or `b`", "one of `a`, `b`, `c`": the known keys in an unknown-field message.
std::string expected_keys(std::span<const std::string_view> keys);

/// A fixed group of numbers given either as a map with some of `keys` (no other key, none twice) or
/// as a list of at most N numbers in key order. Entries not given keep their value from `start`;
/// with `all_required` every entry must be given. `what` names the group in type errors ("struct Kij").
template <std::size_t N>
Read<std::array<double, N>> read_numbers(const Value& value, const std::array<std::string_view, N>& keys,
                                         std::string_view what, bool all_required, std::array<double, N> start = {}) {
    std::array<bool, N> given{};
    if (const auto* object = value.object()) {
        for (const Member& member : *object) {
            std::size_t k = 0;
            while (k < N && member.key != keys[k]) ++k;
            if (k == N)
                return std::unexpected(ReadError{"unknown field `" + member.key + "`, expected " + expected_keys(keys),
                                                 member.value.offset});
            if (given[k]) return std::unexpected(ReadError{"duplicate field `" + member.key + "`", member.value.offset});
            given[k] = true;
            auto number = read_number(member.value);
            if (!number) return std::unexpected(number.error());
            start[k] = *number;
        }
        if (all_required) {
            for (std::size_t k = 0; k < N; ++k)
                if (!given[k]) return std::unexpected(ReadError{"missing field `" + std::string(keys[k]) + "`", value.offset});
        }
        return start;
    }
    if (const auto* array = value.array()) {
        if (array->size() > N || (all_required && array->size() < N))
            return std::unexpected(ReadError{"invalid length " + std::to_string(array->size()) + ", expected " +
                                                 std::to_string(N) + " elements in sequence",
                                             value.offset});
        for (std::size_t k = 0; k < array->size(); ++k) {
            auto number = read_number((*array)[k]);
            if (!number) return std::unexpected(number.error());
            start[k] = *number;
        }
        return start;
    }
    return std::unexpected(invalid_type(value, what));
}

/// A value read leniently: an error makes it absent.
template <class T>
std::optional<T> absent_on_error(Read<T> read) {
    if (!read) return std::nullopt;
    return std::optional<T>(std::move(*read));
}

/// Read access to one flat record object: every key is looked up among all members, so a repeated
/// key is found and reported, and keys that nobody asks for are ignored.
class Fields {
public:
    Fields(const Value::Object& members, std::size_t offset) : members_(members), offset_(offset) {}

    /// The member with one of `keys` (the first key is the field's name, the others its aliases), or
    /// nullptr when absent; "duplicate field `name`" when it occurs more than once.
    [[nodiscard]] Read<const Value*> find(std::initializer_list<std::string_view> keys) const;

    [[nodiscard]] Read<double> required_number(std::string_view key) const;
    /// Absent or null: no value.
    [[nodiscard]] Read<std::optional<double>> optional_number(std::string_view key) const;
    /// A count (`read_count`); absent or null: no value.
    [[nodiscard]] Read<std::optional<std::uint32_t>> optional_count(std::string_view key) const;
    /// An enumeration given by its lower-case name (`read_name`); absent: no value.
    [[nodiscard]] Read<std::optional<std::size_t>> optional_name(std::string_view key,
                                                                 std::span<const std::string_view> names,
                                                                 std::string_view expected) const;

    /// Of several alternative keys, the member that comes first in the object, or nullptr.
    [[nodiscard]] const Member* first_of(std::initializer_list<std::string_view> keys) const;

    /// True when every key occurs exactly once with a numeric value: the test of an untagged
    /// variant made of numbers.
    [[nodiscard]] bool has_numbers(std::initializer_list<std::initializer_list<std::string_view>> keys) const;

    [[nodiscard]] ReadError missing(std::string_view key) const;
    [[nodiscard]] ReadError error(std::string message) const { return {std::move(message), offset_}; }
    [[nodiscard]] const Value::Object& members() const noexcept { return members_; }

private:
    const Value::Object& members_;
    std::size_t offset_;
};

/// One number of a record, described once for the reader and the writer: its key, an alias that
/// the reader also accepts, and the member it fills.
template <class R>
struct NumberField {
    std::string_view key;
    double R::*member;
    std::string_view alias = {};
};

/// An alternative of an untagged choice made of numbers, described by `T::fields`, a list of
/// `NumberField<T>`; it matches when each of its keys occurs once with a number.
template <class T>
std::optional<T> read_alternative(const Fields& fields) {
    T value{};
    for (const NumberField<T>& field : T::fields) {
        const auto found = field.alias.empty() ? fields.find({field.key}) : fields.find({field.key, field.alias});
        if (!found || !*found) return std::nullopt;
        const auto number = read_number(**found);
        if (!number) return std::nullopt;
        value.*field.member = *number;
    }
    return value;
}

/// The first alternative of `Variant`, in declaration order, that matches; keys that no alternative
/// knows are ignored. "data did not match any variant of untagged enum <name>" when none does.
template <class Variant>
Read<Variant> read_untagged(const Fields& fields, std::string_view name) {
    std::optional<Variant> chosen;
    const auto attempt = [&]<class T>(std::type_identity<T>) {
        if (chosen) return;
        if (auto value = read_alternative<T>(fields)) chosen.emplace(std::in_place_type<T>, *value);
    };
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (attempt(std::type_identity<std::variant_alternative_t<I, Variant>>{}), ...);
    }(std::make_index_sequence<std::variant_size_v<Variant>>{});
    if (!chosen) return std::unexpected(fields.error("data did not match any variant of untagged enum " + std::string(name)));
    return std::move(*chosen);
}

/// The optional "ideal_gas" entry of a pure record (`ideal_gas::read_ideal_gas`); absent or null: none.
Read<std::optional<ideal_gas::IdealGas>> optional_ideal_gas(const Fields& fields);

/// A pure record: "name" (default ""), "molar_weight" (default 0.0), "ideal_gas" (optional) and the
/// model's keys side by side.
template <class M>
Read<PureRecord<M>> read_pure_record(const Value& value) {
    const auto* object = value.object();
    if (!object) return std::unexpected(invalid_type(value, "struct PureRecord"));
    const Fields fields(*object, value.offset);
    PureRecord<M> record{};
    const auto name = fields.find({record_keys::name});
    if (!name) return std::unexpected(name.error());
    if (*name) {
        auto text = read_string(**name);
        if (!text) return std::unexpected(text.error());
        record.name = std::move(*text);
    }
    const auto weight = fields.optional_number(record_keys::molar_weight);
    if (!weight) return std::unexpected(weight.error());
    record.molar_weight = weight->value_or(0.0);
    auto gas = optional_ideal_gas(fields);
    if (!gas) return std::unexpected(gas.error());
    record.ideal_gas = std::move(*gas);
    auto model = M::read(fields);
    if (!model) return std::unexpected(model.error());
    record.model_record = std::move(*model);
    return record;
}

/// A binary record: "id1" and "id2" (both required) and the model's keys side by side.
template <class M>
Read<BinaryRecord<M>> read_binary_record(const Value& value) {
    const auto* object = value.object();
    if (!object) return std::unexpected(invalid_type(value, "struct BinaryRecord"));
    const Fields fields(*object, value.offset);
    BinaryRecord<M> record{};
    for (auto [key, target] : {std::pair{record_keys::id1, &record.id1}, std::pair{record_keys::id2, &record.id2}}) {
        const auto found = fields.find({key});
        if (!found) return std::unexpected(found.error());
        if (!*found) return std::unexpected(fields.missing(key));
        auto text = read_string(**found);
        if (!text) return std::unexpected(text.error());
        *target = std::move(*text);
    }
    auto model = M::read(fields);
    if (!model) return std::unexpected(model.error());
    record.model_record = std::move(*model);
    return record;
}

/// Model options from one flat object.
template <class O>
Read<O> read_options(const Value& value) {
    const auto* object = value.object();
    if (!object) return std::unexpected(invalid_type(value, "a map of options"));
    return O::read(Fields(*object, value.offset));
}

}  // namespace ozra
