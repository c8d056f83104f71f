#include "util/convert.hpp"

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>

#include <cstring>

#include "util/errors.hpp"

namespace ozra::py {
namespace {

constexpr int max_document_depth = 128;

/// The type's own name, without its module ("ndarray", not "numpy.ndarray"), as Python shows it.
std::string type_name(PyObject* object) {
    const char* name = Py_TYPE(object)->tp_name;
    const char* dot = std::strrchr(name, '.');
    return dot ? dot + 1 : name;
}

template <class Out>
bool copy_array(PyObject* object, const char* name, Out& out) {
    if (!PyArray_Check(object)) return raise_conversion(object, name, "PyArray<T, D>"), false;
    auto* array = reinterpret_cast<PyArrayObject*>(object);
    if (PyArray_NDIM(array) != 1 || PyArray_TYPE(array) != NPY_DOUBLE || !PyArray_ISNOTSWAPPED(array))
        return raise_conversion(object, name, "PyArray<T, D>"), false;
    const auto n = static_cast<std::size_t>(PyArray_DIM(array, 0));
    const npy_intp stride = PyArray_STRIDE(array, 0);
    const char* data = static_cast<const char*>(PyArray_DATA(array));
    out = Out(n);
    for (std::size_t i = 0; i < n; ++i) std::memcpy(&out[i], data + static_cast<npy_intp>(i) * stride, sizeof(double));
    return true;
}

template <class Out>
bool copy_composition(PyObject* object, std::size_t components, Out& out) {
    if (!copy_array(object, "x", out)) return false;
    if (out.size() == components) return true;
    raise(PyExc_ValueError, "argument 'x': composition has " + std::to_string(out.size()) +
                                " mole fractions but the equation of state has " + std::to_string(components) +
                                " component" + (components == 1 ? "" : "s"));
    return false;
}

bool to_value_at(PyObject* object, Value& out, int depth);

bool mapping_to_value(PyObject* object, Value& out, int depth) {
    Ref items = Ref::steal(PyMapping_Items(object));
    if (!items) return false;
    Value::Object members;
    const Py_ssize_t n = PyList_GET_SIZE(items.get());
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PyList_GET_ITEM(items.get(), i);
        PyObject* key = PyTuple_GetItem(item, 0);
        PyObject* value = PyTuple_GetItem(item, 1);
        if (!key || !value) return false;
        if (!PyUnicode_Check(key)) {
            raise(PyExc_ValueError, std::string("mapping keys must be str, not '") + type_name(key) + "'");
            return false;
        }
        Py_ssize_t length = 0;
        const char* text = PyUnicode_AsUTF8AndSize(key, &length);
        if (!text) return false;
        Member member{std::string(text, static_cast<std::size_t>(length)), {}};
        if (!to_value_at(value, member.value, depth + 1)) return false;
        members.push_back(std::move(member));
    }
    out.data = std::move(members);
    return true;
}

bool sequence_to_value(PyObject* object, Value& out, int depth) {
    Ref sequence = Ref::steal(PySequence_Fast(object, "expected a sequence"));
    if (!sequence) return false;
    Value::Array elements(static_cast<std::size_t>(PySequence_Fast_GET_SIZE(sequence.get())));
    for (std::size_t i = 0; i < elements.size(); ++i)
        if (!to_value_at(PySequence_Fast_GET_ITEM(sequence.get(), static_cast<Py_ssize_t>(i)), elements[i], depth + 1))
            return false;
    out.data = std::move(elements);
    return true;
}

bool to_value_at(PyObject* object, Value& out, int depth) {
    if (depth > max_document_depth) {
        raise(PyExc_ValueError, "recursion limit exceeded: values nested more than " +
                                    std::to_string(max_document_depth) + " levels deep");
        return false;
    }
    if (object == Py_None) {
        out.data = std::monostate{};
    } else if (PyBool_Check(object)) {
        out.data = object == Py_True;
    } else if (PyFloat_Check(object)) {
        out.data = PyFloat_AS_DOUBLE(object);
    } else if (PyLong_Check(object) || (!PyUnicode_Check(object) && PyIndex_Check(object))) {
        Ref integer = Ref::steal(PyNumber_Index(object));
        if (!integer) return false;
        int overflow = 0;
        const long long value = PyLong_AsLongLongAndOverflow(integer.get(), &overflow);
        if (overflow == 0) {
            if (value == -1 && PyErr_Occurred()) return false;
            out.data = static_cast<std::int64_t>(value);
        } else {
            const unsigned long long unsigned_value = PyLong_AsUnsignedLongLong(integer.get());
            if (PyErr_Occurred()) {
                PyErr_Clear();
                const double approx = PyLong_AsDouble(integer.get());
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
        return mapping_to_value(object, out, depth);
    } else if (PyList_Check(object) || PyTuple_Check(object)) {
        return sequence_to_value(object, out, depth);
    } else if (Py_TYPE(object)->tp_as_number && Py_TYPE(object)->tp_as_number->nb_float) {
        const double value = PyFloat_AsDouble(object);
        if (value == -1.0 && PyErr_Occurred()) return false;
        out.data = value;
    } else if (PyMapping_Check(object) && !PySequence_Check(object)) {
        return mapping_to_value(object, out, depth);
    } else {
        raise(PyExc_TypeError, std::string("unsupported type '") + type_name(object) +
                                   "': record values are numbers, strings, None, lists or dicts");
        return false;
    }
    return true;
}

}  // namespace

bool import_numpy() { return PyArray_ImportNumPyAPI() == 0; }

std::nullptr_t raise_conversion(PyObject* object, const char* name, const char* target) {
    return raise(PyExc_TypeError, std::string("argument '") + name + "': '" + type_name(object) +
                                      "' object cannot be converted to '" + target + "'");
}

std::optional<double> to_double(PyObject* object, const char* name) {
    if (PyFloat_CheckExact(object)) return PyFloat_AS_DOUBLE(object);
    const double value = PyFloat_AsDouble(object);
    if (value == -1.0 && PyErr_Occurred()) {
        prefix_argument_error(name);
        return std::nullopt;
    }
    return value;
}

bool to_array(PyObject* object, const char* name, DVec& out) { return copy_array(object, name, out); }
bool to_array(PyObject* object, const char* name, std::vector<double>& out) { return copy_array(object, name, out); }
bool to_composition(PyObject* object, std::size_t components, DVec& out) {
    return copy_composition(object, components, out);
}
bool to_composition(PyObject* object, std::size_t components, std::vector<double>& out) {
    return copy_composition(object, components, out);
}

bool to_optional_string(PyObject* object, const char* name, std::optional<std::string>& out) {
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

bool to_strings(PyObject* object, const char* name, std::vector<std::string>& out) {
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
    Ref path = Ref::steal(PyOS_FSPath(object));
    if (!path || !PyUnicode_Check(path.get())) {
        PyErr_Clear();
        return raise_conversion(object, name, "PyString"), false;
    }
    Py_ssize_t length = 0;
    const char* text = PyUnicode_AsUTF8AndSize(path.get(), &length);
    if (!text) return false;
    out.assign(text, static_cast<std::size_t>(length));
    return true;
}

bool to_paths(PyObject* object, const char* name, std::vector<std::string>& out) {
    return for_each_item(object, name, [&](PyObject* item) { return to_path(item, name, out.emplace_back()); });
}

bool to_value(PyObject* object, Value& out) { return to_value_at(object, out, 0); }

Ref from_value(const Value& value) {
    struct FromValue {
        Ref operator()(std::monostate) const { return Ref::borrow(Py_None); }
        Ref operator()(bool b) const { return Ref::borrow(b ? Py_True : Py_False); }
        Ref operator()(std::int64_t i) const { return Ref::steal(PyLong_FromLongLong(i)); }
        Ref operator()(std::uint64_t u) const { return Ref::steal(PyLong_FromUnsignedLongLong(u)); }
        Ref operator()(double d) const { return new_float(d); }
        Ref operator()(const std::string& s) const { return new_string(s); }
        Ref operator()(const Value::Array& elements) const {
            Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(elements.size())));
            if (!list) return list;
            for (std::size_t i = 0; i < elements.size(); ++i) {
                Ref element = from_value(elements[i]);
                if (!element) return {};
                PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), element.release());
            }
            return list;
        }
        Ref operator()(const Value::Object& members) const {
            Ref dict = Ref::steal(PyDict_New());
            if (!dict) return dict;
            for (const Member& member : members) {
                Ref key = new_string(member.key);
                Ref element = from_value(member.value);
                if (!key || !element || PyDict_SetItem(dict.get(), key.get(), element.get()) < 0) return {};
            }
            return dict;
        }
    };
    return std::visit(FromValue{}, value.data);
}

Ref new_array(std::span<const double> values) {
    npy_intp dims[1] = {static_cast<npy_intp>(values.size())};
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
    return Ref::steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

Ref new_string_list(std::span<const std::string> values) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
    if (!list) return list;
    for (std::size_t i = 0; i < values.size(); ++i) {
        Ref item = new_string(values[i]);
        if (!item) return {};
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
    }
    return list;
}

}  // namespace ozra::py
