#pragma once

// Arrays indexed from 0 to an upper bound, where element 0 is a placeholder and the data
// starts at 1. Every access is bounds-checked: an index outside the array is the run-time
// failure "subscript out of range" (9), never undefined behaviour.

#include <vector>

#include "core/base/runtime_error.h"

namespace votarel {

template <class T>
class IndexedArray {
public:
    // Only element 0, holding T's empty value.
    IndexedArray() : items_(1) {}

    // Elements 0 ... upperBound, all T's empty value. A negative bound cannot be made: 9.
    static IndexedArray withUpperBound(long long upperBound) {
        if (upperBound < 0) raise(ErrorNumber::SubscriptOutOfRange);
        IndexedArray array;
        array.items_.resize(static_cast<std::size_t>(upperBound) + 1);
        return array;
    }

    long long upperBound() const { return static_cast<long long>(items_.size()) - 1; }

    T& operator()(long long index) { return items_[checked(index)]; }
    const T& operator()(long long index) const { return items_[checked(index)]; }

    // The elements 1 ... upperBound, for range-for and comparisons.
    std::vector<T> tail() const { return {items_.begin() + 1, items_.end()}; }

    friend bool operator==(const IndexedArray&, const IndexedArray&) = default;

private:
    std::size_t checked(long long index) const {
        if (index < 0 || index > upperBound()) raise(ErrorNumber::SubscriptOutOfRange);
        return static_cast<std::size_t>(index);
    }
    std::vector<T> items_;
};

}  // namespace votarel
