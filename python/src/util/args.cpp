/*
 * Binds the arguments of a vectorcall (positional values, then keyword values in `kwnames` order)
 * to a parameter list, and reports wrong calls with the interpreter's own TypeError wording.
 * `parse_arguments` first fills the positional slots. It then matches each keyword name against
 * `sig.names`, sends unknown names to an optional `**kwargs` dict, and last reports every required
 * parameter still unset. The overload with renamed keywords copies `kwnames` with earlier names
 * replaced by current ones, warns once per renamed keyword, and hands the copy to the first
 * overload. `out` must have room for one entry per name in the signature.
 */
#include "util/args.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "util/errors.hpp"

namespace ozra::py {
namespace {

// Joins a count and a noun, adding "s" unless the count is 1: "1 positional argument", "3
// positional arguments".
std::string plural(std::size_t n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

// Always returns false, so a caller can return its result directly. Example: names {a, b, c} with
// required 1 and 4 given yields "f() takes from 1 to 3 positional arguments but 4 were given".
bool too_many_positional(const Signature& sig, Py_ssize_t given) {
    const std::size_t n = sig.names.size();
    std::string takes = n == sig.required ? plural(n, "positional argument")
                                          : "from " + std::to_string(sig.required) + " to " + plural(n, "positional argument");
    raise(PyExc_TypeError, std::string(sig.function) + "() takes " + takes + " but " + std::to_string(given) +
                               (given == 1 ? " was" : " were") + " given");
    return false;
}

// Lists the names the way the interpreter does: one gives 'a'; two give 'a' and 'b'; three give
// 'a', 'b', and 'c'. Always returns false.
bool missing(const Signature& sig, const std::vector<const char*>& names) {
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // No separator goes before the first name. With exactly two names " and " is used;
        // otherwise ", and " goes before the last name and ", " before the others.
        if (i) list += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
        list += "'" + std::string(names[i]) + "'";
    }
    raise(PyExc_TypeError, std::string(sig.function) + "() missing " + std::to_string(names.size()) + " required positional argument" +
                               (names.size() == 1 ? "" : "s") + ": " + list);
    return false;
}

}  // namespace

bool parse_arguments(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out,
                     Ref* extra) {
    const std::size_t n = sig.names.size();
    // When there are no keywords and every parameter is given by position, all required parameters
    // are filled, because required never exceeds the count of names. With no parameters and no
    // arguments nothing is copied, so `out` may be null here.
    if (!kwnames && static_cast<std::size_t>(nargs) == n) {  // every parameter given by position
        std::copy_n(args, n, out);
        return true;
    }
    // Checked before `out` is written, so a call with too many positional values leaves `out`
    // untouched.
    if (static_cast<std::size_t>(nargs) > n) return too_many_positional(sig, nargs);
    // Slots not given by position start as nullptr. The keyword loop uses this to spot duplicates,
    // and the final check uses it to spot missing required parameters.
    for (std::size_t i = 0; i < n; ++i) out[i] = i < static_cast<std::size_t>(nargs) ? args[i] : nullptr;

    // In a vectorcall the keyword values follow the positional ones in `args`, in the same order
    // as the names in `kwnames`.
    const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, k);
        PyObject* value = args[nargs + k];
        Py_ssize_t length = 0;
        const char* key_text = PyUnicode_AsUTF8AndSize(key, &length);
        // The key could not be converted to UTF-8, and the Python error from that conversion is
        // left set.
        if (!key_text) return false;
        const std::string_view name(key_text, static_cast<std::size_t>(length));
        std::size_t index = 0;
        // Linear search. When no name matches, `index` ends equal to `n`.
        for (const char* candidate : sig.names) {
            if (name == candidate) break;
            ++index;
        }
        if (index < n) {
            // The slot was already set, either by position or by an earlier keyword of the same
            // name.
            if (out[index]) {
                raise(PyExc_TypeError, std::string(sig.function) + "() got multiple values for argument '" +
                                           std::string(name) + "'");
                return false;
            }
            out[index] = value;
        } else if (sig.var_keywords && extra) {
            if (!*extra) *extra = Ref::steal(PyDict_New());
            if (!*extra || PyDict_SetItem(extra->get(), key, value) < 0) return false;
        } else {
            raise(PyExc_TypeError, std::string(sig.function) + "() got an unexpected keyword argument '" +
                                       std::string(name) + "'");
            return false;
        }
    }

    // Only the first `required` names are checked, so required parameters must come first in the
    // list.
    std::vector<const char*> absent;
    std::size_t index = 0;
    for (const char* name : sig.names) {
        if (index < sig.required && !out[index]) absent.push_back(name);
        ++index;
    }
    // `missing` always returns false, so this is true only when nothing required is absent.
    return absent.empty() || missing(sig, absent);
}

bool parse_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                     PyObject** out, std::initializer_list<RenamedKeyword> renamed) {
    // Without keywords there is nothing to rename.
    if (!kwnames) return parse_arguments(signature, args, nargs, kwnames, out);
    const Py_ssize_t count = PyTuple_GET_SIZE(kwnames);
    Ref current;
    for (Py_ssize_t k = 0; k < count; ++k) {
        PyObject* name = PyTuple_GET_ITEM(kwnames, k);
        for (const RenamedKeyword& rename : renamed) {
            if (PyUnicode_CompareWithASCIIString(name, rename.earlier) != 0) continue;
            const std::string message = std::string(signature.function) + "(): keyword '" + rename.earlier +
                                        "' is deprecated; use '" + rename.current + "'";
            // Warning filters can turn the warning into an exception. In that case the call fails
            // here with that exception set.
            if (PyErr_WarnEx(PyExc_DeprecationWarning, message.c_str(), 1) < 0) return false;
            // The copy is made on the first renamed keyword only, so the caller's tuple is never
            // changed. Each item gets its own reference, since the copy owns its items.
            if (!current) {
                current = Ref::steal(PyTuple_New(count));
                if (!current) return false;
                for (Py_ssize_t j = 0; j < count; ++j) {
                    PyObject* item = PyTuple_GET_ITEM(kwnames, j);
                    Py_INCREF(item);
                    PyTuple_SET_ITEM(current.get(), j, item);
                }
            }
            // If both the earlier and the current name are passed, both entries now carry the
            // current name, and the inner call reports "got multiple values for argument".
            PyObject* replacement = PyUnicode_InternFromString(rename.current);
            if (!replacement) return false;
            // Releases the copy's reference to the earlier name before the slot is taken over by
            // the new string.
            Py_DECREF(PyTuple_GET_ITEM(current.get(), k));
            PyTuple_SET_ITEM(current.get(), k, replacement);
        }
    }
    return parse_arguments(signature, args, nargs, current ? current.get() : kwnames, out);
}

}  // namespace ozra::py
