/*
 * Builds the Python `PhaseEquilibrium` result and the `State` static methods that produce it:
 * `tp_flash`, `bubble_point` and `dew_point`. Each entry point parses its arguments, checks the
 * equation of state and the composition with the shared helpers, calls the core solver, and turns
 * the returned `Equilibrium` into a `PhaseEquilibriumValue` with one State per phase, all sharing
 * the caller's equation of state. The value is read through getters, `to_dict` and `repr`. It is
 * pickled by `equilibrium_reduce` as plain (t, p, phases, fractions) data, which
 * `State._phase_equilibrium_from_pickle` checks and rebuilds.
 */
#include "phase_equilibrium/phase_equilibrium.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "eos/handle.hpp"
#include "eos/model_methods.hpp"
#include "phase_equilibrium/flash.hpp"
#include "phase_equilibrium/phase_envelope.hpp"
#include "phase_equilibrium/saturation.hpp"
#include "util/args.hpp"
#include "util/convert.hpp"
#include "util/pickle.hpp"
#include "util/table.hpp"
#include "util/text.hpp"

namespace ozra::py {
namespace {

// Shorthand for the PhaseEquilibriumValue wrapped by a Python object; every getter and method
// below reads through it.
const PhaseEquilibriumValue& value_of(PyObject* self) { return Class<PhaseEquilibriumValue>::self(self); }

}  // namespace

/// The Python result of a core equilibrium: one state per phase, sharing the equation of state.
Ref state_list(std::span<const StateHandle> states) {
    // Each handle is wrapped as a Python State in a new list, in the order of the span.
    return new_list(states, [](const StateHandle& state) { return Class<StateHandle>::wrap(state); });
}

PyObject* wrap_equilibrium(const EosHandle& eos, const Equilibrium& eq) {
    // Starts with the temperature and pressure of the equilibrium and empty phase and fraction
    // lists, which the loop fills in step so that index k refers to the same phase in both.
    PhaseEquilibriumValue value{eq.t, eq.p, {}, {}};
    // Only the first eq.count entries of the phase and fraction arrays belong to this equilibrium.
    for (std::size_t k = 0; k < eq.count; ++k) {
        const PhaseState& phase = eq.phases[k];
        // Each phase becomes a State at the equilibrium temperature and the phase's own density,
        // with its composition copied into a new vector. The pressure is not passed, so a phase's
        // pressure is the model's at that density.
        value.phases.push_back(std::make_shared<const PyState>(
            PyState::new_trx(eos, std::vector<double>(phase.x.begin(), phase.x.end()), eq.t, phase.rho)));
        value.fractions.push_back(eq.fractions[k]);
    }
    return Class<PhaseEquilibriumValue>::wrap(std::move(value)).release();
}

// Shared by the saturation functions: exactly one of the two must be given. On success only that
// optional is set; on failure a Python error is set and false is returned.
bool temperature_or_pressure(const char* function, PyObject* temperature, PyObject* pressure, std::optional<double>& t,
                             std::optional<double>& p) {
    // An explicit None counts as not given, so `temperature=300.0, pressure=None` is accepted as a
    // temperature alone.
    const bool has_t = temperature && temperature != Py_None, has_p = pressure && pressure != Py_None;
    // Equal flags cover both cases: both given ("not both") and neither given ("got neither").
    if (has_t == has_p) {
        raise(PyExc_TypeError, std::string(function) + "() takes exactly one of 'temperature' and 'pressure', " +
                                   (has_t ? "not both" : "got neither"));
        return false;
    }
    // For example, temperature 300 gives t = 300 and leaves p empty. A value that is not positive
    // fails the conversion, and has_value() reports that as false.
    if (has_t) return (t = to_positive(temperature, "temperature", "temperature")).has_value();
    return (p = to_positive(pressure, "pressure", "pressure")).has_value();
}

// Converts a composition argument, then checks its length against the equation of state before
// checking the values as amounts, so a wrong length is reported first.
bool to_amounts(PyObject* object, const char* name, std::size_t components, DVec& out) {
    if (!to_array(object, name, out)) return false;
    // For example, two values against three components raise "composition has 2 mole fractions but
    // the equation of state has 3 components".
    if (out.size() != components) {
        raise(PyExc_ValueError, std::string("argument '") + name + "': composition has " + std::to_string(out.size()) +
                                    " mole fractions but the equation of state has " + std::to_string(components) +
                                    " component" + (components == 1 ? "" : "s"));
        return false;
    }
    return check_amounts(out, name);
}

namespace {

// Local short name for wrap_equilibrium, used by the saturation and flash entry points.
PyObject* wrap(const EosHandle& eos, const Equilibrium& eq) { return wrap_equilibrium(eos, eq); }


// Shared body of bubble_point and dew_point; `kind` picks the saturation type. `composition` ("x"
// or "y") names the second argument both in the signature and in error messages.
PyObject* saturation(SaturationKind kind, const char* function, const char* composition, PyObject* const* args,
                     Py_ssize_t nargs, PyObject* kwnames) {
    const Signature signature{function, {"eos", composition, "temperature", "pressure", "branch"}, 2};
    PyObject* a[5];
    // The aliases map the earlier keyword names t and p onto temperature and pressure.
    if (!parse_arguments(signature, args, nargs, kwnames, a, {{"t", "temperature"}, {"p", "pressure"}}))
        return nullptr;
    // The first argument is checked to be an EquationOfState before shared_with reads it.
    if (!Class<EosHandle>::get(a[0])) return raise_conversion(a[0], "eos", "EquationOfState");
    const EosHandle eos = shared_with(a[0]);
    DVec bulk;
    if (!to_amounts(a[1], composition, eos->components(), bulk)) return nullptr;
    std::optional<double> t, p;
    if (!temperature_or_pressure(function, a[2], a[3], t, p)) return nullptr;
    std::optional<std::string> branch_name;
    if (!to_optional_string(a[4], "branch", branch_name)) return nullptr;
    // With no branch (omitted or None), the search's first point is used. Only the exact strings
    // "lower" and "upper" choose a branch; for example "Lower" raises ValueError.
    SaturationBranch branch = SaturationBranch::First;
    if (branch_name == "lower") {
        branch = SaturationBranch::Lower;
    } else if (branch_name == "upper") {
        branch = SaturationBranch::Upper;
    } else if (branch_name) {
        return raise(PyExc_ValueError,
                     "argument 'branch': must be 'lower', 'upper' or None, not '" + *branch_name + "'");
    }
    // Exactly one of t and p holds a value here, as temperature_or_pressure ensures.
    const auto result = saturation_point_or_envelope(*eos, kind, bulk.span(), t, p, branch);
    if (!result) return raise(PyExc_RuntimeError, result.error().message());
    // The result is copied so that it can be reordered: phases go by increasing mass density,
    // computed with the model's molar weights, lightest first.
    Equilibrium eq = *result;
    eq.sort_by_mass_density(eos->residual().properties().molar_weight);
    return wrap(eos, eq);
}

PyObject* get_phases(PyObject* self, void*) {
    // A new list of new State objects is built at each access, so changing the list does not
    // change the result.
    return guarded([&]() -> PyObject* {
        return state_list(value_of(self).phases).release();
    });
}

PyObject* get_fractions(PyObject* self, void*) {
    // Fractions are returned as a new array at each access, in the order of the phases.
    return guarded([&]() -> PyObject* { return new_array(value_of(self).fractions).release(); });
}

PyObject* get_temperature(PyObject* self, void*) { return PyFloat_FromDouble(value_of(self).t); }
PyObject* get_pressure(PyObject* self, void*) { return PyFloat_FromDouble(value_of(self).p); }

/// One row per phase: the equilibrium's temperature and pressure, the phase's fraction, density and
/// composition.
PyObject* to_dict(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        if (!parse_no_arguments("PhaseEquilibrium.to_dict", args, nargs, kwnames)) return nullptr;
        const PhaseEquilibriumValue& v = value_of(self);
        // StateColumns gives one density and one composition per phase, in the same order as the
        // fractions, so each row is one phase.
        const StateColumns phases(v.phases);
        // Temperature and pressure are repeated once per row, since they are the same for every
        // phase.
        const std::size_t rows = v.phases.size();
        return Table()
            .add("temperature", std::vector<double>(rows, v.t))
            .add("pressure", std::vector<double>(rows, v.p))
            .add("fraction", v.fractions)
            .add("density", phases.rho)
            .add_compositions("", component_names(*v.phases.front()->eos()), phases.x)
            .dict()
            .release();
    });
}

// Extra instance methods, added to the class through more_methods beside the caloric methods.
PyMethodDef table_methods[] = {
    {"to_dict", fastcall<to_dict>(), instance_flags,
     "to_dict($self)\n--\n\n"
     "The equilibrium as a table in plain data, one row per phase in the order of `phases`:\n"
     "`pandas.DataFrame(result.to_dict())` reads it (ozra does not need pandas).\n\n"
     "Returns\n-------\ndict[str, list[float]]\n"
     "    Lists of one value per phase: \"temperature\" [K] and \"pressure\" [Pa] of the equilibrium,\n"
     "    \"fraction\" (moles of the phase per mole of feed), \"density\" [mol/m³], and the mole fraction of\n"
     "    each component, keyed `x_` and its name (`x_methane`; `x_0`, `x_1`, ... by index where a\n"
     "    name is empty or repeated), all equal to the properties of the result and of its phases.\n"},
    {nullptr, nullptr, 0, nullptr},
};

/// "PhaseEquilibrium(t = 300.000 K, p = 5000000.000000 Pa)" and one line per phase:
/// "  phase 0: fraction 0.338043, ρ = 2468.510735 mol/m³, x = [0.987282, 0.012718]".
PyObject* repr(PyObject* self) {
    return guarded([&]() -> PyObject* {
        const PhaseEquilibriumValue& v = value_of(self);
        // Temperature is printed with 3 decimals and pressure with 6, as in the example above.
        std::string out = "PhaseEquilibrium(t = " + text::fixed(v.t, 3) + " K, p = " + text::fixed(v.p, 6) + " Pa)";
        // Fractions, density and mole fractions are each printed with 6 decimals; the vector is
        // bracketed and comma-separated.
        for (std::size_t k = 0; k < v.phases.size(); ++k) {
            const PyState& s = *v.phases[k];
            out += "\n  phase " + std::to_string(k) + ": fraction " + text::fixed(v.fractions[k], 6) + ", ρ = " +
                   text::fixed(s.density(), 6) + " mol/m³, x = " +
                   text::bracketed(s.composition(), [](double x) { return text::fixed(x, 6); });
        }
        return new_string(out).release();
    });
}

}  // namespace

/// `(State._phase_equilibrium_from_pickle, (format, (t, p, phases, fractions)))`: the phases are States,
/// which pickle themselves with their equation of state (shared in one pickle).
PyObject* equilibrium_reduce(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // The data holds only Python floats and States, in the order (t, p, phases, fractions) that
    // the loader reads by index.
    return guarded([&]() -> PyObject* {
        if (!parse_no_arguments("PhaseEquilibrium.__reduce__", args, nargs, kwnames)) return nullptr;
        const PhaseEquilibriumValue& v = value_of(self);
        Ref phases = Ref::steal(get_phases(self, nullptr));
        // The fractions go as a plain list of floats, not the array that the `fractions` property
        // returns.
        Ref fractions = new_float_list(v.fractions);
        Ref t = Ref::steal(PyFloat_FromDouble(v.t)), p = Ref::steal(PyFloat_FromDouble(v.p));
        if (!phases || !fractions || !t || !p) return nullptr;
        Ref data = Ref::steal(PyTuple_Pack(4, t.get(), p.get(), phases.get(), fractions.get()));
        PyObject* const state_type = reinterpret_cast<PyObject*>(Class<StateHandle>::type());
        return reduce_to(state_type, "_phase_equilibrium_from_pickle", std::move(data)).release();
    });
}

// Rebuilds a PhaseEquilibrium from its pickle data. Any malformed part raises ValueError, and a
// failed float conversion keeps the Python error it set.
PyObject* state_equilibrium_from_pickle(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        static const Signature signature{"State._phase_equilibrium_from_pickle", {"format", "data"}, 2};
        PyObject* a[2];
        if (!parse_arguments(signature, args, nargs, kwnames, a)) return nullptr;
        if (!check_pickle_format(a[0], "PhaseEquilibrium")) return nullptr;
        PyObject* data = a[1];
        const auto damaged = [] { return raise(PyExc_ValueError, "cannot load PhaseEquilibrium: damaged data"); };
        if (!PyTuple_Check(data) || PyTuple_GET_SIZE(data) != 4) return damaged();
        // Both floats are converted first, and a single error check follows.
        PhaseEquilibriumValue v{PyFloat_AsDouble(PyTuple_GET_ITEM(data, 0)), PyFloat_AsDouble(PyTuple_GET_ITEM(data, 1)),
                                {}, {}};
        if (PyErr_Occurred()) return nullptr;
        // The sequences are taken as tuples, so their sizes and items can be read by index without
        // calling back into Python.
        Ref phases = sequence_snapshot(PyTuple_GET_ITEM(data, 2), "phases");
        if (!phases) return nullptr;
        Ref fractions = sequence_snapshot(PyTuple_GET_ITEM(data, 3), "fractions");
        if (!fractions) return nullptr;
        const Py_ssize_t count = PyTuple_GET_SIZE(phases.get());
        // At least one phase is required, and the fractions must match the phases one to one. For
        // example, two phases with three fractions count as damaged.
        if (count < 1 || PyTuple_GET_SIZE(fractions.get()) != count) return damaged();
        for (Py_ssize_t k = 0; k < count; ++k) {
            // Each phase must be a State. Its handle is copied, so the rebuilt value shares that
            // state's data.
            const StateHandle* s = Class<StateHandle>::get(PyTuple_GET_ITEM(phases.get(), k));
            if (!s) return raise(PyExc_ValueError, "cannot load PhaseEquilibrium: a phase is not a State");
            const double f = PyFloat_AsDouble(PyTuple_GET_ITEM(fractions.get(), k));
            if (PyErr_Occurred()) return nullptr;
            v.phases.push_back(*s);
            v.fractions.push_back(f);
        }
        return Class<PhaseEquilibriumValue>::wrap(std::move(v)).release();
    });
}

const char state_equilibrium_from_pickle_doc[] =
    "_phase_equilibrium_from_pickle(format, data)\n--\n\nA PhaseEquilibrium from the data of its pickle.\n";

namespace {

// Read-only properties; none has a setter.
PyGetSetDef getset[] = {
    {"temperature", get_temperature, nullptr,
     "Temperature of the equilibrium [K]: the given one, or the one found (bubble or dew temperature,\n"
     "caloric flashes).\n\nReturns\n-------\nfloat\n",
     nullptr},
    {"pressure", get_pressure, nullptr,
     "Pressure of the equilibrium [Pa]: the given one, or the one found (bubble or dew pressure,\n"
     "volume-energy flash). Each phase's `pressure` is the model's at its density, equal to it within the\n"
     "tolerance of the solution.\n\nReturns\n-------\nfloat\n",
     nullptr},
    {"phases", get_phases, nullptr,
     "The phases in equilibrium, ordered by increasing mass density (lightest first), each a State at the\n"
     "temperature of the equilibrium and its own density and composition.\n\n"
     "Returns\n-------\nlist[State]\n",
     nullptr},
    {"fractions", get_fractions, nullptr,
     "The amount of each phase per mole of feed, in the order of `phases`; they sum to 1. For a\n"
     "bubble or dew point: 1 for the bulk phase and 0 for the incipient one.\n\n"
     "Returns\n-------\nnumpy.ndarray[float]\n",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// All four arguments are required; t and p stay accepted as earlier names.
PyObject* state_tp_flash(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        static const Signature signature{"State.tp_flash", {"eos", "temperature", "pressure", "z"}, 4};
        PyObject* a[4];
        if (!parse_arguments(signature, args, nargs, kwnames, a, {{"t", "temperature"}, {"p", "pressure"}}))
            return nullptr;
        if (!Class<EosHandle>::get(a[0])) return raise_conversion(a[0], "eos", "EquationOfState");
        const EosHandle eos = shared_with(a[0]);
        // Temperature and pressure must be positive; each failure returns at once with its error
        // set.
        const auto t = to_positive(a[1], "temperature", "temperature");
        if (!t) return nullptr;
        const auto p = to_positive(a[2], "pressure", "pressure");
        if (!p) return nullptr;
        DVec z;
        // The feed must have one amount per component of the equation of state.
        if (!to_amounts(a[3], "z", eos->components(), z)) return nullptr;
        const auto result = tp_flash(*eos, *t, *p, z.span());
        if (!result) return raise(PyExc_RuntimeError, result.error().message());
        // The flash result is wrapped as the solver returns it; unlike the saturation points, it
        // is not reordered here.
        return wrap(eos, *result);
    });
}

PyObject* state_bubble_point(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // Bubble point: the given composition is the liquid, named "x".
    return guarded([&] { return saturation(SaturationKind::Bubble, "State.bubble_point", "x", args, nargs, kwnames); });
}

PyObject* state_dew_point(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // Dew point: the given composition is the vapour, named "y".
    return guarded([&] { return saturation(SaturationKind::Dew, "State.dew_point", "y", args, nargs, kwnames); });
}

const char state_tp_flash_doc[] =
    "tp_flash(eos, temperature, pressure, z)\n--\n\n"
    "Isothermal flash: split a feed at temperature and pressure into its equilibrium phases.\n\n"
    "A two-phase split is tried from the K-values of Wilson (1968); where it does not converge to two\n"
    "phases, the stability analysis of the feed (tangent plane distance, Michelsen, 1982, from Wilson\n"
    "and pure-component trial phases) decides between one phase and a split. The equilibrium found\n"
    "is tested the same way, and an incipient phase joins it until it is stable, so that liquid-liquid\n"
    "and vapour-liquid-liquid equilibria are found too (up to four phases). Splits are converged by\n"
    "accelerated successive substitution with the Rachford-Rice equation (its multiphase form for\n"
    "three phases or more) and Newton steps on the Gibbs energy, to fugacities equal to 1e-10.\n\n"
    "Parameters\n----------\n"
    "eos : EquationOfState\n    The equation of state.\n"
    "temperature : float\n    Temperature [K].\n"
    "pressure : float\n    Pressure [Pa].\n"
    "z : numpy.ndarray[float]\n"
    "    Feed amounts, one per component (normalised to one mole; zero leaves a component out).\n\n"
    "Returns\n-------\nPhaseEquilibrium\n"
    "    A stable feed gives one phase with fraction 1.\n\n"
    "Raises\n------\n"
    "ValueError\n    For a temperature or pressure that is not positive, or an invalid feed.\n"
    "RuntimeError\n    When a split does not converge or a density solve fails; the message says where.\n";

const char state_bubble_point_doc[] =
    "bubble_point(eos, x, temperature=None, pressure=None, branch=None)\n--\n\n"
    "Bubble point of a liquid: the pressure at a given temperature, or the temperature at a given\n"
    "pressure, at which it starts to boil, with the incipient vapour.\n\n"
    "From the estimate of Wilson (1968), refined by successive substitution and Newton steps on the\n"
    "saturation condition (Michelsen, 1980) to fugacities equal to 1e-11. Where that search fails\n"
    "(near the cricondenbar or cricondentherm), the point is taken from the phase envelope\n"
    "(`State.phase_envelope`); a single component near its critical point from the model's own\n"
    "critical point.\n\n"
    "Parameters\n----------\n"
    "eos : EquationOfState\n    The equation of state.\n"
    "x : numpy.ndarray[float]\n    Composition of the liquid, one mole fraction per component.\n"
    "temperature : float, optional\n    Temperature [K]: the bubble pressure is found.\n"
    "pressure : float, optional\n    Pressure [Pa]: the bubble temperature is found.\n"
    "    Exactly one of `temperature` and `pressure` must be given (`t` and `p`, their earlier names,\n"
    "    are deprecated).\n"
    "branch : {'lower', 'upper'}, optional\n"
    "    Where the phase envelope has more than one bubble point at the given temperature (pressure), the\n"
    "    one of lowest or highest pressure (temperature), taken from the envelope; where it has one,\n"
    "    that one. Without it, the point the search from the estimate reaches.\n\n"
    "Returns\n-------\nPhaseEquilibrium\n"
    "    The incipient vapour (fraction 0) and the liquid (fraction 1), ordered by mass density.\n\n"
    "Raises\n------\n"
    "TypeError\n    When neither or both of `temperature` and `pressure` are given.\n"
    "RuntimeError\n"
    "    When there is no bubble point (above the cricondentherm for a given temperature, above the\n"
    "    cricondenbar for a given pressure, both named from the phase envelope) or the iteration does\n"
    "    not converge.\n";

const char state_dew_point_doc[] =
    "dew_point(eos, y, temperature=None, pressure=None, branch=None)\n--\n\n"
    "Dew point of a vapour: the pressure at a given temperature, or the temperature at a given\n"
    "pressure, at which it starts to condense, with the incipient liquid.\n\n"
    "From the estimate of Wilson (1968), refined by successive substitution and Newton steps on the\n"
    "saturation condition (Michelsen, 1980) to fugacities equal to 1e-11. Where that search fails\n"
    "(near the cricondenbar or cricondentherm), the point is taken from the phase envelope\n"
    "(`State.phase_envelope`, the first in its tracing order); a single component near its critical\n"
    "point from the model's own critical point.\n\n"
    "Between the critical temperature and the cricondentherm a vapour has two dew points at one\n"
    "temperature (retrograde condensation): the search finds the one nearer the estimate, and\n"
    "`branch='lower'` and `branch='upper'` give the lower and the upper dew pressure. Likewise two dew\n"
    "temperatures at one pressure between the critical pressure and the cricondenbar.\n\n"
    "Parameters\n----------\n"
    "eos : EquationOfState\n    The equation of state.\n"
    "y : numpy.ndarray[float]\n    Composition of the vapour, one mole fraction per component.\n"
    "temperature : float, optional\n    Temperature [K]: the dew pressure is found.\n"
    "pressure : float, optional\n    Pressure [Pa]: the dew temperature is found.\n"
    "    Exactly one of `temperature` and `pressure` must be given (`t` and `p`, their earlier names,\n"
    "    are deprecated).\n"
    "branch : {'lower', 'upper'}, optional\n"
    "    Where the phase envelope has more than one dew point at the given temperature (pressure), the\n"
    "    one of lowest or highest pressure (temperature), taken from the envelope; where it has one,\n"
    "    that one. Without it, the point the search from the estimate reaches.\n\n"
    "Returns\n-------\nPhaseEquilibrium\n"
    "    The vapour (fraction 1) and the incipient liquid (fraction 0), ordered by mass density.\n\n"
    "Raises\n------\n"
    "TypeError\n    When neither or both of `temperature` and `pressure` are given.\n"
    "RuntimeError\n"
    "    When there is no dew point (above the cricondentherm for a given temperature, above the\n"
    "    cricondenbar for a given pressure) or the iteration does not converge.\n";

namespace {
// Each added table is merged into the class methods, here the to_dict table.
PyMethodDef* const more_methods[] = {table_methods};
}  // namespace

// Registers PhaseEquilibrium with the caloric methods, the property table, repr and the added
// method tables. There is no constructor: instances come from the solvers and the pickle loader.
template <>
const ClassDef Class<PhaseEquilibriumValue>::def{
    "ozra.PhaseEquilibrium",
    "Phases in equilibrium, from `State.tp_flash`, `State.bubble_point` or `State.dew_point`: the\n"
    "`phases` as states ordered by mass density and their `fractions` per mole of feed.",
    caloric_equilibrium_methods, getset, repr, nullptr, more_methods};

}  // namespace ozra::py
