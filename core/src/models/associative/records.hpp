#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "models/associative/combining_rule.hpp"
#include "parameters/record_reader.hpp"
#include "parameters/record_writer.hpp"

namespace ozra::associative {

/// The association part of one component: energy, volume and the multiplicities of its A, B and C
/// sites. All zero: an inert component.
struct AssociationPureRecord {
    double epsilon = 0.0;  // J/mol
    double kappa = 0.0;    // dimensionless
    std::uint32_t na = 0;
    std::uint32_t nb = 0;
    std::uint32_t nc = 0;

    /// "epsilon", "kappa" (numbers), "na", "nb", "nc" (non-negative integers); each optional.
    static Read<AssociationPureRecord> read(const Fields& fields);
    /// The keys `read` takes, those of value zero left out.
    void write(Members& out) const;
    /// "AssociationPureRecord(epsilon=16655, kappa=0.0692, na=2, nb=2, nc=0)"
    [[nodiscard]] std::string display() const;
};

/// Explicit cross-association energy and volume of a pair.
struct SetParameters {
    double epsilon = 0.0;  // J/mol
    double kappa = 0.0;
};

/// A binary association entry that was present but could not be used, kept so that the caller can
/// tell the user ("kij": 0.05 or "assoc_rule": "ECR" would otherwise change results silently).
struct IgnoredEntry {
    std::string key;
    std::string reason;
};

/// The association part of one pair: explicit parameters ("set") or a combining rule ("assoc_rule").
struct AssociationBinaryRecord {
    std::variant<SetParameters, CombiningRuleOption> value;

    /// The first of "set" and "assoc_rule" in the object, read leniently: a malformed value (or the
    /// second key, when both are given) is recorded in `ignored` and gives no association entry.
    static std::optional<AssociationBinaryRecord> read_lenient(const Fields& fields, std::vector<IgnoredEntry>& ignored);
    /// "set" as {"epsilon": e, "kappa": k}, or "assoc_rule".
    void write(Members& out) const;
    /// "AssociationBinaryRecord(epsilon=15000, kappa=0.01)" or "AssociationBinaryRecord(ecr)"
    [[nodiscard]] std::string display() const;
};

}  // namespace ozra::associative
