/*
 * Exposes the minimum tangent plane distance search to Python as `State.min_tpd` and wraps its
 * `PyMinTPD` result as `ozra.MinTPD`, with read-only `dg`, `state` and `phase` properties.
 * `State.min_tpd` converts and checks its arguments against the receiver as mother phase, runs the
 * core search with the interpreter lock released, and then either wraps the result or raises.
 * `MinTPD.__reduce__` builds its pickle from the property getters, and
 * `State._min_tpd_from_pickle` rebuilds the value from that tuple, so both must keep the order
 * (state, dg, phase). `to_dict` gives one result as a one-row table.
 */
#include "phase_equilibrium/min_tpd.hpp"

#include <climits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "objects.hpp"
#include "util/args.hpp"
#include "util/convert.hpp"
#include "util/interruptible.hpp"
#include "util/pickle.hpp"
#include "util/table.hpp"

namespace ozra::py {
namespace {

/// Omitted: `omitted`; None: `none`; else a positive, finite float (a tolerance of 0 or NaN is never
/// met, and the search would run to its iteration limit).
std::optional<double> to_tolerance(PyObject* object, double omitted, double none) {
    // A missing keyword gives the Python default, while an explicit None gives the core search's
    // own default; the two values can differ.
    if (!object) return omitted;
    if (object == Py_None) return none;
    return to_positive(object, "tol", "tolerance");
}

/// Omitted: `omitted`; None: `none`; else an int.
std::optional<int> to_iterations(PyObject* object, int omitted, int none) {
    // Same split as the tolerance: `omitted` is the Python signature's default and `none` is the
    // core default.
    if (!object) return omitted;
    if (object == Py_None) return none;
    return to_int(object, "it_max");
}

// The getters only read the wrapped PyMinTPD and never change it, so the result is read-only from
// Python.
PyObject* get_dg(PyObject* self, void*) { return PyFloat_FromDouble(Class<PyMinTPD>::self(self).dg); }
PyObject* get_state(PyObject* self, void*) {
    // guarded turns a C++ exception thrown while wrapping into a Python error and a null return.
    return guarded([&]() -> PyObject* { return Class<StateHandle>::wrap(Class<PyMinTPD>::self(self).state).release(); });
}
PyObject* get_phase(PyObject* self, void*) {
    // The label is the string form of the stored Phase, and the pickle loader accepts only this
    // form back.
    return guarded([&]() -> PyObject* { return new_string(to_string(Class<PyMinTPD>::self(self).phase)).release(); });
}

// The all-null entry ends the table, as CPython requires.
PyGetSetDef getset[] = {
    {"dg", get_dg, nullptr,
     "Tangent plane distance of the incipient phase: the Gibbs energy of forming it from the mother\n"
     "phase, divided by RT, per mole of the incipient phase. Negative: the mother phase is unstable.\n\n"
     "Returns\n-------\nfloat\n",
     nullptr},
    {"state", get_state, nullptr, "The incipient phase at (T,P,x).\n\nReturns\n-------\nState\n", nullptr},
    {"phase", get_phase, nullptr,
     "The density start asked for the trial phase: 'vapor', 'liquid' or 'unkown' (for 'stable').\n\n"
     "Returns\n-------\nstr\n",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

/// `(State._min_tpd_from_pickle, (format, (state, dg, phase)))`: the incipient State pickles itself with
/// its equation of state.
PyObject* min_tpd_reduce(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // The data is built from the same getters the properties use, so a loaded copy shows the same
    // values.
    return guarded([&]() -> PyObject* {
        if (!parse_no_arguments("MinTPD.__reduce__", args, nargs, kwnames)) return nullptr;
        // Ref::steal takes ownership of each new reference, so whichever of the three succeeded is
        // released if another failed.
        Ref state = Ref::steal(get_state(self, nullptr)), dg = Ref::steal(get_dg(self, nullptr));
        Ref phase = Ref::steal(get_phase(self, nullptr));
        if (!state || !dg || !phase) return nullptr;
        Ref data = Ref::steal(PyTuple_Pack(3, state.get(), dg.get(), phase.get()));
        // The loader is a static method of State, not of MinTPD, so the reduce tuple names the
        // State type.
        PyObject* const state_type = reinterpret_cast<PyObject*>(Class<StateHandle>::type());
        return reduce_to(state_type, "_min_tpd_from_pickle", std::move(data)).release();
    });
}

/// One row: dg, the phase label and the incipient state.
PyObject* to_dict(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        if (!parse_no_arguments("MinTPD.to_dict", args, nargs, kwnames)) return nullptr;
        // dg and the phase label are copied into locals so that the one-element spans given to
        // Table point at objects that live until dict() has finished.
        const PyMinTPD& result = Class<PyMinTPD>::self(self);
        const double dg = result.dg;
        const std::string phase(to_string(result.phase));
        return Table()
            .add("dg", {&dg, 1})
            .add("phase", {&phase, 1})
            .add_states({&result.state, 1})
            .dict()
            .release();
    });
}

// These are the instance methods of MinTPD; like getset, the table ends with a null entry.
PyMethodDef methods[] = {
    {"__reduce__", fastcall<min_tpd_reduce>(), instance_flags,
     "__reduce__($self)\n--\n\nPickling and copying: the incipient State, dg and the phase label.\n"},
    {"to_dict", fastcall<to_dict>(), instance_flags,
     "to_dict($self)\n--\n\n"
     "The result as a table of one row in plain data: `pandas.DataFrame(result.to_dict())` reads it\n"
     "(ozra does not need pandas). Join the rows of many results with `pandas.concat`.\n\n"
     "Returns\n-------\ndict[str, list[float] | list[str]]\n"
     "    Lists of one value each: \"dg\" (dimensionless, see `dg`), \"phase\" (see `phase`), and the incipient\n"
     "    phase's \"temperature\" [K], \"pressure\" [Pa], \"density\" [mol/m³] and mole fraction of each\n"
     "    component, keyed `x_` and its name (`x_methane`; `x_0`, `x_1`, ... by index where a name is\n"
     "    empty or repeated), all equal to the properties of the result and of its `state`.\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// Rebuilds a MinTPD from the (format, data) pair written by `MinTPD.__reduce__`. Each field is
// checked, and any mismatch raises ValueError rather than giving a partial result.
PyObject* state_min_tpd_from_pickle(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        static const Signature signature{"State._min_tpd_from_pickle", {"format", "data"}, 2};
        PyObject* a[2];
        if (!parse_arguments(signature, args, nargs, kwnames, a)) return nullptr;
        // The format tag is checked before the data is read, so data from a foreign format is
        // never taken apart.
        if (!check_pickle_format(a[0], "MinTPD")) return nullptr;
        PyObject* data = a[1];
        if (!PyTuple_Check(data) || PyTuple_GET_SIZE(data) != 3)
            return raise(PyExc_ValueError, "cannot load MinTPD: damaged data");
        // Class::get gives null for any object that is not a State, which is reported here.
        const StateHandle* state = Class<StateHandle>::get(PyTuple_GET_ITEM(data, 0));
        if (!state) return raise(PyExc_ValueError, "cannot load MinTPD: the incipient phase is not a State");
        // PyFloat_AsDouble returns -1 with an error set on failure, so the error state must be
        // checked, not the value.
        const double dg = PyFloat_AsDouble(PyTuple_GET_ITEM(data, 1));
        if (PyErr_Occurred()) return nullptr;
        // Only a str is accepted; PyUnicode_AsUTF8 can also give null, and that case falls into
        // the same damaged-data error.
        const char* label = PyUnicode_Check(PyTuple_GET_ITEM(data, 2)) ? PyUnicode_AsUTF8(PyTuple_GET_ITEM(data, 2))
                                                                       : nullptr;
        if (!label) return raise(PyExc_ValueError, "cannot load MinTPD: damaged data");
        std::optional<Phase> phase;
        // The label is compared with the string form of each of the three phases. For example
        // "vapor", if that is what to_string gives for Phase::Vapor, yields Phase::Vapor; any
        // other text leaves phase empty.
        for (const Phase p : {Phase::Vapor, Phase::Liquid, Phase::Unknown})
            if (to_string(p) == label) phase = p;
        if (!phase) return raise(PyExc_ValueError, "cannot load MinTPD: damaged data");
        return Class<PyMinTPD>::wrap(PyMinTPD{*state, dg, *phase}).release();
    });
}

const char state_min_tpd_from_pickle_doc[] =
    "_min_tpd_from_pickle(format, data)\n--\n\nA MinTPD from the data of its pickle.\n";

// The receiver is the mother phase. Two arguments are required, and tol and it_max are optional.
PyObject* state_min_tpd(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        static const Signature signature{"State.min_tpd", {"xphase", "xguess", "tol", "it_max"}, 2};
        PyObject* a[4];
        if (!parse_arguments(signature, args, nargs, kwnames, a)) return nullptr;
        std::optional<std::string> xphase;
        // None is refused before the optional-string conversion, so xphase holds a value when it
        // is dereferenced below.
        if (a[0] == Py_None) return raise_conversion(a[0], "xphase", "PyString");
        if (!to_optional_string(a[0], "xphase", xphase)) return nullptr;
        std::vector<double> guess;
        if (!to_array(a[1], "xguess", guess)) return nullptr;
        // The default-constructed options give the values used when tol or it_max is passed as
        // None.
        constexpr TpdOptions search_defaults;
        const auto tolerance = to_tolerance(a[2], 1e-8, search_defaults.tolerance);
        if (!tolerance) return nullptr;
        const auto iterations = to_iterations(a[3], 100, search_defaults.max_iterations);
        if (!iterations) return nullptr;

        const auto init = density_initialization_from_str(*xphase);
        if (!init) return raise(PyExc_ValueError, "`density_initialization` must be 'vapor' or 'liquid'.");
        const StateHandle& mother = Class<StateHandle>::self(self);
        // The guess must have one entry per component of the mother phase. For example, three
        // values against two components raise "the guess has 3 mole fractions but the mother phase
        // has 2 components".
        if (const std::size_t n = mother->composition().size(); guess.size() != n)
            return raise(PyExc_ValueError, "argument 'xguess': the guess has " + std::to_string(guess.size()) +
                                               " mole fractions but the mother phase has " + std::to_string(n) +
                                               " component" + (n == 1 ? "" : "s"));
        // Only after the length matches are the values checked as amounts: finite, non-negative
        // and not all zero.
        if (!check_amounts(guess, "xguess")) return nullptr;
        // The search runs without the interpreter lock; Ctrl-C stops it between iterations.
        auto result = [&] {
            // The immediately called lambda limits the watch to the search, so it ends before any
            // Python state is read again.
            Interruptible watch(true);
            // The guess vector is moved into the search; it is a converted copy, so the caller's
            // array is unchanged.
            return min_tpd(*mother, *init, std::move(guess), TpdOptions{*tolerance, *iterations},
                           [&watch] { return watch.interrupted(); });
        }();
        // A Python error set during the search, such as an interruption, takes priority over the
        // search result.
        if (PyErr_Occurred()) return nullptr;
        // A failed search carries its own message, which becomes the RuntimeError text.
        if (!result) return raise(PyExc_RuntimeError, result.error().message());
        return Class<PyMinTPD>::wrap(std::move(*result)).release();
    });
}

const char state_min_tpd_doc[] =
    "min_tpd($self, xphase, xguess, tol=1e-8, it_max=100)\n--\n\n"
    "Min TPD initialization\n\n"
    "Create a MinTPD object from the mother phase state at '(T,P,z)' condition.\n\n"
    "Searches a stationary point of the tangent plane distance of a trial phase by successive\n"
    "substitution on its composition, after Michelsen (1982). The result holds:\n\n"
    "- `dg`: the minimum TPD value, the ΔG of formation of the incipient phase from the mother\n"
    "  phase (divided by RT); a negative value means the mother phase is unstable;\n"
    "- `state`: the incipient phase `State` at (T,P,x).\n\n"
    "Parameters\n----------\n"
    "xphase : str\n    'liquid' or 'vapor': the density root the trial phase starts from.\n"
    "xguess : numpy.ndarray[float]\n    Initial guess of the trial-phase mole fractions (not changed).\n"
    "tol : float, optional\n    Tolerance on the change of the trial composition; None gives 1e-10.\n"
    "it_max : int, optional\n    Maximum number of iterations; None gives 200.\n\n"
    "Returns\n-------\nMinTPD\n\n"
    "Raises\n------\n"
    "ValueError\n    For an unknown `xphase`, a guess whose length differs from the number of components or\n"
    "    whose mole fractions are negative, not finite or all zero, or a `tol` that is not positive\n"
    "    and finite.\n"
    "RuntimeError\n    When a density solve fails or the search does not converge (\"TPD min\").\n";

// Registers MinTPD with its method and property tables; it has no constructor of its own, and
// instances come from min_tpd or the pickle loader.
template <>
const ClassDef Class<PyMinTPD>::def{
    "ozra.MinTPD",
    "Result of the minimum tangent plane distance search of `State.min_tpd`: the incipient phase\n"
    "`state`, its tangent plane distance `dg` and the trial `phase` label.",
    methods, getset};

}  // namespace ozra::py
