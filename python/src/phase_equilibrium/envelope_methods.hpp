#pragma once

#include "objects.hpp"

namespace ozra::py {

/// `State.critical_point(eos, z, temperature_guess=None)`: a static method of State, with its docstring, for
/// the State method table.
PyObject* state_critical_point(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
extern const char state_critical_point_doc[];

}  // namespace ozra::py
