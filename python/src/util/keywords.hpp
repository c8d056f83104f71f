#pragma once

#include <span>

#include "util/ref.hpp"

namespace ozra::py {

/// An integer keyword argument: its name, the value it takes when omitted, and the range it must lie
/// in, both ends included.
struct IntKeyword {
    const char* name;
    long fallback;
    long least;
    long most;
};

/// Converts the given objects (nullptr for an omitted keyword) to the keywords' values, in order: an
/// int or an object with __index__, else the argument's TypeError; ValueError naming the range for a
/// value outside it.
bool to_keywords(std::span<const IntKeyword> keywords, PyObject* const* given, std::span<long> out);

}  // namespace ozra::py
