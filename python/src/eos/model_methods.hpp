#pragma once

#include <array>

#include "util/keywords.hpp"
#include "util/ref.hpp"

namespace ozra::cubic {
class Cubic;
}
namespace ozra::cpa {
class CPA;
}

namespace ozra::py {

/// The methods each model adds to EquationOfState (its constructor from its parameters, and its own
/// queries), defined in the model's file; each table ends with an empty entry.
extern PyMethodDef cubic_eos_methods[];
extern PyMethodDef cpa_eos_methods[];
/// The methods over arrays of points (eos/arrays.cpp).
extern PyMethodDef array_eos_methods[];
/// The derivatives of the residual Helmholtz energy (eos/derivatives.cpp).
extern PyMethodDef derivative_eos_methods[];
/// The orders nt (in 1/T) and nd (in rho) of `helmholtz_derivative` and its array form.
inline constexpr std::array derivative_orders{IntKeyword{"nt", 0, 0, 2}, IntKeyword{"nd", 0, 0, 3}};
/// `State.lnphi_derivatives` (eos/derivatives.cpp).
PyObject* state_lnphi_derivatives(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

/// `EquationOfState.__reduce__` of an equation of state holding each model, defined in the model's
/// file: the model's factory and its parameters.
Ref reduce_eos(const cubic::Cubic& model);
Ref reduce_eos(const cpa::CPA& model);

}  // namespace ozra::py
