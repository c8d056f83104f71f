#pragma once

#include <array>
#include <initializer_list>
#include <string_view>

#include "util/ref.hpp"

namespace ozra::py {

/// The parameters of one Python-facing method: names in order, how many are required, and whether
/// further keywords are collected (`**kwargs`). `function` names it in errors, "Class.method".
struct Signature {
    const char* function;
    std::initializer_list<const char*> names;
    std::size_t required;
    bool var_keywords = false;
};

/// Binds vectorcall arguments to the signature's parameters: `out[i]` receives a borrowed reference or
/// nullptr for an omitted optional parameter; unmatched keywords go to `*extra` (a new dict, or left
/// empty when there are none) when the signature collects them. Wrong calls raise TypeError with
/// the interpreter's wording and return false.
bool parse_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                     PyObject** out, Ref* extra = nullptr);

/// `parse_arguments` for a method that takes no arguments.
inline bool parse_no_arguments(const char* function, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return parse_arguments(Signature{function, {}, 0}, args, nargs, kwnames, nullptr);
}

/// A keyword that a method took under an earlier name, still accepted under it.
struct RenamedKeyword {
    const char* earlier;
    const char* current;
};

/// `parse_arguments` where each keyword given by its earlier name binds to the current one, with a
/// DeprecationWarning "Class.method(): keyword 't' is deprecated; use 'temperature'".
bool parse_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                     PyObject** out, std::initializer_list<RenamedKeyword> renamed);

}  // namespace ozra::py
