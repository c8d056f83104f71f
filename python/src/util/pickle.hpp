#pragma once

// Pickling by value: an object reduces to plain data (records and options, never memory images)
// with the number of the data format, and is rebuilt from them by its class's `_from_pickle`.

#include "util/ref.hpp"

namespace ozra::py {

/// The format of the plain data that pickles of records and parameters hold. Raise it when that
/// form changes, and keep `_from_pickle` reading the earlier forms.
inline constexpr long pickle_format = 1;

/// `__reduce__`'s value `(callable, args)`.
Ref reduce_value(PyObject* callable, PyObject* args);

/// `(getattr(owner, loader), (pickle_format, data))`; nothing, with the error set, where `data` is null or
/// a step fails.
Ref reduce_to(PyObject* owner, const char* loader, Ref data);

/// `(type(self)._from_pickle, (pickle_format, data))`.
Ref reduce_to_loader(PyObject* self, Ref data);

/// True for the data format this version reads; otherwise raises ValueError naming the class and
/// both formats.
bool check_pickle_format(PyObject* format, const char* class_name);

}  // namespace ozra::py
