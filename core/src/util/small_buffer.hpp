#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <type_traits>

namespace ozra {

/// Contiguous array of a trivially copyable type that lives inside the object up to `Inline` entries
/// and moves to the heap beyond. The hot path of the models (mixing rule, residual, association,
/// density solver) works on these so that mixtures of up to 16 components or sites evaluate without
/// touching the allocator.
template <class T, std::size_t Inline>
class SmallVector {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    SmallVector() = default;
    explicit SmallVector(std::size_t n, T fill = T{}) : size_(n) {
        if (n > Inline) heap_ = std::make_unique_for_overwrite<T[]>(n);
        std::fill_n(data(), n, fill);
    }
    explicit SmallVector(std::span<const T> values) : size_(values.size()) {
        if (size_ > Inline) heap_ = std::make_unique_for_overwrite<T[]>(size_);
        std::copy(values.begin(), values.end(), data());
    }
    SmallVector(const SmallVector& other) : SmallVector(other.span()) {}
    SmallVector(SmallVector&& other) noexcept : size_(other.size_), heap_(std::move(other.heap_)) {
        if (!heap_) std::copy_n(other.local_, size_, local_);
        other.size_ = 0;
    }
    SmallVector& operator=(SmallVector other) noexcept {
        size_ = other.size_;
        heap_ = std::move(other.heap_);
        if (!heap_) std::copy_n(other.local_, size_, local_);
        return *this;
    }

    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
    [[nodiscard]] T* data() noexcept { return heap_ ? heap_.get() : local_; }
    [[nodiscard]] const T* data() const noexcept { return heap_ ? heap_.get() : local_; }
    T& operator[](std::size_t i) noexcept { return data()[i]; }
    const T& operator[](std::size_t i) const noexcept { return data()[i]; }
    T* begin() noexcept { return data(); }
    T* end() noexcept { return data() + size_; }
    const T* begin() const noexcept { return data(); }
    const T* end() const noexcept { return data() + size_; }
    [[nodiscard]] std::span<const T> span() const noexcept { return {data(), size_}; }
    operator std::span<const T>() const noexcept { return span(); }

private:
    std::size_t size_ = 0;
    std::unique_ptr<T[]> heap_;
    T local_[Inline];
};

/// Doubles stored inline up to `Inline` entries.
template <std::size_t Inline = 16>
using SmallBuffer = SmallVector<double, Inline>;

/// Per-component (or per-site) vector of the models.
using DVec = SmallBuffer<16>;

}  // namespace ozra
