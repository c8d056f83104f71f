/*
 * Reads, writes and displays the CPA input records, each of which splits into a cubic part and an
 * association part. Pure records read the cubic part, then the association part, then reject
 * unphysical values. Binary records keep a failed `kij` part or a lenient association part as
 * ignored entries with reasons, which later become warnings. `from_raw` splits the records into
 * the two parameter sets, builds the cubic ones first and copies their b as the association
 * covolumes. `pure_records` and `binary_records` join the two sets back into CPA records.
 */
#include "models/cpa/parameters.hpp"

#include <array>
#include <cmath>
#include <optional>

namespace ozra::cpa {
namespace {

// `CPAOptions::read` and `write` cast between a position in `rdf_models` and `RDFmodelOption` in
// both directions, so this order must match the enum's values.
constexpr std::string_view rdf_key = "rdf_model";
constexpr std::array<std::string_view, 2> rdf_models{"cs", "kg"};

/// A critical temperature that is no positive number, or an association energy or volume that is
/// negative or not finite, would pass for a component and fail only in the density solver ("nan at
/// it=1"). The error names the field as the cubic records do: "invalid value: floating point `NaN`,
/// expected `tc` > 0".
std::optional<ReadError> unphysical(const Fields& fields, const CPAPureRecord& record) {
    const auto invalid = [&](std::string_view key, std::string_view expected) {
        // The field is looked up again only for its text and offset, and the lookup is
        // dereferenced unchecked, so every key passed must be present in `fields`.
        const Value& value = **fields.find({key});
        return ReadError{"invalid value: " + describe(value) + ", expected `" + std::string(key) + "` " +
                             std::string(expected),
                         value.offset};
    };
    // Written as a negated conjunction so that NaN fails too, since every comparison with NaN is
    // false; tc = 0 or infinity also fails.
    if (!(record.cubic.tc > 0.0 && std::isfinite(record.cubic.tc))) return invalid("tc", "> 0 and finite");
    // Zero passes here, unlike tc; only negative, NaN or infinite values are rejected.
    if (!(record.assoc.epsilon >= 0.0 && std::isfinite(record.assoc.epsilon)))
        return invalid("epsilon", ">= 0 and finite");
    if (!(record.assoc.kappa >= 0.0 && std::isfinite(record.assoc.kappa))) return invalid("kappa", ">= 0 and finite");
    return std::nullopt;
}

}  // namespace

// Errors come in a fixed order: the cubic part's first, then the association part's, and only then
// the range checks.
Read<CPAPureRecord> CPAPureRecord::read(const Fields& fields) {
    auto cubic = cubic::CubicPureRecord::read(fields);
    if (!cubic) return std::unexpected(cubic.error());
    auto assoc = associative::AssociationPureRecord::read(fields);
    if (!assoc) return std::unexpected(assoc.error());
    CPAPureRecord record{std::move(*cubic), *assoc};
    if (auto error = unphysical(fields, record)) return std::unexpected(std::move(*error));
    return record;
}

void CPAPureRecord::write(Members& out) const {
    cubic.write(out);
    assoc.write(out);
}

std::string CPAPureRecord::display() const {
    return "CPAPureRecord(cubic=" + cubic.display() + ", assoc=" + assoc.display() + ")";
}

Read<CPABinaryRecord> CPABinaryRecord::read(const Fields& fields) {
    CPABinaryRecord record;
    // The cubic binary part is read only when `kij` is present; if it fails to read, the record is
    // kept without it and the failure is noted under the `kij` key.
    if (const Member* kij = fields.first_of({"kij"})) {
        auto cubic = cubic::CubicBinaryRecord::read(fields);
        if (cubic) {
            record.cubic = *cubic;
        } else {
            record.ignored.push_back({kij->key, cubic.error().message});
        }
    }
    // The association part appends its own ignored entries to the same list, so `warnings` reports
    // both kinds together.
    record.assoc = associative::AssociationBinaryRecord::read_lenient(fields, record.ignored);
    return record;
}

void CPABinaryRecord::write(Members& out) const {
    if (cubic) cubic->write(out);
    if (assoc) assoc->write(out);
}

std::string CPABinaryRecord::display() const {
    return "CPABinaryRecord(\ncubic=" + (cubic ? cubic->display() : std::string("None")) +
           "\n assoc=" + (assoc ? assoc->display() : std::string("None")) + "\n)";
}

Read<CPAOptions> CPAOptions::read(const Fields& fields) {
    // An unknown name is an error, and so is an absent one: the outer check reports a failed read,
    // the inner one a missing key.
    const auto rdf = fields.optional_name(rdf_key, rdf_models, "`cs` or `kg`");
    if (!rdf) return std::unexpected(rdf.error());
    if (!*rdf) return std::unexpected(fields.missing(rdf_key));
    auto cubic = cubic::CubicOptions::read(fields);
    if (!cubic) return std::unexpected(cubic.error());
    return CPAOptions{*cubic, static_cast<RDFmodelOption>(**rdf)};
}

void CPAOptions::write(Members& out) const {
    write_text(out, rdf_key, std::string(rdf_models[static_cast<std::size_t>(rdf_model)]));
    cubic.write(out);
}

// Each ignored entry gives one message, naming the pair by the identifiers passed in.
std::vector<std::string> CPABinaryRecord::warnings(const std::string& id1, const std::string& id2) const {
    std::vector<std::string> messages;
    for (const auto& entry : ignored)
        messages.push_back("binary record (" + id1 + ", " + id2 + "): `" + entry.key + "` ignored: " + entry.reason);
    return messages;
}

std::expected<CPAParameters, CPAError> CPAParameters::from_raw(std::vector<CPAPureRecord> pure,
                                                               BinaryMap<CPABinaryRecord> binary,
                                                               std::optional<Properties> properties,
                                                               CPAOptions options) {
    std::vector<cubic::CubicPureRecord> cubic_pure;
    std::vector<associative::AssociationPureRecord> assoc_pure;
    cubic_pure.reserve(pure.size());
    assoc_pure.reserve(pure.size());
    // `pure` is moved from here; its cubic parts are moved and its association parts are copied.
    for (auto& record : pure) {
        cubic_pure.push_back(std::move(record.cubic));
        assoc_pure.push_back(record.assoc);
    }

    std::vector<std::string> warnings;
    BinaryMap<cubic::CubicBinaryRecord> cubic_binary;
    BinaryMap<associative::AssociationBinaryRecord> assoc_binary;
    for (auto& [pair, record] : binary) {
        if (record.cubic) cubic_binary.emplace(pair, *record.cubic);
        if (record.assoc) assoc_binary.emplace(pair, std::move(*record.assoc));
        // Falls back to the index as text when there are no properties or too few names.
        const auto name = [&](std::size_t i) {
            return properties && i < properties->names.size() ? properties->names[i] : std::to_string(i);
        };
        for (auto& message : record.warnings(name(pair.first), name(pair.second))) warnings.push_back(std::move(message));
    }

    // `properties` is moved only after the loop above, because the `name` lambda reads it there.
    auto cubic = cubic::CubicParameters::from_raw(std::move(cubic_pure), std::move(cubic_binary), std::move(properties),
                                                  options.cubic);
    if (!cubic) return std::unexpected(cubic.error());
    auto assoc = associative::AssociativeParameters::from_raw(assoc_pure, assoc_binary);
    // The association term takes its covolumes from the cubic parameters, so both terms use the
    // same b.
    std::vector<double> b(cubic->components());
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = cubic->b[i];
    return CPAParameters{std::move(*cubic), std::move(assoc), std::move(b), options.rdf_model, std::move(warnings)};
}

std::string CPAParameters::display() const {
    return std::string("CPAParameters(\n  rdf_model='") + (rdf_model == RDFmodelOption::Kg ? "KG" : "CS") + "',\n  " +
           cubic.display() + ",\n  " + assoc.display() + "\n)";
}

std::vector<PureRecord<CPAPureRecord>> CPAParameters::pure_records() const {
    std::vector<PureRecord<CPAPureRecord>> records;
    const auto cubic_records = cubic.pure_records();
    for (std::size_t i = 0; i < cubic_records.size(); ++i) {
        const auto& named = cubic_records[i];
        // `at(i)` throws if the association term holds fewer pure sources than the cubic term has
        // records.
        records.push_back(
            {named.name, named.molar_weight, {named.model_record, assoc.pure_sources.at(i)}, named.ideal_gas});
    }
    return records;
}

std::vector<BinaryRecord<CPABinaryRecord>> CPAParameters::binary_records() const {
    BinaryMap<CPABinaryRecord> pairs;
    // A pair found in only one source is default-made by `operator[]`, so its other part stays
    // empty.
    for (const auto& [pair, record] : cubic.binary_sources) pairs[pair].cubic = record;
    for (const auto& [pair, record] : assoc.binary_sources) pairs[pair].assoc = record;
    const auto& names = cubic.properties.names;
    // A missing name becomes an empty string here, not the index as in `from_raw`.
    const auto name = [&](std::size_t i) { return i < names.size() ? names[i] : std::string(); };
    std::vector<BinaryRecord<CPABinaryRecord>> records;
    for (auto& [pair, record] : pairs) records.push_back({name(pair.first), name(pair.second), std::move(record)});
    return records;
}

}  // namespace ozra::cpa
