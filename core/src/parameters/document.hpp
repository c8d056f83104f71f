#pragma once

// Assembled parameters as plain data: the records and options they were assembled from, in one
// document {"pure_records": [...], "binary_records": [...], "options": {...}} whose records have the
// shape of the parameter files. Reading the document assembles the same parameters again, bit for bit,
// since the assembly is a pure function of its records and options.

#include <concepts>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "parameters/json_writer.hpp"
#include "parameters/mod.hpp"
#include "parameters/record_reader.hpp"
#include "parameters/record_writer.hpp"

namespace ozra {

/// Parameters that give back the records and options they were assembled from.
template <class P>
concept WritableParameters = Parameters<P> && requires(const P& p) {
    { p.pure_records() } -> std::same_as<std::vector<PureRecord<typename P::PureModelRecord>>>;
    { p.binary_records() } -> std::same_as<std::vector<BinaryRecord<typename P::BinaryModelRecord>>>;
    { p.options() } -> std::same_as<typename P::Options>;
};

namespace document_keys {
inline constexpr std::string_view pure_records = "pure_records";
inline constexpr std::string_view binary_records = "binary_records";
inline constexpr std::string_view options = "options";
}  // namespace document_keys

template <class Record>
std::vector<Value> write_records(const std::vector<Record>& records) {
    std::vector<Value> written;
    written.reserve(records.size());
    for (const auto& record : records) written.push_back(write_record(record));
    return written;
}

template <WritableParameters P>
Value write_parameters(const P& parameters) {
    Members members;
    write_member(members, document_keys::pure_records, Value{write_records(parameters.pure_records())});
    write_member(members, document_keys::binary_records, Value{write_records(parameters.binary_records())});
    write_member(members, document_keys::options, write_options(parameters.options()));
    return Value{std::move(members)};
}

/// The texts of the two parameter files of assembled parameters, the pure file and the binary file,
/// which `from_json` with the component names and the options loads back to identical parameters.
/// Fails for a component name given twice, since a file finds components by name and only the last
/// of them would be loaded, and for a number that JSON cannot hold.
struct ParameterFiles {
    std::string pure;
    std::string binary;
};

template <WritableParameters P>
std::expected<ParameterFiles, std::string> write_parameter_files(const P& parameters) {
    const auto pure = parameters.pure_records();
    std::unordered_set<std::string_view> names;
    for (const auto& record : pure) {
        if (!names.insert(record.name).second)
            return std::unexpected("component name `" + record.name +
                                   "` occurs twice: a parameter file finds components by name, so it cannot hold both");
    }
    auto pure_text = json_file_text(write_records(pure));
    if (!pure_text) return std::unexpected(pure_text.error());
    auto binary_text = json_file_text(write_records(parameters.binary_records()));
    if (!binary_text) return std::unexpected(binary_text.error());
    return ParameterFiles{std::move(*pure_text), std::move(*binary_text)};
}

namespace detail {

/// Every element of the list under `key` read with `read_element`; an error names the element,
/// "pure_records[2]: missing field `tc`".
template <class Record, class ReadElement>
std::expected<std::vector<Record>, std::string> read_list(const Fields& fields, std::string_view key, bool required,
                                                         ReadElement read_element) {
    const auto found = fields.find({key});
    if (!found) return std::unexpected(found.error().message);
    if (!*found) {
        if (required) return std::unexpected(fields.missing(key).message);
        return std::vector<Record>{};
    }
    const auto* elements = (*found)->array();
    if (!elements) return std::unexpected(std::string(key) + ": " + invalid_type(**found, "a sequence").message);
    std::vector<Record> records;
    for (std::size_t i = 0; i < elements->size(); ++i) {
        auto record = read_element((*elements)[i]);
        if (!record) return std::unexpected(std::string(key) + "[" + std::to_string(i) + "]: " + record.error().message);
        records.push_back(std::move(*record));
    }
    return records;
}

inline ParameterError document_error(const std::string& message) {
    return {message, "Document(" + text::quoted(message) + ")"};
}

}  // namespace detail

/// The parameters a document written by `write_parameters` describes, assembled with `new_parameters`.
/// "pure_records" and "options" are required, "binary_records" may be left out.
template <Parameters P>
std::expected<P, ParameterError> read_parameters(const Value& document) {
    const auto* object = document.object();
    if (!object) return std::unexpected(detail::document_error(invalid_type(document, "a map of parameters").message));
    const Fields fields(*object, document.offset);
    auto pure = detail::read_list<PureRecord<typename P::PureModelRecord>>(
        fields, document_keys::pure_records, true, read_pure_record<typename P::PureModelRecord>);
    if (!pure) return std::unexpected(detail::document_error(pure.error()));
    auto binary = detail::read_list<BinaryRecord<typename P::BinaryModelRecord>>(
        fields, document_keys::binary_records, false, read_binary_record<typename P::BinaryModelRecord>);
    if (!binary) return std::unexpected(detail::document_error(binary.error()));
    const auto options_value = fields.find({document_keys::options});
    if (!options_value) return std::unexpected(detail::document_error(options_value.error().message));
    if (!*options_value) return std::unexpected(detail::document_error(fields.missing(document_keys::options).message));
    auto options = read_options<typename P::Options>(**options_value);
    if (!options) return std::unexpected(detail::document_error("options: " + options.error().message));
    return new_parameters<P>(std::move(*pure), std::move(*binary), std::move(*options));
}

}  // namespace ozra
