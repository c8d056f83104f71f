#pragma once

#include <concepts>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "parameters/records.hpp"
#include "util/text.hpp"

namespace ozra {

/// A failed parameter assembly, with the text shown to users and the debug form used inside error lists.
struct ParameterError {
    std::string text;
    std::string debug;
};

/// Assembled parameters of one model: it supplies `from_raw`, the last step of the assembly.
template <class P>
concept Parameters = requires(std::vector<typename P::PureModelRecord> pure,
                              BinaryMap<typename P::BinaryModelRecord> binary, std::optional<Properties> properties,
                              typename P::Options options, const typename P::Error& error) {
    { P::from_raw(std::move(pure), std::move(binary), std::move(properties), std::move(options)) }
        -> std::same_as<std::expected<P, typename P::Error>>;
    { error.message() } -> std::convertible_to<std::string>;
    { error.debug() } -> std::convertible_to<std::string>;
};

/// Component order is the order of the pure records; a repeated name resolves to its last
/// occurrence for binary lookups, while every record stays a component. A binary record whose names
/// are unknown, or equal, fails the assembly.
template <Parameters P>
std::expected<P, ParameterError> new_parameters(std::vector<PureRecord<typename P::PureModelRecord>> pure,
                                                std::vector<BinaryRecord<typename P::BinaryModelRecord>> binary,
                                                typename P::Options options) {
    std::unordered_map<std::string, std::size_t> name_index;
    for (std::size_t i = 0; i < pure.size(); ++i) name_index[pure[i].name] = i;

    Properties properties;
    for (const auto& record : pure) {
        properties.names.push_back(record.name);
        properties.molar_weight.push_back(record.molar_weight);
        properties.ideal_gas.push_back(record.ideal_gas);
    }

    BinaryMap<typename P::BinaryModelRecord> binary_map;
    for (auto& record : binary) {
        const auto i = name_index.find(record.id1);
        const auto j = name_index.find(record.id2);
        if (i == name_index.end() || j == name_index.end()) {
            const std::string text = "binary should have names belonging to pure records!";
            return std::unexpected(ParameterError{text, "BinaryRecord(" + text::quoted(text) + ")"});
        }
        if (i->second == j->second) {
            const std::string text = "comp_i = comp_j ?!";
            return std::unexpected(ParameterError{text, "BinaryRecord(" + text::quoted(text) + ")"});
        }
        const ComponentPair key = i->second < j->second ? ComponentPair{i->second, j->second}
                                                        : ComponentPair{j->second, i->second};
        binary_map.insert_or_assign(key, std::move(record.model_record));
    }

    std::vector<typename P::PureModelRecord> models;
    models.reserve(pure.size());
    for (auto& record : pure) models.push_back(std::move(record.model_record));

    auto parameters = P::from_raw(std::move(models), std::move(binary_map), std::move(properties), std::move(options));
    if (!parameters) return std::unexpected(ParameterError{parameters.error().message(), parameters.error().debug()});
    return std::move(*parameters);
}

}  // namespace ozra
