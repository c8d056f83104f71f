#pragma once

#include "util/ref.hpp"

namespace ozra::py {

/// `State.min_tpd(xphase, xguess, tol=1e-8, it_max=100)`: the stability search on the receiver as
/// mother phase; its docstring goes into the State method table beside it.
PyObject* state_min_tpd(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
extern const char state_min_tpd_doc[];

/// `State._min_tpd_from_pickle(format, data)`: the loader of `MinTPD.__reduce__`.
PyObject* state_min_tpd_from_pickle(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
extern const char state_min_tpd_from_pickle_doc[];

}  // namespace ozra::py
