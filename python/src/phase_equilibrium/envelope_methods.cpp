#include "phase_equilibrium/envelope_methods.hpp"

#include <optional>
#include <string>
#include <vector>

#include "eos/handle.hpp"
#include "phase_equilibrium/critical_point.hpp"
#include "util/args.hpp"
#include "util/convert.hpp"

namespace ozra::py {
namespace {

/// A feed of one amount per component, finite and non-negative with a positive sum, normalised.
bool to_feed(PyObject* object, const char* name, std::size_t components, DVec& out) {
    if (!to_composition(object, components, out) || !check_amounts(out.span(), name)) return false;
    out = normalised_composition(out.span());
    return true;
}

PyObject* wrap_state(const EosHandle& eos, std::span<const double> z, double t, double rho) {
    return Class<StateHandle>::wrap(
               std::make_shared<const PyState>(PyState::new_trx(eos, std::vector<double>(z.begin(), z.end()), t, rho)))
        .release();
}

}  // namespace

PyObject* state_critical_point(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        static const Signature signature{"State.critical_point", {"eos", "z", "temperature_guess"}, 2};
        PyObject* a[3];
        if (!parse_arguments(signature, args, nargs, kwnames, a)) return nullptr;
        if (!Class<EosHandle>::get(a[0])) return raise_conversion(a[0], "eos", "EquationOfState");
        const EosHandle eos = shared_with(a[0]);
        DVec z;
        if (!to_feed(a[1], "z", eos->components(), z)) return nullptr;
        std::optional<double> guess;
        if (a[2] && a[2] != Py_None && !(guess = to_positive(a[2], "temperature_guess", "temperature"))) return nullptr;
        const auto result = critical_point(*eos, z.span(), guess);
        if (!result) return raise(PyExc_RuntimeError, result.error().message());
        return wrap_state(eos, z.span(), result->t, result->rho);
    });
}

const char state_critical_point_doc[] =
    "critical_point(eos, z, temperature_guess=None)\n--\n\n"
    "The critical point of a mixture: where the feed is at the limit of stability and the cubic form\n"
    "along that limit's direction vanishes (Heidemann & Khalil, 1980), found as Michelsen (1984) does:\n"
    "for each volume the temperature of the stability limit (smallest eigenvalue of the scaled\n"
    "Helmholtz-energy Hessian zero), and the volume at which the cubic form is zero, all derivatives\n"
    "exact (automatic differentiation).\n\n"
    "Parameters\n----------\n"
    "eos : EquationOfState\n    The equation of state.\n"
    "z : numpy.ndarray[float]\n    Feed amounts, one per component (normalised; zero leaves a component out).\n"
    "temperature_guess : float, optional\n"
    "    Start temperature [K]; by default 1.5 times the mole-fraction average of the components'\n"
    "    critical temperatures.\n\n"
    "Returns\n-------\nState\n    The critical state: temperature, density and pressure, composition z.\n\n"
    "Raises\n------\n"
    "RuntimeError\n    When no critical point is found; the message says where the search went.\n";

}  // namespace ozra::py
