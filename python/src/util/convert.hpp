#pragma once

#include <array>
#include <initializer_list>
#include <utility>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "parameters/value.hpp"
#include "util/errors.hpp"
#include "util/ref.hpp"
#include "util/matrix.hpp"
#include "util/small_buffer.hpp"

namespace ozra::py {

/// Loads the NumPy C API; false with the Python error set on failure.
bool import_numpy();

/// Any object the interpreter's float() accepts. On failure raises "argument '<name>': ...".
std::optional<double> to_double(PyObject* object, const char* name);

/// A Python int (or an object with __index__) that fits a 32-bit signed integer; every failure is the
/// argument's TypeError.
std::optional<int> to_int(PyObject* object, const char* name);

/// A positive, finite float; ValueError "argument '<name>': the <what> must be positive and finite,
/// not <value>" otherwise.
std::optional<double> to_positive(PyObject* object, const char* name, const char* what);

/// Amounts that are finite and not negative with a positive sum; ValueError naming the argument
/// otherwise.
bool check_amounts(std::span<const double> values, const char* name);

/// False with TypeError naming the argument for a NumPy masked array (its mask would be ignored),
/// or with the error of looking it up.
bool not_masked(PyObject* object, const char* name);

/// A one-dimensional float64 NumPy array of any strides, copied. Anything else raises
/// TypeError "argument '<name>': '<type>' object cannot be converted to 'PyArray<T, D>'".
bool to_array(PyObject* object, const char* name, DVec& out);
bool to_array(PyObject* object, const char* name, std::vector<double>& out);

/// A composition copied as `to_array` does, whose length must equal the number of components
/// (ValueError naming both lengths otherwise).
bool to_composition(PyObject* object, std::size_t components, DVec& out);
bool to_composition(PyObject* object, std::size_t components, std::vector<double>& out);

/// A composition argument as the core reads it during one call: the array's own data when it is
/// contiguous, aligned float64 in native byte order (no copy), or a private copy otherwise. The view
/// is valid while the argument is: for the call, since nothing in between runs Python code.
class CompositionView {
public:
    [[nodiscard]] std::span<const double> span() const noexcept { return view_; }
    operator std::span<const double>() const noexcept { return view_; }

private:
    friend bool to_composition(PyObject* object, std::size_t components, CompositionView& out);
    friend bool view_or_copy(PyObject* object, std::size_t components, CompositionView& out);
    DVec copy_;
    std::span<const double> view_;
};
bool to_composition(PyObject* object, std::size_t components, CompositionView& out);

/// A point (T [K], rho [mol/m3], x) given as a method's first three arguments `a`, converted in order
/// under the parameter names `names` (such as {"temperature", "density"}); the first failure raises,
/// naming its parameter. x is checked against the number of components.
struct PointArguments {
    double t = 0.0;
    double rho = 0.0;
    CompositionView x;
};
bool to_point(PyObject* const* a, std::array<const char*, 2> names, std::size_t components, PointArguments& out);

/// None (no value) or a str.
bool to_optional_string(PyObject* object, const char* name, std::optional<std::string>& out);

/// "'<type name>' object cannot be converted to '<target>'" prefixed by the argument name.
std::nullptr_t raise_conversion(PyObject* object, const char* name, const char* target);

/// A private snapshot (a tuple) of a sequence argument; a str is not taken for a sequence. Walking the
/// snapshot is safe whatever the items' own methods do to the caller's sequence. Null, with the
/// Python error set, when the argument is no sequence or iterating it raised.
Ref sequence_snapshot(PyObject* object, const char* name);

/// Calls `item(element)` for each element of a sequence argument, in a private snapshot, holding
/// each element while `item` runs; false, with the Python error set, when the argument is no
/// sequence or `item` returns false.
template <class F>
bool for_each_item(PyObject* object, const char* name, F item) {
    const Ref snapshot = sequence_snapshot(object, name);
    if (!snapshot) return false;
    const Py_ssize_t n = PyTuple_GET_SIZE(snapshot.get());
    for (Py_ssize_t i = 0; i < n; ++i) {
        const Ref element = Ref::borrow(PyTuple_GET_ITEM(snapshot.get(), i));
        if (!item(element.get())) return false;
    }
    return true;
}

/// A sequence of str (a str itself is refused).
bool to_strings(PyObject* object, const char* name, std::vector<std::string>& out);

/// A file path as `open()` takes it: str, bytes or os.PathLike (str paths encoded with the file
/// system encoding, so that any file name can be reached). ValueError "embedded null byte" for a
/// path with a NUL; an exception raised by `__fspath__` propagates unchanged.
bool to_path(PyObject* object, const char* name, std::string& out);

/// A sequence of paths.
bool to_paths(PyObject* object, const char* name, std::vector<std::string>& out);

/// A mapping of keyword arguments as a record document; each key names its argument in errors:
/// str keys only in nested mappings (ValueError otherwise), and TypeError for values that have no
/// document form (NumPy arrays included). Containers are walked in private snapshots, and an
/// exception raised by a value's own conversion (`__float__`, `__index__`, `items()`) propagates.
bool to_value(PyObject* object, Value& out);

/// The inverse of `to_value`: a record document as plain Python data (dict, list, str, float, int,
/// bool, None); mappings keep their key order.
Ref from_value(const Value& value);

/// New owned results.
Ref new_array(std::span<const double> values);
Ref new_matrix(const Matrix& values);
Ref new_float(double value);
/// A new dict built from (key, new reference) pairs in order; nullptr if any value is missing.
Ref new_dict(std::initializer_list<std::pair<const char*, Ref>> items);
Ref new_string(std::string_view text);
Ref new_string_list(std::span<const std::string> values);
Ref new_float_list(std::span<const double> values);

/// A new list of `make(value)` (a new reference) for each value; empty, with the error set, where a list or
/// an item cannot be made.
template <class T, class Make>
Ref new_list(std::span<const T> values, Make make) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
    if (!list) return list;
    for (std::size_t i = 0; i < values.size(); ++i) {
        Ref item = make(values[i]);
        if (!item) return {};
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
    }
    return list;
}

}  // namespace ozra::py
