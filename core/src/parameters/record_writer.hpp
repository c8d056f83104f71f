#pragma once

// Records and options written back as documents of the shape the record reader takes: a model's
// writer puts the same keys that its reader looks up, from the same descriptions, so that reading
// what was written gives the record back unchanged.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "ideal_gas/record.hpp"
#include "parameters/record_reader.hpp"
#include "parameters/records.hpp"
#include "parameters/value.hpp"

namespace ozra {

/// The members of one flat record object, in writing order.
using Members = Value::Object;

inline void write_member(Members& out, std::string_view key, Value value) {
    out.push_back({std::string(key), std::move(value)});
}
inline void write_number(Members& out, std::string_view key, double number) { write_member(out, key, Value{number}); }
inline void write_count(Members& out, std::string_view key, std::uint32_t count) {
    write_member(out, key, Value{static_cast<std::int64_t>(count)});
}
inline void write_text(Members& out, std::string_view key, std::string text) {
    write_member(out, key, Value{std::move(text)});
}

/// The counterpart of `read_numbers`: a map of every key with its number.
template <std::size_t N>
Value write_numbers(const std::array<std::string_view, N>& keys, const std::array<double, N>& numbers) {
    Members members;
    for (std::size_t k = 0; k < N; ++k) write_number(members, keys[k], numbers[k]);
    return Value{std::move(members)};
}

/// The counterpart of `read_untagged`: the numbers of the alternative held, under their keys.
template <class Variant>
void write_untagged(const Variant& choice, Members& out) {
    std::visit(
        [&]<class T>(const T& alternative) {
            for (const NumberField<T>& field : T::fields) write_number(out, field.key, alternative.*field.member);
        },
        choice);
}

/// A pure record: "name", "molar_weight", the model's keys side by side, then "ideal_gas" when given.
template <class M>
Value write_record(const PureRecord<M>& record) {
    Members members;
    write_text(members, record_keys::name, record.name);
    write_number(members, record_keys::molar_weight, record.molar_weight);
    record.model_record.write(members);
    if (record.ideal_gas) write_member(members, record_keys::ideal_gas, ideal_gas::write_ideal_gas(*record.ideal_gas));
    return Value{std::move(members)};
}

/// A binary record: "id1", "id2" and the model's keys side by side.
template <class M>
Value write_record(const BinaryRecord<M>& record) {
    Members members;
    write_text(members, record_keys::id1, record.id1);
    write_text(members, record_keys::id2, record.id2);
    record.model_record.write(members);
    return Value{std::move(members)};
}

template <class O>
Value write_options(const O& options) {
    Members members;
    options.write(members);
    return Value{std::move(members)};
}

}  // namespace ozra
