#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "models/associative/parameters.hpp"
#include "models/cubic/parameters.hpp"
#include "parameters/record_reader.hpp"

namespace ozra::cpa {

/// A component of CPA: its cubic parameters and its association parameters, read from one flat object.
struct CPAPureRecord {
    cubic::CubicPureRecord cubic;
    associative::AssociationPureRecord assoc;

    static Read<CPAPureRecord> read(const Fields& fields);
    /// The keys of both parts side by side.
    void write(Members& out) const;
    /// "CPAPureRecord(cubic=CubicPureRecord(..), assoc=AssociationPureRecord(..))"
    [[nodiscard]] std::string display() const;
};

/// A pair of CPA components: a kij and an association entry, each optional. Both are read leniently:
/// a malformed "kij", "set" or "assoc_rule" leaves its part absent and is listed in `ignored`.
struct CPABinaryRecord {
    std::optional<cubic::CubicBinaryRecord> cubic;
    std::optional<associative::AssociationBinaryRecord> assoc;
    std::vector<associative::IgnoredEntry> ignored;

    static Read<CPABinaryRecord> read(const Fields& fields);
    /// The keys of the parts present; ignored entries are not written.
    void write(Members& out) const;
    /// One message per ignored entry: "binary record (water, ethanol): `assoc_rule` ignored: <reason>".
    [[nodiscard]] std::vector<std::string> warnings(const std::string& id1, const std::string& id2) const;
    /// "CPABinaryRecord(\ncubic=kij(0.1,0)\n assoc=AssociationBinaryRecord(ecr)\n)", "None" for an absent part.
    [[nodiscard]] std::string display() const;
};

/// The radial distribution function: Carnahan-Starling (cs) or the simplified form of
/// Kontogeorgis et al. (1999) (kg).
enum class RDFmodelOption { Cs = 0, Kg = 1 };

struct CPAOptions {
    cubic::CubicOptions cubic;
    RDFmodelOption rdf_model = RDFmodelOption::Cs;

    /// "rdf_model" ("cs" or "kg", required) and the cubic options.
    static Read<CPAOptions> read(const Fields& fields);
    /// "rdf_model" and the cubic options.
    void write(Members& out) const;
};

/// The error of a CPA assembly: that of its cubic part.
using CPAError = cubic::AlphaError;

/// Assembled CPA parameters: the cubic part, the association part and the component co-volumes.
struct CPAParameters {
    using PureModelRecord = CPAPureRecord;
    using BinaryModelRecord = CPABinaryRecord;
    using Options = CPAOptions;
    using Error = CPAError;

    cubic::CubicParameters cubic;
    associative::AssociativeParameters assoc;
    std::vector<double> b;  // m3/mol, the diagonal of the cubic bij
    RDFmodelOption rdf_model = RDFmodelOption::Cs;
    /// One message per malformed binary entry that was ignored, naming the pair and the key, for
    /// the caller to pass on to the user.
    std::vector<std::string> warnings;

    static std::expected<CPAParameters, CPAError> from_raw(std::vector<CPAPureRecord> pure,
                                                           BinaryMap<CPABinaryRecord> binary,
                                                           std::optional<Properties> properties, CPAOptions options);

    [[nodiscard]] std::size_t components() const noexcept { return cubic.components(); }
    [[nodiscard]] std::string display() const;

    /// The records and options the parameters were assembled from: per component its cubic and its
    /// association record, per pair the parts that it has.
    [[nodiscard]] std::vector<PureRecord<CPAPureRecord>> pure_records() const;
    [[nodiscard]] std::vector<BinaryRecord<CPABinaryRecord>> binary_records() const;
    [[nodiscard]] CPAOptions options() const { return {cubic.options(), rdf_model}; }
};

}  // namespace ozra::cpa
