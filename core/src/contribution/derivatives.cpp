// The derivative engine instantiated for each model and for their closed set, once for the whole build.
#include "contribution/contribution.hpp"
#include "residual/derivatives_impl.hpp"

namespace ozra {

#define OZRA_INSTANTIATE_ENGINE(MODEL)                                                                          \
    template ResidualDerivatives residual_derivatives<MODEL>(const MODEL&, double, double, std::span<const double>, \
                                                             unsigned);                                        \
    template double reduced_derivative<MODEL>(const MODEL&, double, double, std::span<const double>, int, int); \
    template DirectionalDerivatives directional_derivatives<MODEL>(const MODEL&, double, double,                  \
                                                                   std::span<const double>, std::span<const double>);

OZRA_INSTANTIATE_ENGINE(cubic::Cubic)
OZRA_INSTANTIATE_ENGINE(cpa::CPA)
OZRA_INSTANTIATE_ENGINE(PyContribution)

}  // namespace ozra
