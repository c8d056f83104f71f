/*
 * Converts optional Python keyword objects to bounded longs through the index protocol. Each slot
 * of out gets the keyword's fallback or the checked value, and the first failure stops the loop
 * with a Python error set.
 */
#include "util/keywords.hpp"

#include <string>

#include "util/errors.hpp"

namespace ozra::py {

bool to_keywords(std::span<const IntKeyword> keywords, PyObject* const* given, std::span<long> out) {
    for (std::size_t k = 0; k < keywords.size(); ++k) {
        const IntKeyword& keyword = keywords[k];
        if (!given[k]) {
            out[k] = keyword.fallback;
            continue;
        }
        const Ref index = Ref::steal(PyNumber_Index(given[k]));
        int overflow = 0;
        // A failed PyNumber_Index already set an error, so -1 sends it to the error branch below,
        // as does a failed conversion.
        const long value = index ? PyLong_AsLongAndOverflow(index.get(), &overflow) : -1;
        if (value == -1 && PyErr_Occurred()) return prefix_argument_error(keyword.name), false;
        // A value too large for a long is reported with the range like any other out-of-range
        // value, e.g. least 0, most 10 and given 11 raise "... 11 is not in the range 0 to 10".
        if (overflow != 0 || value < keyword.least || value > keyword.most) {
            Ref text = Ref::steal(PyObject_Str(index.get()));
            const char* shown = text ? PyUnicode_AsUTF8(text.get()) : nullptr;
            if (!shown) return false;
            raise(PyExc_ValueError, std::string("argument '") + keyword.name + "': " + shown + " is not in the range " +
                                        std::to_string(keyword.least) + " to " + std::to_string(keyword.most));
            return false;
        }
        out[k] = value;
    }
    return true;
}

}  // namespace ozra::py
