#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "models/cubic/alpha.hpp"
#include "models/cubic/options.hpp"
#include "models/cubic/records.hpp"
#include "parameters/records.hpp"
#include "util/matrix.hpp"

namespace ozra::cubic {

/// Assembled, immutable parameters of the cubic model. The component values a_i, b_i, c_i are the
/// diagonals of aij, bij, cij.
struct CubicParameters {
    using PureModelRecord = CubicPureRecord;
    using BinaryModelRecord = CubicBinaryRecord;
    using Options = CubicOptions;
    using Error = AlphaError;

    Alpha alpha;
    std::vector<double> tc;  // K
    Properties properties;
    Matrix aij;  // Pa m6/mol2
    Matrix bij;  // m3/mol
    Matrix cij;  // m3/mol
    SquareMatrix<Kij> kij;
    CubicModelOption model = CubicModelOption::Srk;
    // What the parameters were assembled from, kept so that they can be written back (parameter
    // files, pickles) and assembled again to identical parameters.
    std::vector<CubicPureRecord> pure_sources;
    BinaryMap<CubicBinaryRecord> binary_sources;

    [[nodiscard]] std::size_t components() const noexcept { return tc.size(); }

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
