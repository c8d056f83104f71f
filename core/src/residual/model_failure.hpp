#pragma once

#include <stdexcept>

namespace ozra {

/// Thrown by a model whose own solve inside a residual operation does not converge (the mass-action
/// equations of association): the operations of the residual contract return numbers, and a NaN
/// would pass for a value through every caller. The Python layer raises it as RuntimeError with its
/// text.
class ModelFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace ozra
