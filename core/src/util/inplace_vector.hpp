#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <utility>

namespace ozra {

/// A vector of at most `Capacity` values stored inside the object, each made when it is added: a
/// large capacity of values that are costly to make (inline vectors of their own) costs nothing
/// until it is used.
template <class T, std::size_t Capacity>
class InplaceVector {
public:
    InplaceVector() noexcept {}
    InplaceVector(const InplaceVector&) = delete;
    InplaceVector& operator=(const InplaceVector&) = delete;
    ~InplaceVector() { std::destroy_n(data(), size_); }

    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] bool full() const noexcept { return size_ == Capacity; }
    /// Adds a value; the vector must not be full.
    template <class U>
    void push_back(U&& value) {
        std::construct_at(data() + size_, std::forward<U>(value));
        ++size_;
    }
    [[nodiscard]] std::span<const T> span() const noexcept { return {data(), size_}; }

private:
    T* data() noexcept { return std::launder(reinterpret_cast<T*>(storage_)); }
    const T* data() const noexcept { return std::launder(reinterpret_cast<const T*>(storage_)); }

    std::size_t size_ = 0;
    alignas(T) std::byte storage_[Capacity * sizeof(T)];
};

}  // namespace ozra
