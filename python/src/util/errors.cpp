/*
 * Helpers that set Python exceptions from C++ code. Taking the raised exception out and putting it
 * back goes through one pair of functions whose bodies switch on the interpreter version.
 * prefix_argument_error builds on that pair to wrap a TypeError.
 */
#include "util/errors.hpp"

#include <cstring>

namespace ozra::py {

PyObject* panic_exception() {
    // Cached across calls; while creation keeps failing it stays null, so the next call tries
    // again.
    static PyObject* type = nullptr;
    if (!type) {
        type = PyErr_NewExceptionWithDoc(
            "ozra.PanicException",
            "An internal fault of ozra (a broken invariant or an unexpected C++ exception).\n\n"
            "Like SystemExit, it derives from BaseException rather than Exception, so ordinary\n"
            "`except Exception` clauses do not catch it and it normally ends the program.",
            PyExc_BaseException, nullptr);
    }
    // Falls back to SystemError so callers always get a usable exception type.
    return type ? type : PyExc_SystemError;
}

Ref take_raised_exception() {
#if PY_VERSION_HEX >= 0x030C0000
    return Ref::steal(PyErr_GetRaisedException());
#else
    // Before 3.12 the error is a (type, value, traceback) triple. Normalizing makes the value an
    // instance, and the traceback is attached to it because the instance alone carries everything
    // afterwards.
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    const Ref owned_type = Ref::steal(type), owned_traceback = Ref::steal(traceback);
    Ref exception = Ref::steal(value);
    if (exception && owned_traceback) PyException_SetTraceback(exception.get(), owned_traceback.get());
    return exception;
#endif
}

void restore_raised_exception(Ref exception) {
    if (!exception) return;
#if PY_VERSION_HEX >= 0x030C0000
    PyErr_SetRaisedException(exception.release());
#else
    // The old API needs the triple again, rebuilt from the instance's own type and traceback.
    Ref type = Ref::borrow(reinterpret_cast<PyObject*>(Py_TYPE(exception.get())));
    Ref traceback = Ref::steal(PyException_GetTraceback(exception.get()));
    PyErr_Restore(type.release(), exception.release(), traceback.release());
#endif
}

std::nullptr_t raise(PyObject* type, const std::string& message) {
    // "replace" substitutes invalid UTF-8 bytes, so a bad message still raises; if decoding fails
    // anyway, that decoding error is left set.
    Ref text = Ref::steal(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
    if (text) PyErr_SetObject(type, text.get());
    return nullptr;
}

std::nullptr_t raise_os_error(int code, const std::string& path) {
    Ref name = Ref::steal(PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
    if (!name) return nullptr;
    // Calling OSError with (errno, strerror, filename) yields the errno's subclass, e.g. ENOENT
    // gives FileNotFoundError. Setting it under the instance's own type keeps that subclass.
    Ref error = Ref::steal(PyObject_CallFunction(PyExc_OSError, "isO", code, std::strerror(code), name.get()));
    if (error) PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.get())), error.get());
    return nullptr;
}

bool warn(const std::string& message) {
    return PyErr_WarnEx(PyExc_UserWarning, message.c_str(), 1) == 0;
}

void prefix_argument_error(const char* name) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
    // The original is taken out first, so str() and the constructor run with no exception set.
    Ref original = take_raised_exception();
    Ref text = Ref::steal(PyObject_Str(original.get()));
    if (!text) return;
    Ref message = Ref::steal(PyUnicode_FromFormat("argument '%s': %U", name, text.get()));
    if (!message) return;
    Ref error = Ref::steal(PyObject_CallOneArg(PyExc_TypeError, message.get()));
    if (!error) return;
    // Keeps the original TypeError reachable as __cause__ in the traceback.
    PyException_SetCause(error.get(), original.release());
    restore_raised_exception(std::move(error));
}

}  // namespace ozra::py
