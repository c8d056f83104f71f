#pragma once

#include "ideal_gas/ideal_gas.hpp"
#include "parameters/record_reader.hpp"
#include "parameters/value.hpp"

namespace ozra::ideal_gas {

/// The "ideal_gas" entry of a pure record: {"model": "polynomial" | "dippr107" | "constant",
/// "coefficients": [..], "t_min": .., "t_max": ..}; t_min and t_max optional (null = absent), no other key.
/// A polynomial takes 1 to 5 coefficients (the others are zero), dippr107 five, constant one.
Read<IdealGas> read_ideal_gas(const Value& value);

/// The entry `read_ideal_gas` reads back to the same data.
Value write_ideal_gas(const IdealGas& gas);

}  // namespace ozra::ideal_gas
