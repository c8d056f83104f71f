#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "models/cubic/alpha.hpp"
#include "models/cubic/kij_table.hpp"
#include "models/cubic/options.hpp"
#include "models/cubic/records.hpp"
#include "parameters/records.hpp"

namespace ozra::cubic {

/// Assembled, immutable parameters of the cubic model: the component values a_i, b_i, c_i (their
/// pairs follow from the classic combining rule) and the kij of every pair.
struct CubicParameters {
    using PureModelRecord = CubicPureRecord;
    using BinaryModelRecord = CubicBinaryRecord;
    using Options = CubicOptions;
    using Error = AlphaError;

    Alpha alpha;
    std::vector<double> tc;  // K
    Properties properties;
    std::vector<double> a;  // Pa m6/mol2
    std::vector<double> b;  // m3/mol, co-volumes
    std::vector<double> c;  // m3/mol, volume shifts
    KijTable kij;
    CubicModelOption model = CubicModelOption::Srk;
    // What the parameters were assembled from, kept so that they can be written back (parameter
    // files, pickles) and assembled again to identical parameters.
    std::vector<CubicPureRecord> pure_sources;
    BinaryMap<CubicBinaryRecord> binary_sources;

    [[nodiscard]] std::size_t components() const noexcept { return tc.size(); }
    /// kij of pair (i, j) as given.
    [[nodiscard]] Kij kij_at(std::size_t i, std::size_t j) const { return kij_of(binary_sources, i, j); }

    /// The model step of the parameter assembly: component values from each record (classic records
    /// through Omega_a and Omega_b of the model), the kij matrix from the binary map, the alpha model
    /// chosen by the options, and the classic combining rule.
    static std::expected<CubicParameters, AlphaError> from_raw(std::vector<CubicPureRecord> pure,
                                                               BinaryMap<CubicBinaryRecord> binary,
                                                               std::optional<Properties> properties,
                                                               CubicOptions options);

    [[nodiscard]] std::string display() const;

    /// The records and options the parameters were assembled from: one pure record per component,
    /// named as the component, and one binary record per pair with a kij, named by component order.
    [[nodiscard]] std::vector<PureRecord<CubicPureRecord>> pure_records() const;
    [[nodiscard]] std::vector<BinaryRecord<CubicBinaryRecord>> binary_records() const;
    [[nodiscard]] CubicOptions options() const;
};

}  // namespace ozra::cubic
