// The derivative engine instantiated for the closed set of models, once for the whole build.
#include "contribution/contribution.hpp"
#include "residual/derivatives_impl.hpp"

namespace ozra {

template ResidualDerivatives residual_derivatives<PyContribution>(const PyContribution&, double, double,
                                                                   std::span<const double>, unsigned);
template double reduced_derivative<PyContribution>(const PyContribution&, double, double, std::span<const double>,
                                                   int, int);

}  // namespace ozra
