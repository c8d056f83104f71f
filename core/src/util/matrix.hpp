#pragma once

#include <cstddef>
#include <vector>

namespace ozra {

/// Dense n x n matrix, row-major.
template <class T>
class SquareMatrix {
public:
    SquareMatrix() = default;
    explicit SquareMatrix(std::size_t n, T fill = T{}) : n_(n), data_(n * n, fill) {}

    [[nodiscard]] std::size_t size() const noexcept { return n_; }
    T& operator()(std::size_t i, std::size_t j) noexcept { return data_[i * n_ + j]; }
    const T& operator()(std::size_t i, std::size_t j) const noexcept { return data_[i * n_ + j]; }
    [[nodiscard]] const T* row(std::size_t i) const noexcept { return data_.data() + i * n_; }

private:
    std::size_t n_ = 0;
    std::vector<T> data_;
};

using Matrix = SquareMatrix<double>;

}  // namespace ozra
