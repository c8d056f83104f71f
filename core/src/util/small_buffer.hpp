#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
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
    SmallVector(const SmallVector& other) : SmallVector(other.size_, for_overwrite) { copy_from(other); }
    SmallVector(SmallVector&& other) noexcept { take(other); }
    SmallVector& operator=(const SmallVector& other) {
        if (this == &other) return *this;
        if (other.size_ > Inline) {
            SmallVector copy(other);
            take(copy);
        } else {
            heap_.reset();
            data_ = local_;
            size_ = other.size_;
            copy_from(other);
        }
        return *this;
    }
    SmallVector& operator=(SmallVector&& other) noexcept {
        if (this != &other) take(other);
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
    /// Values per block of `copy_inline`: 32 bytes.
    static constexpr std::size_t block = sizeof(T) <= 32 ? 32 / sizeof(T) : 1;

    /// The first `count` values of one inline array into another, in whole blocks of 32 bytes (the last
    /// one reaching past `count`, still inside both arrays): the few values of a small mixture are
    /// copied in a handful of moves, where a library call's overhead would exceed the copy.
    static void copy_inline(const T* from, std::size_t count, T* to) noexcept {
        if constexpr (block > 1 && Inline % block == 0) {
            for (std::size_t i = 0; i < count; i += block) std::memcpy(to + i, from + i, block * sizeof(T));
        } else {
            std::copy_n(from, count, to);
        }
    }

    /// other's values into this one's storage, of other's size.
    void copy_from(const SmallVector& other) noexcept {
        if (other.heap_) {
            std::copy_n(other.data_, size_, data_);
        } else {
            copy_inline(other.local_, size_, local_);
        }
    }

    /// Takes over other's values (its heap storage, or a copy of its inline values); other is left empty.
    void take(SmallVector& other) noexcept {
        size_ = other.size_;
        heap_ = std::move(other.heap_);
        if (heap_) {
            data_ = heap_.get();
        } else {
            data_ = local_;
            copy_inline(other.local_, size_, local_);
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
