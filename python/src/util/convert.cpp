/*
 * Converts Python arguments into C++ values and turns C++ results back into Python objects. Scalar
 * helpers check the argument and put its name in each error. Array helpers accept only
 * one-dimensional native-order float64 ndarrays, refuse masked arrays, and either copy the values
 * or, for compositions, read them in place. `to_value` walks any nesting of numbers, strings,
 * None, lists and mappings into a `Value` tree, using one `Conversion` per call to bound depth,
 * repeated containers and time between signal checks. `from_value` and the `new_*` helpers build
 * new references. `import_numpy` must succeed before any array function is used.
 */
#include "util/convert.hpp"

#define OZRA_NUMPY_IMPORT
#include "util/numpy.hpp"

#include <climits>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <unordered_set>

#include "util/errors.hpp"
#include "util/text.hpp"

namespace ozra::py {
namespace {

// Top-level values have depth 0 and each container adds 1, so a value at depth 129 is refused.
constexpr int max_document_depth = 128;

/// The bookkeeping of one conversion. A tree of distinct containers costs no more to convert than
/// the interpreter spent to hold it, but a container met again is copied out again: a list that
/// holds itself twice per level (l = [l, l], 40 levels, a few hundred bytes) would expand to 2^40
/// values. Items under repeated containers are therefore bounded, and signals are checked as the
/// conversion goes.
struct Conversion {
    // The budget for values visited while inside at least one container already met earlier in the
    // same conversion.
    static constexpr std::size_t max_repeated_items = 65536;
    // A signal check every 65536 items lets a long conversion be interrupted.
    static constexpr std::size_t signal_interval = 65536;
    std::unordered_set<PyObject*> containers;  // met so far (held by the caller's value meanwhile)
    // Raised and lowered by `container_to_value` around each visit to a repeated container.
    int within_repeated = 0;                   // how many enclosing containers were met before
    std::size_t repeated_items = 0;
    std::size_t items = 0;
};

/// The type's own name, without its module ("ndarray", not "numpy.ndarray"), as Python shows it.
std::string type_name(PyObject* object) {
    // `tp_name` of "numpy.ndarray" yields "ndarray". A name with no dot is returned whole.
    const char* name = Py_TYPE(object)->tp_name;
    const char* dot = std::strrchr(name, '.');
    return dot ? dot + 1 : name;
}

/// 1 when `object`, an array, is a NumPy masked array, 0 when not, -1 with the Python error set.
/// numpy.ma is looked up only for subclasses of ndarray.
int is_masked_array(PyObject* object) {
    // An exact ndarray cannot be a masked array, so the common case never imports numpy.ma.
    if (PyArray_CheckExact(object)) return 0;
    const Ref module = Ref::steal(PyImport_ImportModule("numpy.ma"));
    if (!module) return -1;
    const Ref masked = Ref::steal(PyObject_GetAttrString(module.get(), "MaskedArray"));
    if (!masked) return -1;
    // `PyObject_IsInstance` already returns 1, 0 or -1 with an error, which matches this
    // function's contract.
    return PyObject_IsInstance(object, masked.get());
}

}  // namespace

bool not_masked(PyObject* object, const char* name) {
    const int masked = is_masked_array(object);
    if (masked < 0) return false;
    if (masked) {
        raise(PyExc_TypeError, std::string("argument '") + name +
                                   "': masked arrays are refused, since their mask would be ignored; "
                                   "pass a plain array, such as the result of .filled() or .compressed()");
        return false;
    }
    return true;
}

std::optional<double> to_positive(PyObject* object, const char* name, const char* what) {
    const auto value = to_double(object, name);
    if (!value) return std::nullopt;
    // `!(v > 0)` rejects NaN as well as zero and negative values, and `isfinite` rejects infinity.
    if (!(*value > 0.0) || !std::isfinite(*value)) {
        raise(PyExc_ValueError, std::string("argument '") + name + "': the " + what +
                                    " must be positive and finite, not " + text::shortest(*value));
        return std::nullopt;
    }
    return value;
}

bool check_amounts(std::span<const double> values, const char* name) {
    double sum = 0.0;
    for (const double v : values) {
        // Written as `!(v >= 0)` so that NaN is refused along with negative values.
        if (!(v >= 0.0) || !std::isfinite(v)) {
            raise(PyExc_ValueError, std::string("argument '") + name +
                                        "': mole fractions must be finite and not negative, not " + text::shortest(v));
            return false;
        }
        sum += v;
    }
    // Every value is already known to be non-negative, so this fails only when all are zero, or
    // when the list is empty.
    if (!(sum > 0.0)) {
        raise(PyExc_ValueError, std::string("argument '") + name + "': the mole fractions sum to zero");
        return false;
    }
    return true;
}

namespace {

/// The array behind a one-dimensional float64 argument in native byte order, or null with the
/// conversion's TypeError set.
PyArrayObject* float_vector(PyObject* object, const char* name) {
    // `raise_conversion` returns nullptr, and the comma expression returns that after the
    // TypeError is set.
    if (!PyArray_Check(object)) return raise_conversion(object, name, "PyArray<T, D>"), nullptr;
    if (!not_masked(object, name)) return nullptr;
    auto* array = reinterpret_cast<PyArrayObject*>(object);
    // There is no casting: an int64 array, a two-dimensional array or a byte-swapped float64 array
    // gets the same conversion TypeError.
    if (PyArray_NDIM(array) != 1 || PyArray_TYPE(array) != NPY_DOUBLE || !PyArray_ISNOTSWAPPED(array))
        return raise_conversion(object, name, "PyArray<T, D>"), nullptr;
    return array;
}

/// The values of a one-dimensional float64 array of any strides, copied into `out` (unset storage).
template <class Out>
void copy_values(PyArrayObject* array, Out& out) {
    // The stride is in bytes and can be negative or not a multiple of eight (for example `a[::-1]`
    // or a slice of a record array). Copying each element with memcpy handles both cases and
    // unaligned data.
    const auto n = static_cast<std::size_t>(PyArray_DIM(array, 0));
    const npy_intp stride = PyArray_STRIDE(array, 0);
    const char* data = static_cast<const char*>(PyArray_DATA(array));
    if constexpr (std::is_same_v<Out, DVec>) {
        // Every element is written by the loop below, so the vector's storage does not need
        // initializing first.
        out = DVec(n, for_overwrite);
    } else {
        out.resize(n);
    }
    for (std::size_t i = 0; i < n; ++i) std::memcpy(&out[i], data + static_cast<npy_intp>(i) * stride, sizeof(double));
}

template <class Out>
bool copy_array(PyObject* object, const char* name, Out& out) {
    PyArrayObject* array = float_vector(object, name);
    if (!array) return false;
    copy_values(array, out);
    return true;
}

// The error always names argument 'x'. Example: 2 values for 3 components gives "composition has 2
// mole fractions but the equation of state has 3 components".
bool check_length(std::size_t size, std::size_t components) {
    if (size == components) return true;
    raise(PyExc_ValueError, "argument 'x': composition has " + std::to_string(size) +
                                " mole fractions but the equation of state has " + std::to_string(components) +
                                " component" + (components == 1 ? "" : "s"));
    return false;
}

template <class Out>
bool copy_composition(PyObject* object, std::size_t components, Out& out) {
    // The values are copied before the length is checked, so after a length error `out` holds the
    // copied values.
    return copy_array(object, "x", out) && check_length(out.size(), components);
}

/// A record value converted from Python: `argument` names the keyword argument it belongs to in
/// errors (empty for the mapping of all keyword arguments itself).
bool to_value_at(PyObject* object, Value& out, int depth, std::string_view argument, Conversion& conversion);

// An empty argument means the value is the whole keyword mapping, so the message gets no
// "argument" prefix.
std::nullptr_t raise_for(PyObject* type, std::string_view argument, const std::string& message) {
    if (argument.empty()) return raise(type, message);
    return raise(type, "argument '" + std::string(argument) + "': " + message);
}

/// The (key, value) pairs of a mapping in a private snapshot: a tuple of 2-tuples that holds every
/// key and value, whatever the mapping's `items()` does with the list it returns.
Ref mapping_items(PyObject* object, std::string_view argument) {
    // An exact dict skips the method call. Subclasses and other mappings go through their own
    // `items()`.
    Ref items = PyDict_CheckExact(object) ? Ref::steal(PyDict_Items(object))
                                          : Ref::steal(PyObject_CallMethod(object, "items", nullptr));
    if (!items) return {};
    // Checked before `PySequence_Tuple`, so the error names the mapping and what its `items()`
    // returned, instead of a generic iteration error.
    if (!Py_TYPE(items.get())->tp_iter && !PySequence_Check(items.get()))
        return raise_for(PyExc_TypeError, argument,
                         "items() of '" + type_name(object) + "' gave '" + type_name(items.get()) +
                             "', expected an iterable of (key, value) pairs"),
               Ref();
    // Converting values can run Python code (`items()`, `__index__`, `__float__`), and that code
    // could change the mapping or the list `items()` returned. The tuple keeps the walk over fixed
    // pairs.
    Ref pairs = Ref::steal(PySequence_Tuple(items.get()));
    if (!pairs) return {};
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(pairs.get()); ++i) {
        PyObject* pair = PyTuple_GET_ITEM(pairs.get(), i);
        // Every pair is checked before any value is converted. A two-element list such as [k, v]
        // is refused as well.
        if (!PyTuple_Check(pair) || PyTuple_GET_SIZE(pair) != 2)
            return raise_for(PyExc_TypeError, argument,
                             "items() of '" + type_name(object) + "' gave '" + type_name(pair) +
                                 "', expected (key, value) pairs"),
                   Ref();
    }
    return pairs;
}

bool mapping_to_value(PyObject* object, Value& out, int depth, std::string_view argument, Conversion& conversion) {
    const Ref pairs = mapping_items(object, argument);
    if (!pairs) return false;
    Value::Object members;
    const Py_ssize_t n = PyTuple_GET_SIZE(pairs.get());
    for (Py_ssize_t i = 0; i < n; ++i) {
        const Ref pair = Ref::borrow(PyTuple_GET_ITEM(pairs.get(), i));
        PyObject* key = PyTuple_GET_ITEM(pair.get(), 0);
        PyObject* value = PyTuple_GET_ITEM(pair.get(), 1);
        // A non-str key raises ValueError, not TypeError.
        if (!PyUnicode_Check(key)) {
            raise_for(PyExc_ValueError, argument, "mapping keys must be str, not '" + type_name(key) + "'");
            return false;
        }
        Py_ssize_t length = 0;
        const char* text = PyUnicode_AsUTF8AndSize(key, &length);
        if (!text) return false;
        Member member{std::string(text, static_cast<std::size_t>(length)), {}};
        // At the top level each key becomes the argument named in errors below it. Deeper levels
        // keep the outer name. Example: {"t": [1, object()]} reports "argument 't': unsupported
        // type 'object'...".
        if (!to_value_at(value, member.value, depth + 1, argument.empty() ? std::string_view(member.key) : argument,
                         conversion))
            return false;
        // Members keep the order of `items()`. They are not checked for duplicate keys here.
        members.push_back(std::move(member));
    }
    out.data = std::move(members);
    return true;
}

bool sequence_to_value(PyObject* object, Value& out, int depth, std::string_view argument,
                       Conversion& conversion) {
    // The tuple keeps the elements fixed while each one is converted, even if Python code run
    // during conversion changes a list.
    const Ref snapshot = Ref::steal(PySequence_Tuple(object));
    if (!snapshot) return false;
    // Sized up front; each element starts as a default `Value` and is filled in place.
    Value::Array elements(static_cast<std::size_t>(PyTuple_GET_SIZE(snapshot.get())));
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const Ref element = Ref::borrow(PyTuple_GET_ITEM(snapshot.get(), static_cast<Py_ssize_t>(i)));
        if (!to_value_at(element.get(), elements[i], depth + 1, argument, conversion)) return false;
    }
    out.data = std::move(elements);
    return true;
}

/// `convert()` of a container, counted as met once more.
template <class F>
bool container_to_value(PyObject* object, Conversion& conversion, F convert) {
    // `insert` reports a second visit when the pointer is already in the set, whether as an
    // ancestor or an earlier sibling. Everything converted beneath that visit then counts against
    // the repeated-item budget.
    const bool again = !conversion.containers.insert(object).second;
    conversion.within_repeated += again;
    const bool ok = convert();
    // Restored afterwards, so containers met for the first time after this one are not counted.
    conversion.within_repeated -= again;
    return ok;
}

bool to_value_at(PyObject* object, Value& out, int depth, std::string_view argument, Conversion& conversion) {
    if (depth > max_document_depth) {
        raise_for(PyExc_ValueError, argument,
                  "recursion limit exceeded: values nested more than " + std::to_string(max_document_depth) +
                      " levels deep");
        return false;
    }
    // Counting starts only inside a repeated container, so a tree of distinct containers of any
    // size passes. The item at which the count passes 65536 is refused.
    if (conversion.within_repeated > 0 && ++conversion.repeated_items > Conversion::max_repeated_items) {
        raise_for(PyExc_ValueError, argument,
                  "the value repeats containers that hold more than " +
                      std::to_string(Conversion::max_repeated_items) +
                      " items in all (such as l = [l, l] nested); give each place its own container");
        return false;
    }
    // `items` counts every value, repeated or not, and a signal check runs once every 65536
    // values.
    if (++conversion.items % Conversion::signal_interval == 0 && PyErr_CheckSignals() < 0) return false;
    if (object == Py_None) {
        out.data = std::monostate{};
    } else if (PyBool_Check(object)) {
        out.data = object == Py_True;
    } else if (PyFloat_Check(object)) {
        out.data = PyFloat_AS_DOUBLE(object);
    } else if (PyArray_Check(object)) {
        // Arrays would pass for integers through __index__ (and fail there with NumPy's own words).
        const auto* array = reinterpret_cast<PyArrayObject*>(object);
        raise_for(PyExc_TypeError, argument,
                  "NumPy arrays are not record values (got a " + std::to_string(PyArray_NDIM(array)) +
                      "-dimensional '" + type_name(object) +
                      "'): give a number, e.g. float(value), or a list, e.g. value.tolist()");
        return false;
    } else if (PyLong_Check(object) || (!PyUnicode_Check(object) && PyIndex_Check(object))) {
        Ref integer = Ref::steal(PyNumber_Index(object));
        if (!integer) return false;
        int overflow = 0;
        const long long value = PyLong_AsLongLongAndOverflow(integer.get(), &overflow);
        // No overflow means the value fits a signed 64-bit integer.
        if (overflow == 0) {
            if (value == -1 && PyErr_Occurred()) return false;
            out.data = static_cast<std::int64_t>(value);
        } else {
            // A value from 2**63 to 2**64 - 1 becomes an unsigned 64-bit integer. Anything else
            // sets an error that is cleared, and the value is kept as the nearest double instead:
            // 2**64 gives 1.8446744073709552e19.
            const unsigned long long unsigned_value = PyLong_AsUnsignedLongLong(integer.get());
            if (PyErr_Occurred()) {
                PyErr_Clear();
                const double approx = PyLong_AsDouble(integer.get());
                // An int too large even for a double fails here with the error from
                // `PyLong_AsDouble`.
                if (approx == -1.0 && PyErr_Occurred()) return false;
                out.data = approx;
            } else {
                out.data = static_cast<std::uint64_t>(unsigned_value);
            }
        }
    } else if (PyUnicode_Check(object)) {
        Py_ssize_t length = 0;
        const char* text = PyUnicode_AsUTF8AndSize(object, &length);
        if (!text) return false;
        out.data = std::string(text, static_cast<std::size_t>(length));
    } else if (PyDict_Check(object)) {
        return container_to_value(object, conversion,
                                  [&] { return mapping_to_value(object, out, depth, argument, conversion); });
    } else if (PyList_Check(object) || PyTuple_Check(object)) {
        return container_to_value(object, conversion,
                                  [&] { return sequence_to_value(object, out, depth, argument, conversion); });
    } else if (Py_TYPE(object)->tp_as_number && Py_TYPE(object)->tp_as_number->nb_float) {
        const double value = PyFloat_AsDouble(object);
        if (value == -1.0 && PyErr_Occurred()) return false;
        out.data = value;
    } else if (PyMapping_Check(object) && !PySequence_Check(object)) {
        return container_to_value(object, conversion,
                                  [&] { return mapping_to_value(object, out, depth, argument, conversion); });
    } else {
        raise_for(PyExc_TypeError, argument,
                  "unsupported type '" + type_name(object) +
                      "': record values are numbers, strings, None, lists or dicts");
        return false;
    }
    return true;
}

}  // namespace

// True when the NumPy C API was imported. Otherwise false, with the import error set.
bool import_numpy() { return PyArray_ImportNumPyAPI() == 0; }

std::nullptr_t raise_conversion(PyObject* object, const char* name, const char* target) {
    return raise(PyExc_TypeError, std::string("argument '") + name + "': '" + type_name(object) +
                                      "' object cannot be converted to '" + target + "'");
}

std::optional<double> to_double(PyObject* object, const char* name) {
    // An exact float skips the general conversion call.
    if (PyFloat_CheckExact(object)) return PyFloat_AS_DOUBLE(object);
    // Accepts anything `PyFloat_AsDouble` does, including ints and objects with `__float__` or
    // `__index__`. Because -1.0 is a valid result, only an error that is actually set counts as
    // failure.
    const double value = PyFloat_AsDouble(object);
    if (value == -1.0 && PyErr_Occurred()) {
        prefix_argument_error(name);
        return std::nullopt;
    }
    return value;
}

/// A Python int (or an object with __index__) that fits a 32-bit signed integer; every failure is
/// the argument's TypeError.
std::optional<int> to_int(PyObject* object, const char* name) {
    // `PyNumber_Index` refuses floats, so 3.0 is an error even though its value is whole.
    Ref index = Ref::steal(PyNumber_Index(object));
    if (!index) {
        prefix_argument_error(name);
        return std::nullopt;
    }
    int overflow = 0;
    const long value = PyLong_AsLongAndOverflow(index.get(), &overflow);
    if (value == -1 && PyErr_Occurred()) {
        prefix_argument_error(name);
        return std::nullopt;
    }
    // The overflow flag catches values beyond `long`. The range test catches values that fit a
    // 64-bit `long` but not `int`, such as 2**31.
    if (overflow != 0 || value < INT_MIN || value > INT_MAX) {
        raise(PyExc_TypeError, std::string("argument '") + name + "': Python int too large to convert to C int");
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// `a` must hold the temperature, density and composition values in that order. Composition errors
// always name 'x'. On failure `out.t` and `out.rho` are left unchanged.
bool to_point(PyObject* const* a, std::array<const char*, 2> names, std::size_t components, PointArguments& out) {
    const auto t = to_double(a[0], names[0]);
    if (!t) return false;
    const auto rho = to_double(a[1], names[1]);
    if (!rho) return false;
    if (!to_composition(a[2], components, out.x)) return false;
    out.t = *t;
    out.rho = *rho;
    return true;
}

// A null value (for example the failed result of a `new_*` call) stops the build and returns
// empty, dropping the partial dict. The error from the call that made that value is expected to be
// set.
Ref new_dict(std::initializer_list<std::pair<const char*, Ref>> items) {
    Ref dict = Ref::steal(PyDict_New());
    if (!dict) return dict;
    for (const auto& [key, value] : items)
        if (!value || PyDict_SetItemString(dict.get(), key, value.get()) < 0) return {};
    return dict;
}

bool to_array(PyObject* object, const char* name, DVec& out) { return copy_array(object, name, out); }
bool to_array(PyObject* object, const char* name, std::vector<double>& out) { return copy_array(object, name, out); }
bool to_composition(PyObject* object, std::size_t components, DVec& out) {
    return copy_composition(object, components, out);
}
bool to_composition(PyObject* object, std::size_t components, std::vector<double>& out) {
    return copy_composition(object, components, out);
}

/// A composition argument other than a plain contiguous float64 array of the right length: checked,
/// and copied where the core cannot read it in place.
[[gnu::noinline]] bool view_or_copy(PyObject* object, std::size_t components, CompositionView& out) {
    // The slow path, which reports why the argument is refused, or copies values the core cannot
    // read in place.
    PyArrayObject* array = float_vector(object, "x");
    if (!array) return false;
    const auto n = static_cast<std::size_t>(PyArray_DIM(array, 0));
    if (!check_length(n, components)) return false;
    // A contiguous aligned array is read in place, so the view is valid only while the array is
    // alive. Any other layout is copied into `copy_`, and the view points at that copy.
    if (PyArray_IS_C_CONTIGUOUS(array) && PyArray_ISALIGNED(array)) {
        out.view_ = {static_cast<const double*>(PyArray_DATA(array)), n};
    } else {
        copy_values(array, out.copy_);
        out.view_ = out.copy_.span();
    }
    return true;
}

bool to_composition(PyObject* object, std::size_t components, CompositionView& out) {
    // The common argument, a plain C-contiguous float64 array of the right length, is read in place
    // with the flag tests alone.
    constexpr int in_place = NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_ALIGNED;
    if (PyArray_CheckExact(object)) {
        auto* array = reinterpret_cast<PyArrayObject*>(object);
        // `PyArray_CheckExact` keeps subclasses, including masked arrays, on the slow path, where
        // they are checked properly.
        if (PyArray_NDIM(array) == 1 && PyArray_TYPE(array) == NPY_DOUBLE && PyArray_ISNOTSWAPPED(array) &&
            (PyArray_FLAGS(array) & in_place) == in_place && static_cast<std::size_t>(PyArray_DIM(array, 0)) == components) {
            out.view_ = {static_cast<const double*>(PyArray_DATA(array)), components};
            return true;
        }
    }
    // Wrong types, wrong lengths, strided views and subclasses all arrive here; view_or_copy reads
    // the strided or misaligned ones and raises the argument's error for the rest.
    return view_or_copy(object, components, out);
}

bool to_optional_string(PyObject* object, const char* name, std::optional<std::string>& out) {
    // An omitted optional argument (null) and None both give an empty optional.
    if (!object || object == Py_None) {
        out.reset();
        return true;
    }
    if (!PyUnicode_Check(object)) return raise_conversion(object, name, "PyString"), false;
    Py_ssize_t length = 0;
    const char* text = PyUnicode_AsUTF8AndSize(object, &length);
    if (!text) return false;
    out = std::string(text, static_cast<std::size_t>(length));
    return true;
}

Ref sequence_snapshot(PyObject* object, const char* name) {
    // A str is refused even though it is a sequence, so "abc" is never taken as three items.
    if (PyUnicode_Check(object) || !PySequence_Check(object)) return raise_conversion(object, name, "Sequence"), Ref();
    return Ref::steal(PySequence_Tuple(object));
}

bool to_strings(PyObject* object, const char* name, std::vector<std::string>& out) {
    // Cleared first, so `out` holds only this argument's strings. After a failure it holds the
    // items converted before it.
    out.clear();
    return for_each_item(object, name, [&](PyObject* item) {
        if (!PyUnicode_Check(item)) return raise_conversion(item, name, "PyString"), false;
        Py_ssize_t length = 0;
        const char* text = PyUnicode_AsUTF8AndSize(item, &length);
        if (!text) return false;
        out.emplace_back(text, static_cast<std::size_t>(length));
        return true;
    });
}

bool to_path(PyObject* object, const char* name, std::string& out) {
    // `__fspath__` is looked up on the type, so that only a path method defined by the class
    // counts.
    const bool path_like = PyUnicode_Check(object) || PyBytes_Check(object) ||
                           PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), "__fspath__");
    if (!path_like) {
        raise(PyExc_TypeError, std::string("argument '") + name + "': expected str, bytes or os.PathLike object, not '" +
                                   type_name(object) + "'");
        return false;
    }
    // os.fspath, the file system encoding for str and the refusal of NUL bytes, as open() does.
    PyObject* encoded = nullptr;
    // Returns 0 with the error set on failure. On success `encoded` holds a new bytes reference.
    if (!PyUnicode_FSConverter(object, &encoded)) return false;
    const Ref bytes = Ref::steal(encoded);
    out.assign(PyBytes_AS_STRING(bytes.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get())));
    return true;
}

bool to_paths(PyObject* object, const char* name, std::vector<std::string>& out) {
    // Each item is converted into a new entry appended to `out`.
    return for_each_item(object, name, [&](PyObject* item) { return to_path(item, name, out.emplace_back()); });
}

bool to_value(PyObject* object, Value& out) {
    // A fresh bookkeeping object for each top-level conversion: depth 0, and an empty argument
    // name so that top-level keys name their own arguments.
    Conversion conversion;
    return to_value_at(object, out, 0, {}, conversion);
}

Ref from_value(const Value& value) {
    struct FromValue {
        Ref operator()(std::monostate) const { return Ref::borrow(Py_None); }
        Ref operator()(bool b) const { return Ref::borrow(b ? Py_True : Py_False); }
        Ref operator()(std::int64_t i) const { return Ref::steal(PyLong_FromLongLong(i)); }
        Ref operator()(std::uint64_t u) const { return Ref::steal(PyLong_FromUnsignedLongLong(u)); }
        Ref operator()(double d) const { return new_float(d); }
        Ref operator()(const std::string& s) const { return new_string(s); }
        // Converts each element by recursion into a new list.
        Ref operator()(const Value::Array& elements) const {
            return new_list(std::span<const Value>(elements), [](const Value& element) { return from_value(element); });
        }
        Ref operator()(const Value::Object& members) const {
            Ref dict = Ref::steal(PyDict_New());
            if (!dict) return dict;
            for (const Member& member : members) {
                Ref key = new_string(member.key);
                Ref element = from_value(member.value);
                // Any failed key, value or insertion drops the dict. When member keys repeat, the
                // last value wins.
                if (!key || !element || PyDict_SetItem(dict.get(), key.get(), element.get()) < 0) return {};
            }
            return dict;
        }
    };
    return std::visit(FromValue{}, value.data);
}

Ref new_array(std::span<const double> values) {
    npy_intp dims[1] = {static_cast<npy_intp>(values.size())};
    // The new array's memory is not initialized, and the copy below fills it. For an empty span
    // nothing is copied.
    Ref array = Ref::steal(PyArray_SimpleNew(1, dims, NPY_DOUBLE));
    if (array && !values.empty())
        std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.get())), values.data(),
                    values.size() * sizeof(double));
    return array;
}

Ref new_matrix(const Matrix& values) {
    const std::size_t n = values.size();
    npy_intp dims[2] = {static_cast<npy_intp>(n), static_cast<npy_intp>(n)};
    Ref array = Ref::steal(PyArray_SimpleNew(2, dims, NPY_DOUBLE));
    if (array && n)
        std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.get())), values.row(0), n * n * sizeof(double));
    return array;
}

Ref new_float(double value) { return Ref::steal(PyFloat_FromDouble(value)); }

Ref new_string(std::string_view text) {
    // Invalid UTF-8 bytes become U+FFFD instead of raising.
    return Ref::steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

Ref new_string_list(std::span<const std::string> values) {
    return new_list(values, [](const std::string& value) { return new_string(value); });
}

Ref new_float_list(std::span<const double> values) {
    return new_list(values, [](double value) { return new_float(value); });
}

}  // namespace ozra::py
