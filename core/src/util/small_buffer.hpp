#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>

namespace ozra {

/// Contiguous array of doubles that lives on the stack up to `Inline` entries and moves to the heap
/// beyond. The hot path of the models (mixing rule, residual, density solver) works on these so that
/// mixtures of up to `Inline` components evaluate without touching the allocator.
template <std::size_t Inline = 16>
class SmallBuffer {
public:
    SmallBuffer() = default;
    explicit SmallBuffer(std::size_t n, double fill = 0.0) : size_(n) {
        if (n > Inline) heap_ = std::make_unique_for_overwrite<double[]>(n);
        std::fill_n(data(), n, fill);
    }
    explicit SmallBuffer(std::span<const double> values) : SmallBuffer(values.size()) {
        std::copy(values.begin(), values.end(), data());
    }
    SmallBuffer(const SmallBuffer& other) : SmallBuffer(other.span()) {}
    SmallBuffer(SmallBuffer&& other) noexcept : size_(other.size_), heap_(std::move(other.heap_)) {
        if (!heap_) std::copy_n(other.local_, size_, local_);
        other.size_ = 0;
    }
    SmallBuffer& operator=(SmallBuffer other) noexcept {
        size_ = other.size_;
        heap_ = std::move(other.heap_);
        if (!heap_) std::copy_n(other.local_, size_, local_);
        return *this;
    }

    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] double* data() noexcept { return heap_ ? heap_.get() : local_; }
    [[nodiscard]] const double* data() const noexcept { return heap_ ? heap_.get() : local_; }
    double& operator[](std::size_t i) noexcept { return data()[i]; }
    double operator[](std::size_t i) const noexcept { return data()[i]; }
    double* begin() noexcept { return data(); }
    double* end() noexcept { return data() + size_; }
    const double* begin() const noexcept { return data(); }
    const double* end() const noexcept { return data() + size_; }
    [[nodiscard]] std::span<const double> span() const noexcept { return {data(), size_}; }
    operator std::span<const double>() const noexcept { return span(); }

private:
    std::size_t size_ = 0;
    std::unique_ptr<double[]> heap_;
    double local_[Inline];
};

/// Per-component vector of the models.
using DVec = SmallBuffer<16>;

}  // namespace ozra
