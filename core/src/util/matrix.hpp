#pragma once

#include <cstddef>

#include "util/small_buffer.hpp"

namespace ozra {

/// Dense n x n matrix, row-major, stored inline up to `inline_components` rows like the per-component
/// vectors, so the matrices built on every evaluation (association constants, the Hessians of a
/// flash) need no allocation.
template <class T>
class SquareMatrix {
public:
    static constexpr std::size_t inline_rows = inline_components;

    // Written out, so that value-initialising one (`Matrix()`, `{}`) does not zero its inline storage.
    SquareMatrix() noexcept {}
    explicit SquareMatrix(std::size_t n, T fill = T{}) : n_(n), data_(n * n, fill) {}
    /// Uninitialised entries, for a matrix whose every entry is written before it is read.
    SquareMatrix(std::size_t n, ForOverwrite) : n_(n), data_(n * n, for_overwrite) {}

    [[nodiscard]] std::size_t size() const noexcept { return n_; }
    T& operator()(std::size_t i, std::size_t j) noexcept { return data_[i * n_ + j]; }
    const T& operator()(std::size_t i, std::size_t j) const noexcept { return data_[i * n_ + j]; }
    [[nodiscard]] const T* row(std::size_t i) const noexcept { return data_.data() + i * n_; }
    [[nodiscard]] T* row(std::size_t i) noexcept { return data_.data() + i * n_; }

private:
    std::size_t n_ = 0;
    SmallVector<T, inline_rows * inline_rows> data_;
};

using Matrix = SquareMatrix<double>;

}  // namespace ozra
