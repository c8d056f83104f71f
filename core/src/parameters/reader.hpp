#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "parameters/mod.hpp"
#include "parameters/record_reader.hpp"
#include "parameters/value.hpp"

namespace ozra::reader {

/// Errors of the parameter-file reader itself.
ParameterError no_components();
ParameterError not_found(const std::string& missing, const std::string& path);
ParameterError binary_jsons_unmatched_sets(std::size_t n_bpaths, std::size_t n_sets);
ParameterError pure_jsons_unmatched_sets(std::size_t n_ppaths, std::size_t n_sets);

/// How parameter files are read.
struct FileReading {
    /// Larger files are refused: their records would take several times their size in memory.
    std::size_t max_bytes = std::size_t{1} << 30;
    /// Asked when a system call is interrupted by a signal: true ends the reading with `interrupted()`
    /// (the caller's signal handler raised), false, or no function, tries the call again.
    std::function<bool()> stop_on_signal;
};

/// "interrupted by a signal": the error of a reading that `FileReading::stop_on_signal` ended.
ParameterError interrupted();

/// The whole content of a regular file, read as UTF-8 text. The path is taken relative to the current
/// directory; when the file cannot be opened, "dir: " and the full path are written to standard output.
/// Anything else than a regular file (a directory, a FIFO, a device) and files beyond
/// `reading.max_bytes` are refused with an error naming the path.
std::expected<std::string, ParameterError> read_file(const std::string& path, const FileReading& reading = {});

/// Reads one element of a file's top-level array; an error stops the reading of later elements.
using ElementReader = std::function<std::optional<ReadError>(const Value&)>;

/// Parses `text` as a JSON array and hands each element to `read` as soon as it is complete, so that
/// the whole document is never held as values. Parsing takes time linear in the text; objects keep
/// every member in source order, repeated keys included. A syntax error anywhere (bytes after the
/// document that are not whitespace included) takes precedence over a record error, which is
/// reported at the line and column of the value it names.
std::expected<void, ParameterError> read_array(std::string_view text, const ElementReader& read);

/// Every element of the file's top-level array read with `read_element`; one bad element fails the file.
template <class Record, class ReadElement>
std::expected<std::vector<Record>, ParameterError> read_records(const std::string& path, ReadElement read_element,
                                                                const FileReading& reading) {
    auto text = read_file(path, reading);
    if (!text) return std::unexpected(text.error());
    std::vector<Record> records;
    auto read = read_array(*text, [&](const Value& element) -> std::optional<ReadError> {
        auto record = read_element(element);
        if (!record) return std::move(record.error());
        records.push_back(std::move(*record));
        return std::nullopt;
    });
    if (!read) return std::unexpected(read.error());
    return records;
}

/// Pure records, one per requested name in request order (last occurrence in the file wins).
template <class M>
std::expected<std::vector<PureRecord<M>>, ParameterError> p_from_file(const std::vector<std::string>& names,
                                                                      const std::string& path,
                                                                      const FileReading& reading = {}) {
    auto records = read_records<PureRecord<M>>(path, read_pure_record<M>, reading);
    if (!records) return std::unexpected(records.error());
    if (names.empty()) return std::unexpected(no_components());
    std::unordered_map<std::string_view, std::size_t> index;
    index.reserve(records->size());
    for (std::size_t i = 0; i < records->size(); ++i) index.insert_or_assign((*records)[i].name, i);
    std::vector<PureRecord<M>> found;
    std::vector<std::string> missing;
    for (const auto& name : names) {
        if (const auto it = index.find(name); it != index.end()) {
            found.push_back((*records)[it->second]);
        } else {
            missing.push_back(name);
        }
    }
    if (!missing.empty())
        return std::unexpected(not_found(text::join(missing, ", ", [](const std::string& n) { return n; }), path));
    return found;
}

/// Binary records for every pair of requested names (a < b in request order), looked up as
/// (names[a], names[b]) and then reversed; pairs without a record are skipped.
template <class M>
std::expected<std::vector<BinaryRecord<M>>, ParameterError> b_from_file(const std::vector<std::string>& names,
                                                                        const std::string& path,
                                                                        const FileReading& reading = {}) {
    auto records = read_records<BinaryRecord<M>>(path, read_binary_record<M>, reading);
    if (!records) return std::unexpected(records.error());
    std::map<std::pair<std::string, std::string>, std::size_t> index;
    for (std::size_t i = 0; i < records->size(); ++i) index[{(*records)[i].id1, (*records)[i].id2}] = i;
    std::vector<BinaryRecord<M>> found;
    for (std::size_t a = 0; a < names.size(); ++a) {
        for (std::size_t b = a + 1; b < names.size(); ++b) {
            auto it = index.find({names[a], names[b]});
            if (it == index.end()) it = index.find({names[b], names[a]});
            if (it != index.end()) found.push_back((*records)[it->second]);
        }
    }
    return found;
}

/// Records of set i from file i, for every set, in set order; every set is read even after a
/// failure, and all errors are reported.
template <class Record, class ReadSet>
std::expected<std::vector<Record>, std::vector<ParameterError>> read_each_set(
    const std::vector<std::vector<std::string>>& sets, const std::vector<std::string>& paths, ReadSet read_set,
    const FileReading& reading) {
    std::vector<Record> records;
    std::vector<ParameterError> errors;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        auto found = read_set(sets[i], paths[i], reading);
        if (!found) {
            errors.push_back(std::move(found.error()));
            continue;
        }
        for (auto& record : *found) records.push_back(std::move(record));
    }
    if (!errors.empty()) return std::unexpected(std::move(errors));
    return records;
}

/// Pure records of every set from its own file.
template <class M>
std::expected<std::vector<PureRecord<M>>, std::vector<ParameterError>> p_from_files(
    const std::vector<std::vector<std::string>>& sets, const std::vector<std::string>& paths,
    const FileReading& reading = {}) {
    if (paths.size() != sets.size()) return std::unexpected(std::vector{pure_jsons_unmatched_sets(paths.size(), sets.size())});
    return read_each_set<PureRecord<M>>(sets, paths, p_from_file<M>, reading);
}

/// Binary records: one path serves all sets together (pairs across sets are found), no path gives
/// none, one path per set looks for pairs within each set only.
template <class M>
std::expected<std::vector<BinaryRecord<M>>, std::vector<ParameterError>> b_from_files(
    const std::vector<std::vector<std::string>>& sets, const std::vector<std::string>& paths,
    const FileReading& reading = {}) {
    if (paths.size() == 1) {
        std::vector<std::string> names;
        for (const auto& set : sets) names.insert(names.end(), set.begin(), set.end());
        auto found = b_from_file<M>(names, paths[0], reading);
        if (!found) return std::unexpected(std::vector{std::move(found.error())});
        return std::move(*found);
    }
    if (paths.empty()) return std::vector<BinaryRecord<M>>{};
    if (paths.size() != sets.size())
        return std::unexpected(std::vector{binary_jsons_unmatched_sets(paths.size(), sets.size())});
    return read_each_set<BinaryRecord<M>>(sets, paths, b_from_file<M>, reading);
}

/// "[" + debug forms joined by ", " + "]"
std::string debug_list(const std::vector<ParameterError>& errors);

}  // namespace ozra::reader

namespace ozra {

/// Parameters of the named components from a pure file and, optionally, a binary file.
template <Parameters P>
std::expected<P, ParameterError> from_json(const std::vector<std::string>& names, const std::string& pure_path,
                                           const std::optional<std::string>& binary_path, typename P::Options options,
                                           const reader::FileReading& reading = {}) {
    auto pure = reader::p_from_file<typename P::PureModelRecord>(names, pure_path, reading);
    if (!pure) return std::unexpected(pure.error());
    std::vector<BinaryRecord<typename P::BinaryModelRecord>> binary;
    if (binary_path) {
        auto found = reader::b_from_file<typename P::BinaryModelRecord>(names, *binary_path, reading);
        if (!found) return std::unexpected(found.error());
        binary = std::move(*found);
    }
    return new_parameters<P>(std::move(*pure), std::move(binary), std::move(options));
}

/// Parameters of several sets of components, each set with its own pure file; binary files by the
/// 0 / 1 / one-per-set rule. Every failure found is reported.
template <Parameters P>
std::expected<P, std::vector<ParameterError>> from_multiple_jsons(const std::vector<std::vector<std::string>>& sets,
                                                                  const std::vector<std::string>& pure_paths,
                                                                  const std::vector<std::string>& binary_paths,
                                                                  typename P::Options options,
                                                                  const reader::FileReading& reading = {}) {
    auto pure = reader::p_from_files<typename P::PureModelRecord>(sets, pure_paths, reading);
    if (!pure) return std::unexpected(std::move(pure.error()));
    auto binary = reader::b_from_files<typename P::BinaryModelRecord>(sets, binary_paths, reading);
    if (!binary) return std::unexpected(std::move(binary.error()));
    auto parameters = new_parameters<P>(std::move(*pure), std::move(*binary), std::move(options));
    if (!parameters) return std::unexpected(std::vector{std::move(parameters.error())});
    return std::move(*parameters);
}

}  // namespace ozra
