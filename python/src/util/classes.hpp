#pragma once

#include <new>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

#include "util/errors.hpp"
#include "util/ref.hpp"

namespace ozra::py {

/// The static tables of one Python class: methods (static factories and instance methods), getters,
/// the `__repr__` slot and, where the class has one, a constructor. The Python type is made from them
/// the first time it is needed and lives for the rest of the process.
struct ClassDef {
    const char* name;  // fully qualified, "ozra.cubic.CubicPureRecord"
    const char* doc;
    PyMethodDef* methods = nullptr;
    PyGetSetDef* getset = nullptr;
    reprfunc repr = nullptr;
    newfunc constructor = nullptr;
    /// Further method tables, each ending with an empty entry (the methods models add to a class).
    std::span<PyMethodDef* const> more_methods = {};
};

/// A METH_FASTCALL | METH_KEYWORDS function as stored in a method table.
template <auto F>
PyCFunction fastcall() {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(F));
}
inline constexpr int instance_flags = METH_FASTCALL | METH_KEYWORDS;
inline constexpr int static_flags = METH_FASTCALL | METH_KEYWORDS | METH_STATIC;

/// A Python object that holds one C++ value.
template <class T>
struct Instance {
    PyObject_HEAD
    T value;
};

/// Creates the heap type of `T` from its tables. Without a constructor, calling the class raises
/// TypeError "No constructor defined for <name>".
PyTypeObject* create_type(const ClassDef& def, Py_ssize_t basicsize, destructor dealloc);

std::nullptr_t no_constructor(PyTypeObject* type);

template <class T>
void dealloc_instance(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    reinterpret_cast<Instance<T>*>(self)->value.~T();
    type->tp_free(self);
    Py_DECREF(type);
}

/// The Python class of values of type T; `Class<T>::def` is defined next to the class's methods.
template <class T>
struct Class {
    static const ClassDef def;

    /// The type, created on first use; nullptr with the Python error set if creation failed.
    static PyTypeObject* type() {
        static PyTypeObject* created = nullptr;
        if (!created) created = create_type(def, sizeof(Instance<T>), &dealloc_instance<T>);
        return created;
    }

    /// A new Python object holding `value`.
    static Ref wrap(T value) {
        // Moving into the fresh object cannot fail, so the object is never released half-built.
        static_assert(std::is_nothrow_move_constructible_v<T>);
        PyTypeObject* t = type();
        if (!t) return {};
        Ref object = Ref::steal(t->tp_alloc(t, 0));
        if (!object) return object;
        new (&reinterpret_cast<Instance<T>*>(object.get())->value) T(std::move(value));
        return object;
    }

    /// The held value when `object` is an instance of the class, else nullptr (no error set).
    static const T* get(PyObject* object) {
        PyTypeObject* t = type();
        if (!t) {
            PyErr_Clear();
            return nullptr;
        }
        if (!PyObject_TypeCheck(object, t)) return nullptr;
        return &reinterpret_cast<Instance<T>*>(object)->value;
    }

    /// The receiver of an instance method (always of the class).
    static const T& self(PyObject* object) { return reinterpret_cast<Instance<T>*>(object)->value; }
};

}  // namespace ozra::py
