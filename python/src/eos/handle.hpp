#pragma once

#include "objects.hpp"

namespace ozra::py {

/// The equation of state of a Python `EquationOfState` object as a state holds it: the handle keeps
/// a reference to that Python object, so that every state leads back to the one object it was made
/// from. Pickling states hands that object to pickle's memo, and states that shared it still share
/// one after loading.
EosHandle shared_with(PyObject* eos_object);

/// The Python `EquationOfState` object a state's handle came from (or a new one for a handle made
/// without one).
Ref python_eos(const EosHandle& handle);

}  // namespace ozra::py
