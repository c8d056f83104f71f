#pragma once

#include "util/ref.hpp"

namespace ozra::py {

/// The methods each model adds to EquationOfState (its constructor from its parameters, and its own
/// queries), defined in the model's file; each table ends with an empty entry.
extern PyMethodDef cubic_eos_methods[];
extern PyMethodDef cpa_eos_methods[];

}  // namespace ozra::py
