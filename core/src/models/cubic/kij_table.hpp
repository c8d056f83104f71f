#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "models/cubic/records.hpp"
#include "parameters/records.hpp"

namespace ozra::cubic {

/// kij(T) = a + b T of every ordered pair as the mixing rule reads it, the one n x n table of the
/// model: 1 - a_ij where no kij depends on T (the same value as 1 - (0 T + a_ij)), otherwise a_ij
/// and b_ij, each row contiguous. Filled once from the binary map; immutable and shared by the copies
/// of the parameters, so that a model of thousands of components holds it once.
class KijTable {
public:
    KijTable() = default;
    KijTable(std::size_t n, const BinaryMap<CubicBinaryRecord>& binary);

    [[nodiscard]] std::size_t size() const noexcept { return n_; }
    [[nodiscard]] bool depends_on_t() const noexcept { return depends_on_t_; }
    /// Row i of 1 - a_ij, where no kij depends on T.
    [[nodiscard]] const double* not_k_row(std::size_t i) const noexcept { return first_->data() + i * n_; }
    /// Rows i of a_ij and b_ij, where some kij depends on T.
    [[nodiscard]] const double* a_row(std::size_t i) const noexcept { return first_->data() + i * n_; }
    [[nodiscard]] const double* b_row(std::size_t i) const noexcept { return second_->data() + i * n_; }
    /// 1 - k_ij(T), the value the rows of the mixing rule use.
    [[nodiscard]] double one_minus_k(std::size_t i, std::size_t j, double t) const noexcept {
        const std::size_t k = i * n_ + j;
        return depends_on_t_ ? 1.0 - ((*second_)[k] * t + (*first_)[k]) : (*first_)[k];
    }
    /// dk_ij/dT.
    [[nodiscard]] double slope(std::size_t i, std::size_t j) const noexcept {
        return depends_on_t_ ? (*second_)[i * n_ + j] : 0.0;
    }

private:
    std::size_t n_ = 0;
    bool depends_on_t_ = false;
    // null for no components; where no kij depends on T, second_ is first_ (the rows of 1 - a_ij)
    std::shared_ptr<const std::vector<double>> first_;
    std::shared_ptr<const std::vector<double>> second_;
};

/// The kij of pair (i, j) as given in the binary map (zero for the diagonal and for pairs without a
/// record).
[[nodiscard]] Kij kij_of(const BinaryMap<CubicBinaryRecord>& binary, std::size_t i, std::size_t j);

}  // namespace ozra::cubic
