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

// Declared ahead so that isobaric, written above its definition, can call it.
bool has_ideal_gas(const Eos& eos, const char* function);

/// `State.<function>(eos, pressure, <quantity>, z, temperature_guess=None)`.
PyObject* isobaric(Quantity spec, const char* function, const char* quantity, PyObject* const* args,
                   Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        // The keyword of the third parameter is the quantity's own name, "enthalpy" or "entropy".
        // The first four are required and temperature_guess is optional.
        const Signature signature{function, {"eos", "pressure", quantity, "z", "temperature_guess"}, 4};
        PyObject* a[5];
        if (!parse_arguments(signature, args, nargs, kwnames, a)) return nullptr;
        // The type is checked first, so shared_with is reached only with an EquationOfState
        // instance.
        if (!Class<EosHandle>::get(a[0])) return raise_conversion(a[0], "eos", "EquationOfState");
        const EosHandle eos = shared_with(a[0]);
        // A pressure that is not positive raises inside to_positive. Its second and third strings
        // name the argument and the quantity in that message.
        const auto p = to_positive(a[1], "pressure", "pressure");
        if (!p) return nullptr;
        const auto target = to_double(a[2], quantity);
        if (!target) return nullptr;
        // NaN and infinities are refused. For ps_flash with an infinite target the message begins
        // "argument 'entropy': the entropy must be finite, not", followed by the value in shortest
        // form.
        if (!std::isfinite(*target))
            return raise(PyExc_ValueError, std::string("argument '") + quantity + "': the " + quantity +
                                               " must be finite, not " + text::shortest(*target));
        DVec z;
        // z is read against the component count of the equation of state.
        if (!to_amounts(a[3], "z", eos->components(), z)) return nullptr;
        std::optional<double> guess;
        // None counts as omitted. Otherwise the guess must be a positive temperature, and an empty
        // optional from to_positive means it has raised.
        if (a[4] && a[4] != Py_None && !(guess = to_positive(a[4], "temperature_guess", "temperature")))
            return nullptr;
        // Checked after every argument, so an argument error is reported before missing ideal-gas
        // data.
        if (!has_ideal_gas(*eos, function)) return nullptr;
        const Properties& properties = eos->residual().properties();
        auto result = isobaric_flash(*eos, spec, *p, *target, z.span(), guess);
        // The message of the flash error becomes the text of a RuntimeError.
        if (!result) return raise(PyExc_RuntimeError, result.error().message());
        // The phases are ordered by mass density, using the molar weights of the residual model's
        // properties, before they are wrapped.
        result->sort_by_mass_density(properties.molar_weight);
        // The equilibrium is wrapped together with the shared handle eos.
        return wrap_equilibrium(eos, *result);
    });
}

/// ValueError naming the components of the equation of state without ideal-gas data, if any.
bool has_ideal_gas(const Eos& eos, const char* function) {
    // lacking_ideal_gas returns the names of components without data, joined unchanged
    // (std::identity) with ", ". For example, components A and B give "no ideal-gas heat capacity
    // for A, B".
    if (const auto lacking = lacking_ideal_gas(eos.residual().properties(), eos.components()); !lacking.empty()) {
        raise(PyExc_ValueError, std::string(function) + ": no ideal-gas heat capacity for " +
                                    text::join(lacking, ", ", std::identity{}) +
                                    ": give an `ideal_gas` entry in the pure record");
        return false;
    }
    return true;
}

}  // namespace

PyObject* state_uv_flash(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        // Static, since the function name is fixed. There are two optional guesses after the four
        // required arguments.
        static const Signature signature{
            "State.uv_flash", {"eos", "internal_energy", "volume", "z", "temperature_guess", "pressure_guess"}, 4};
        PyObject* a[6];
        if (!parse_arguments(signature, args, nargs, kwnames, a)) return nullptr;
        if (!Class<EosHandle>::get(a[0])) return raise_conversion(a[0], "eos", "EquationOfState");
        const EosHandle eos = shared_with(a[0]);
        const auto u = to_double(a[1], "internal_energy");
        if (!u) return nullptr;
        // The internal energy may be any finite value, including a negative one, while the volume
        // must be positive.
        if (!std::isfinite(*u))
            return raise(PyExc_ValueError, "argument 'internal_energy': the internal energy must be finite, not " +
                                               text::shortest(*u));
        const auto v = to_positive(a[2], "volume", "volume");
        if (!v) return nullptr;
        DVec z;
        if (!to_amounts(a[3], "z", eos->components(), z)) return nullptr;
        std::optional<double> t_guess, p_guess;
        if (a[4] && a[4] != Py_None && !(t_guess = to_positive(a[4], "temperature_guess", "temperature")))
            return nullptr;
        // pressure_guess follows the same rule as temperature_guess: None counts as omitted, and
        // otherwise it must be a positive pressure.
        if (a[5] && a[5] != Py_None && !(p_guess = to_positive(a[5], "pressure_guess", "pressure"))) return nullptr;
        if (!has_ideal_gas(*eos, "State.uv_flash")) return nullptr;
        // Both guesses go to energy_volume_flash as optionals, and an empty one leaves the
        // starting value to that function.
        auto result = energy_volume_flash(*eos, *u, *v, z.span(), t_guess, p_guess);
        if (!result) return raise(PyExc_RuntimeError, result.error().message());
        result->sort_by_mass_density(eos->residual().properties().molar_weight);
        return wrap_equilibrium(eos, *result);
    });
}

PyObject* state_ph_flash(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // The two calls differ only in the Quantity passed on and the names used in signatures and
    // messages.
    return isobaric(Quantity::Enthalpy, "State.ph_flash", "enthalpy", args, nargs, kwnames);
}

PyObject* state_ps_flash(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return isobaric(Quantity::Entropy, "State.ps_flash", "entropy", args, nargs, kwnames);
}

// Builds the docstring for ph_flash and ps_flash by joining adjacent string literals. NAME and
// QUANTITY fill the signature line and the text, UNIT describes the quantity's parameter, and RISE
// is the derivative shown in parentheses.
#define OZRA_CALORIC_FLASH_DOC(NAME, QUANTITY, UNIT, RISE)                                                    \
    NAME "(eos, pressure, " QUANTITY ", z, temperature_guess=None)\n--\n\n"                                    \
    "Flash at given pressure and " QUANTITY ": the equilibrium phases at the temperature where the feed's\n"   \
    QUANTITY " (per mole, with the ideal gas of the records, see `State." QUANTITY "`) is the given one.\n\n"   \
    "Where two phases or more coexist, Newton steps on the phase amounts and the temperature together\n"     \
    "(Michelsen, 1999); else Newton steps on the temperature with the exact derivative of the " QUANTITY "\n" \
    "along the equilibrium (" RISE ";\n"                                                                     \
    "the phase amounts move with T as the equal fugacities demand), kept inside the bracket found so far,\n" \
    "each isothermal flash (`State.tp_flash`) started from the last one's phases. The isothermal flash at\n" \
    "the temperature found confirms every answer.\n"                                                        \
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

// For ph_flash, RISE names Cp of the equilibrium as the temperature derivative of the enthalpy.
const char state_ph_flash_doc[] = OZRA_CALORIC_FLASH_DOC("ph_flash", "enthalpy", "Molar enthalpy [J/mol].",
                                                         "dH/dT = Cp of the equilibrium");
const char state_ps_flash_doc[] = OZRA_CALORIC_FLASH_DOC("ps_flash", "entropy", "Molar entropy [J/(mol K)].",
                                                         "dS/dT = Cp / T of the equilibrium");
#undef OZRA_CALORIC_FLASH_DOC

// Written out in full, since uv_flash takes two given quantities and two separate guesses.
const char state_uv_flash_doc[] =
    "uv_flash(eos, internal_energy, volume, z, temperature_guess=None, pressure_guess=None)\n--\n\n"
    "Flash at given internal energy and volume (a closed vessel): the equilibrium phases at the\n"
    "temperature and pressure where the feed's internal energy and volume per mole are the given ones.\n\n"
    "At each temperature the pressure at which the equilibrium has the volume (Newton steps with dV/dP along\n"
    "the equilibrium), and over the temperature the internal energy at that volume, which rises with T at\n"
    "the rate (dU/dT)_V of the equilibrium; both searches keep to the bracket they found, and each\n"
    "isothermal flash starts from the last one's phases.\n\n"
    "Parameters\n----------\n"
    "eos : EquationOfState\n    The equation of state; every component needs ideal-gas data.\n"
    "internal_energy : float\n    Molar internal energy [J/mol] (see `State.internal_energy`).\n"
    "volume : float\n    Molar volume [m³/mol].\n"
    "z : numpy.ndarray[float]\n"
    "    Feed amounts, one per component (normalised to one mole; zero leaves a component out).\n"
    "temperature_guess : float, optional\n    A start [K]; 300 K without it.\n"
    "pressure_guess : float, optional\n    A start [Pa]; the ideal gas's pressure at the start without it.\n\n"
    "Returns\n-------\nPhaseEquilibrium\n    Its phases carry the temperature and pressure found.\n\n"
    "Raises\n------\n"
    "ValueError\n    For a volume that is not positive, an invalid feed, or components without ideal-gas\n"
    "    data (named).\n"
    "RuntimeError\n    When the values lie beyond those at the bounds of the search (10 K to 5000 K, 1 Pa to\n"
    "    1e10 Pa; the message names the bound), or an isothermal flash fails.\n";

}  // namespace ozra::py
