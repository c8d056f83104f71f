// State.ph_flash and State.ps_flash: the isothermal flash at the temperature where the equilibrium has
// the given enthalpy or entropy.
#include "phase_equilibrium/caloric_flash.hpp"

#include <optional>
#include <string>

#include "eos/handle.hpp"
#include "phase_equilibrium/phase_equilibrium.hpp"
#include "state/caloric.hpp"
#include "util/args.hpp"
#include "util/convert.hpp"
#include "util/text.hpp"

namespace ozra::py {
namespace {

/// `State.<function>(eos, pressure, <quantity>, z, temperature_guess=None)`.
PyObject* isobaric(CaloricSpec spec, const char* function, const char* quantity, PyObject* const* args,
                   Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        const Signature signature{function, {"eos", "pressure", quantity, "z", "temperature_guess"}, 4};
        PyObject* a[5];
        if (!parse_arguments(signature, args, nargs, kwnames, a)) return nullptr;
        if (!Class<EosHandle>::get(a[0])) return raise_conversion(a[0], "eos", "EquationOfState");
        const EosHandle eos = shared_with(a[0]);
        const auto p = to_positive(a[1], "pressure", "pressure");
        if (!p) return nullptr;
        const auto target = to_double(a[2], quantity);
        if (!target) return nullptr;
        if (!std::isfinite(*target))
            return raise(PyExc_ValueError, std::string("argument '") + quantity + "': the " + quantity +
                                               " must be finite, not " + text::shortest(*target));
        DVec z;
        if (!to_amounts(a[3], "z", eos->components(), z)) return nullptr;
        std::optional<double> guess;
        if (a[4] && a[4] != Py_None && !(guess = to_positive(a[4], "temperature_guess", "temperature")))
            return nullptr;
        const Properties& properties = eos->residual().properties();
        if (const auto lacking = lacking_ideal_gas(properties, eos->components()); !lacking.empty())
            return raise(PyExc_ValueError, std::string(function) + ": no ideal-gas heat capacity for " +
                                               text::join(lacking, ", ", std::identity{}) +
                                               ": give an `ideal_gas` entry in the pure record");
        auto result = isobaric_flash(*eos, spec, *p, *target, z.span(), guess);
        if (!result) return raise(PyExc_RuntimeError, result.error().message());
        result->sort_by_mass_density(properties.molar_weight);
        return wrap_equilibrium(eos, *result);
    });
}

}  // namespace

PyObject* state_ph_flash(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return isobaric(CaloricSpec::PressureEnthalpy, "State.ph_flash", "enthalpy", args, nargs, kwnames);
}

PyObject* state_ps_flash(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return isobaric(CaloricSpec::PressureEntropy, "State.ps_flash", "entropy", args, nargs, kwnames);
}

#define OZRA_CALORIC_FLASH_DOC(NAME, QUANTITY, UNIT, RISE)                                                    \
    NAME "(eos, pressure, " QUANTITY ", z, temperature_guess=None)\n--\n\n"                                    \
    "Flash at given pressure and " QUANTITY ": the equilibrium phases at the temperature where the feed's\n"   \
    QUANTITY " (per mole, with the ideal gas of the records, see `State." QUANTITY "`) is the given one.\n\n"   \
    "Newton steps on the temperature with the exact derivative of the " QUANTITY " along the equilibrium\n"    \
    "(" RISE "; the phase amounts move with T as the equal fugacities demand), kept inside the\n"             \
    "bracket found so far, each isothermal flash (`State.tp_flash`) started from the last one's phases.\n"    \
    "Where a single component, an azeotrope or a three-phase line makes the " QUANTITY " jump at one\n"        \
    "temperature, the phases on both sides coexist there in the amounts that give it.\n\n"                    \
    "Parameters\n----------\n"                                                                                 \
    "eos : EquationOfState\n    The equation of state; every component needs ideal-gas data.\n"               \
    "pressure : float\n    Pressure [Pa].\n" QUANTITY " : float\n    " UNIT "\n"                                \
    "z : numpy.ndarray[float]\n"                                                                               \
    "    Feed amounts, one per component (normalised to one mole; zero leaves a component out).\n"            \
    "temperature_guess : float, optional\n    A start [K]; 300 K without it.\n\n"                              \
    "Returns\n-------\nPhaseEquilibrium\n    Its phases carry the temperature found.\n\n"                      \
    "Raises\n------\n"                                                                                         \
    "ValueError\n    For a pressure that is not positive, an invalid feed, or components without ideal-gas\n" \
    "    data (named).\n"                                                                                      \
    "RuntimeError\n    When the " QUANTITY " lies beyond the values at the bounds of the search (10 K to\n"   \
    "    5000 K; the message names the bound), or an isothermal flash fails.\n"

const char state_ph_flash_doc[] = OZRA_CALORIC_FLASH_DOC("ph_flash", "enthalpy", "Molar enthalpy [J/mol].",
                                                         "dH/dT = Cp of the equilibrium");
const char state_ps_flash_doc[] = OZRA_CALORIC_FLASH_DOC("ps_flash", "entropy", "Molar entropy [J/(mol K)].",
                                                         "dS/dT = Cp / T of the equilibrium");
#undef OZRA_CALORIC_FLASH_DOC

}  // namespace ozra::py
