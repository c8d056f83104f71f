#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>

namespace ozra {

/// Tag of the constructors that leave the values to be written by the caller.
struct ForOverwrite {};
inline constexpr ForOverwrite for_overwrite{};

/// Per-component values live inside their objects up to this many components: the hot paths (mixing
/// rule, residual, density solver, flash) of mixtures this large touch no allocator, and their cost
/// grows smoothly with n instead of jumping where the values would move to the heap.
inline constexpr std::size_t inline_components = 64;

/// Contiguous array of a trivially copyable type that lives inside the object up to `Inline` entries
/// and moves to the heap beyond. The hot path of the models (mixing rule, residual, association,
/// density solver) works on these so that mixtures of up to `inline_components` components evaluate
/// without touching the allocator.
template <class T, std::size_t Inline>
class SmallVector {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    // Written out, so that value-initialising one (`{}`) does not zero the inline storage first.
    SmallVector() noexcept {}
    explicit SmallVector(std::size_t n, T fill = T{}) : SmallVector(n, for_overwrite) { std::fill_n(data_, n, fill); }
    /// n values left unset, for storage that is written before it is read.
    SmallVector(std::size_t n, ForOverwrite) : size_(n) {
        if (n > Inline) {
            heap_ = std::make_unique_for_overwrite<T[]>(n);
            data_ = heap_.get();
        }
    }
    explicit SmallVector(std::span<const T> values) : SmallVector(values.size(), for_overwrite) {
        std::copy(values.begin(), values.end(), data_);
    }
    SmallVector(const SmallVector& other) : SmallVector(other.span()) {}
    SmallVector(SmallVector&& other) noexcept { take(other); }
    SmallVector& operator=(SmallVector other) noexcept {
        take(other);
        return *this;
    }
    ~SmallVector() = default;

    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
    [[nodiscard]] T* data() noexcept { return data_; }
    [[nodiscard]] const T* data() const noexcept { return data_; }
    T& operator[](std::size_t i) noexcept { return data_[i]; }
    const T& operator[](std::size_t i) const noexcept { return data_[i]; }
    T* begin() noexcept { return data_; }
    T* end() noexcept { return data_ + size_; }
    const T* begin() const noexcept { return data_; }
    const T* end() const noexcept { return data_ + size_; }
    [[nodiscard]] std::span<const T> span() const noexcept { return {data_, size_}; }
    operator std::span<const T>() const noexcept { return span(); }

private:
    /// Takes over other's values (its heap storage, or a copy of its inline values); other is left empty.
    void take(SmallVector& other) noexcept {
        size_ = other.size_;
        heap_ = std::move(other.heap_);
        if (heap_) {
            data_ = heap_.get();
        } else {
            data_ = local_;
            std::copy_n(other.local_, size_, local_);
        }
        other.data_ = other.local_;
        other.size_ = 0;
    }

    std::size_t size_ = 0;
    T* data_ = local_;  // local_ or heap_
    std::unique_ptr<T[]> heap_;
    T local_[Inline];
};

/// Doubles stored inline up to `Inline` entries.
template <std::size_t Inline = inline_components>
using SmallBuffer = SmallVector<double, Inline>;

/// Per-component (or per-site) vector of the models.
using DVec = SmallBuffer<inline_components>;

}  // namespace ozra
