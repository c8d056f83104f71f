/*
 * Builds the symmetric n x n kij table from the binary map: a single buffer of 1 - a_ij when every
 * listed b_ij is zero, otherwise separate a_ij and b_ij buffers. kij_of looks up one pair.
 */
#include "models/cubic/kij_table.hpp"

#include <utility>

namespace ozra::cubic {

KijTable::KijTable(std::size_t n, const BinaryMap<CubicBinaryRecord>& binary) : n_(n) {
    // NaN counts as depending on T, as it did when every b_ij was compared.
    for (const auto& entry : binary) depends_on_t_ = depends_on_t_ || entry.second.kij.b != 0.0;
    if (!depends_on_t_) {
        std::vector<double> not_k(n * n, 1.0);  // 1 - 0 off the listed pairs and on the diagonal
        for (const auto& [pair, record] : binary) {
            const double value = 1.0 - record.kij.a;
            not_k[pair.first * n + pair.second] = value;
            not_k[pair.second * n + pair.first] = value;
        }
        first_ = std::make_shared<const std::vector<double>>(std::move(not_k));
        // Both pointers share the one buffer, so not_k_row and one_minus_k read the same rows.
        second_ = first_;
        return;
    }
    std::vector<double> a(n * n, 0.0), b(n * n, 0.0);
    for (const auto& [pair, record] : binary) {
        // Each record is written at (i, j) and (j, i), so every row holds its full set of partners
        // contiguously.
        a[pair.first * n + pair.second] = a[pair.second * n + pair.first] = record.kij.a;
        b[pair.first * n + pair.second] = b[pair.second * n + pair.first] = record.kij.b;
    }
    first_ = std::make_shared<const std::vector<double>>(std::move(a));
    second_ = std::make_shared<const std::vector<double>>(std::move(b));
}

Kij kij_of(const BinaryMap<CubicBinaryRecord>& binary, std::size_t i, std::size_t j) {
    // The map keys pairs smaller index first, so (3, 1) is looked up as {1, 3}.
    const auto found = binary.find(i < j ? ComponentPair{i, j} : ComponentPair{j, i});
    // The diagonal gives a default Kij even if a record for (i, i) exists.
    return found == binary.end() || i == j ? Kij{} : found->second.kij;
}

}  // namespace ozra::cubic
