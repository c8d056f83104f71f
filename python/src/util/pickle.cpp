/*
 * Builds __reduce__ results of the form (loader, (pickle_format, data)) and checks the format
 * number that a loader receives. reduce_to_loader looks the loader up on the object's own type, so
 * a subclass is rebuilt through its own _from_pickle. reduce_to does the lookup and packing and
 * returns null, with the Python error left set, at the first step that fails.
 */
#include "util/pickle.hpp"

#include <string>
#include <utility>

#include "util/errors.hpp"

namespace ozra::py {

Ref reduce_value(PyObject* callable, PyObject* args) { return Ref::steal(PyTuple_Pack(2, callable, args)); }

Ref reduce_to_loader(PyObject* self, Ref data) {
    return reduce_to(reinterpret_cast<PyObject*>(Py_TYPE(self)), "_from_pickle", std::move(data));
}

Ref reduce_to(PyObject* owner, const char* loader_name, Ref data) {
    // A null data means the caller's conversion already failed and set the error, so that failure
    // is passed on.
    if (!data) return {};
    Ref loader = Ref::steal(PyObject_GetAttrString(owner, loader_name));
    Ref format = Ref::steal(PyLong_FromLong(pickle_format));
    if (!loader || !format) return {};
    Ref args = Ref::steal(PyTuple_Pack(2, format.get(), data.get()));
    if (!args) return {};
    return reduce_value(loader.get(), args.get());
}

bool check_pickle_format(PyObject* format, const char* class_name) {
    // Only an exact int equal to pickle_format passes. A bool, an int subclass, an overflowing int
    // or any other object falls through to the ValueError.
    if (PyLong_CheckExact(format)) {
        int overflow = 0;
        if (PyLong_AsLongAndOverflow(format, &overflow) == pickle_format && overflow == 0) return true;
    }
    Ref shown = Ref::steal(PyObject_Repr(format));
    const char* text = shown ? PyUnicode_AsUTF8(shown.get()) : nullptr;
    // If repr itself fails, its error stays set instead of the ValueError.
    if (!text) return false;
    raise(PyExc_ValueError, std::string("cannot load ") + class_name + " from a pickle of data format " + text +
                                ": this version of ozra reads format " + std::to_string(pickle_format) +
                                " (was the pickle written by a newer ozra?)");
    return false;
}

}  // namespace ozra::py
