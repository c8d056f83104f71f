#pragma once

#include <exception>
#include <new>
#include <string>

#include "residual/model_failure.hpp"
#include "util/ref.hpp"

namespace ozra::py {

/// The exception of genuine internal faults (an invariant broken, a C++ exception escaping). Its base
/// is BaseException, so ordinary `except Exception` clauses let it through.
PyObject* panic_exception();

/// The raised exception, taken out of the interpreter (normalized, with its traceback attached), and
/// putting it back. The only place where the 3.11 and 3.12+ exception APIs differ.
Ref take_raised_exception();
void restore_raised_exception(Ref exception);

/// Raises `type` with a UTF-8 message; returns nullptr for use in return statements.
std::nullptr_t raise(PyObject* type, const std::string& message);

/// Raises the OSError of a failed file operation on `path` (as the file system encodes it), of the
/// subclass that the error code selects (FileNotFoundError, PermissionError, ...).
std::nullptr_t raise_os_error(int code, const std::string& path);

/// Issues a UserWarning with a UTF-8 message; false when the warning was turned into an exception.
bool warn(const std::string& message);

/// Replaces a raised TypeError by TypeError("argument '<name>': <message>") with the original as
/// its cause; other exceptions are left as they are.
void prefix_argument_error(const char* name);

/// A Python exception is already set (a signal handler raised during a long computation): the
/// method returns NULL with it.
struct PythonErrorSet {};

/// Runs a method body and turns C++ exceptions into Python ones: std::bad_alloc into MemoryError,
/// a model's `ModelFailure` into RuntimeError with its text, anything else into PanicException.
template <class F>
auto guarded(F&& body) noexcept -> decltype(body()) {
    try {
        return body();
    } catch (const PythonErrorSet&) {
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const ModelFailure& e) {
        raise(PyExc_RuntimeError, e.what());
    } catch (const std::exception& e) {
        raise(panic_exception(), e.what());
    } catch (...) {
        raise(panic_exception(), "unknown internal error");
    }
    return {};
}

}  // namespace ozra::py
