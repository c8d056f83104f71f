/*
 * Exposes the mixture critical point and the traced phase envelope to Python, and holds helpers
 * that the binary-diagram file uses too: `state_at`, `read_only` and `pickled_array`.
 * `state_critical_point` and `state_phase_envelope` parse an equation of state and a normalised
 * feed, call the solver, and turn its results into States built at temperature and density. The
 * envelope's points go into a `PhaseEnvelopeValue` of parallel vectors, with incipient
 * compositions stored flat, row by row, and the component count beside them. Getters give
 * read-only numpy copies. `__reduce__` and `state_envelope_from_pickle` exchange a 10-item tuple
 * in one fixed order and check every length on load.
 */
#include "phase_equilibrium/envelope_methods.hpp"

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "eos/handle.hpp"
#include "phase_equilibrium/critical_point.hpp"
#include "phase_equilibrium/phase_envelope.hpp"
#include "phase_equilibrium/phase_equilibrium.hpp"
#include "util/args.hpp"
#include "util/convert.hpp"
#include "util/numpy.hpp"
#include "util/pickle.hpp"
#include "util/table.hpp"
#include "util/text.hpp"

namespace ozra::py {

// The composition is copied into a vector of its own, and the state is built from temperature and
// density with `PyState::new_trx`. The returned handle holds the new state as const.
StateHandle state_at(const EosHandle& eos, std::span<const double> z, double t, double rho) {
    return std::make_shared<const PyState>(PyState::new_trx(eos, std::vector<double>(z.begin(), z.end()), t, rho));
}

Ref read_only(const std::vector<double>& values, std::size_t columns) {
    // With columns = 0 the array is one-dimensional with one entry per value. Otherwise it is rows
    // × columns with rows = size / columns, so 12 values with columns = 3 give a 4 × 3 array.
    const npy_intp rows = static_cast<npy_intp>(columns ? values.size() / columns : values.size());
    npy_intp dims[2] = {rows, static_cast<npy_intp>(columns)};
    Ref array = Ref::steal(PyArray_SimpleNew(columns ? 2 : 1, dims, NPY_DOUBLE));
    // A failed allocation is returned as a null `Ref`, with numpy's error already set.
    if (!array) return array;
    auto* a = reinterpret_cast<PyArrayObject*>(array.get());
    // The copy is skipped for an empty vector, whose `data()` may be null. The copied values
    // follow the vector's order, filling the array row by row.
    if (!values.empty()) std::memcpy(PyArray_DATA(a), values.data(), values.size() * sizeof(double));
    // The array is handed out read-only, so Python code cannot write into results that look like
    // the object's own data.
    PyArray_CLEARFLAGS(a, NPY_ARRAY_WRITEABLE);
    return array;
}

namespace {

/// A feed of one amount per component, finite and non-negative with a positive sum, normalised.
bool to_feed(PyObject* object, const char* name, std::size_t components, DVec& out) {
    // The amounts must match the component count and pass `check_amounts`. They are then replaced
    // by their normalised form, so amounts {1, 3} become {0.25, 0.75}.
    if (!to_composition(object, components, out) || !check_amounts(out.span(), name)) return false;
    out = normalised_composition(out.span());
    return true;
}

PyObject* wrap_state(const EosHandle& eos, std::span<const double> z, double t, double rho) {
    return Class<StateHandle>::wrap(state_at(eos, z, t, rho)).release();
}

// Every envelope getter and method reads the value through this reference, and none of them
// changes it.
const PhaseEnvelopeValue& envelope_of(PyObject* self) { return Class<PhaseEnvelopeValue>::self(self); }

PyObject* get_temperature(PyObject* self, void*) {
    return guarded([&]() -> PyObject* { return read_only(envelope_of(self).t).release(); });
}
PyObject* get_pressure(PyObject* self, void*) {
    return guarded([&]() -> PyObject* { return read_only(envelope_of(self).p).release(); });
}
PyObject* get_density_bulk(PyObject* self, void*) {
    return guarded([&]() -> PyObject* { return read_only(envelope_of(self).rho_bulk).release(); });
}
PyObject* get_density_incipient(PyObject* self, void*) {
    return guarded([&]() -> PyObject* { return read_only(envelope_of(self).rho_incipient).release(); });
}
PyObject* get_incipient(PyObject* self, void*) {
    return guarded([&]() -> PyObject* {
        const PhaseEnvelopeValue& v = envelope_of(self);
        // The flat incipient vector is reshaped into points × components using the stored
        // component count.
        return read_only(v.incipient, v.components).release();
    });
}
PyObject* get_kind(PyObject* self, void*) {
    return guarded([&]() -> PyObject* {
        const auto& bubble = envelope_of(self).bubble;
        // The kinds go out as a tuple of "bubble" or "dew", one per point, following the stored
        // flags.
        Ref tuple = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(bubble.size())));
        if (!tuple) return nullptr;
        for (std::size_t k = 0; k < bubble.size(); ++k) {
            PyObject* text = PyUnicode_FromString(bubble[k] ? "bubble" : "dew");
            // Returning here lets `tuple` drop the partly filled tuple; slots that are still empty
            // are null, which tuple deallocation skips.
            if (!text) return nullptr;
            PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(k), text);
        }
        return tuple.release();
    });
}
PyObject* get_critical_points(PyObject* self, void*) {
    return guarded([&]() -> PyObject* { return state_list(envelope_of(self).critical_points).release(); });
}
PyObject* get_cricondenbar(PyObject* self, void*) {
    // The cricondenbar and cricondentherm are stored as state handles and wrapped as State objects
    // on each access.
    return guarded([&]() -> PyObject* { return Class<StateHandle>::wrap(envelope_of(self).cricondenbar).release(); });
}
PyObject* get_cricondentherm(PyObject* self, void*) {
    return guarded([&]() -> PyObject* { return Class<StateHandle>::wrap(envelope_of(self).cricondentherm).release(); });
}

/// "PhaseEnvelope(118 points)" and a line each for the critical points, the cricondenbar and the
/// cricondentherm, as states.
PyObject* envelope_repr(PyObject* self) {
    return guarded([&]() -> PyObject* {
        const PhaseEnvelopeValue& v = envelope_of(self);
        // The point count is the length of `t`, and each critical state is shown on its own line
        // through its `display`.
        std::string out = "PhaseEnvelope(" + std::to_string(v.t.size()) + " points)";
        for (const StateHandle& c : v.critical_points) out += "\n  critical point: " + c->display();
        out += "\n  cricondenbar: " + v.cricondenbar->display();
        out += "\n  cricondentherm: " + v.cricondentherm->display();
        return new_string(out).release();
    });
}

/// `(State._phase_envelope_from_pickle, (format, data))` with the plain data: the arrays as lists, the
/// kinds, and the states, which pickle themselves (with their equation of state).
PyObject* envelope_reduce(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        if (!parse_no_arguments("PhaseEnvelope.__reduce__", args, nargs, kwnames)) return nullptr;
        const PhaseEnvelopeValue& v = envelope_of(self);
        // The kinds are reused from the getter, taking ownership of the new tuple it returns.
        Ref kinds = Ref::steal(get_kind(self, nullptr));
        Ref critical = state_list(v.critical_points);
        Ref bar = Class<StateHandle>::wrap(v.cricondenbar), therm = Class<StateHandle>::wrap(v.cricondentherm);
        // The incipient compositions are pickled flat, as one row. Their column count goes
        // separately as a Python int, and it is placed first in the tuple.
        Ref arrays[6] = {read_only(v.t), read_only(v.p), read_only(v.rho_bulk), read_only(v.rho_incipient),
                         read_only(v.incipient), Ref::steal(PyLong_FromSize_t(v.components))};
        if (!kinds || !critical || !bar || !therm) return nullptr;
        for (const Ref& a : arrays)
            if (!a) return nullptr;
        // The item order is components, t, p, rho_bulk, rho_incipient, incipient, kinds, critical,
        // cricondenbar, cricondentherm. `state_envelope_from_pickle` reads by these positions.
        Ref data = Ref::steal(PyTuple_Pack(10, arrays[5].get(), arrays[0].get(), arrays[1].get(), arrays[2].get(),
                                           arrays[3].get(), arrays[4].get(), kinds.get(), critical.get(), bar.get(),
                                           therm.get()));
        PyObject* const state_type = reinterpret_cast<PyObject*>(Class<StateHandle>::type());
        return reduce_to(state_type, "_phase_envelope_from_pickle", std::move(data)).release();
    });
}

/// One row per point, in tracing order.
PyObject* envelope_to_dict(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        if (!parse_no_arguments("PhaseEnvelope.to_dict", args, nargs, kwnames)) return nullptr;
        const PhaseEnvelopeValue& v = envelope_of(self);
        std::vector<std::string> kinds;
        // The kind flags become the strings "bubble" and "dew" for the "kind" column.
        for (const char bubble : v.bubble) kinds.emplace_back(bubble ? "bubble" : "dew");
        // The composition columns take their names from the cricondenbar's equation of state,
        // because the envelope stores only the component count.
        return Table()
            .add("kind", kinds)
            .add("temperature", v.t)
            .add("pressure", v.p)
            .add("density_bulk", v.rho_bulk)
            .add("density_incipient", v.rho_incipient)
            .add_compositions("incipient_", component_names(*v.cricondenbar->eos()), v.incipient)
            .dict()
            .release();
    });
}

// The method table ends with the all-null sentinel entry that Python requires.
PyMethodDef envelope_methods[] = {
    {"__reduce__", fastcall<envelope_reduce>(), instance_flags,
     "__reduce__($self)\n--\n\nPickling and copying: the points, kinds and states as plain data.\n"},
    {"to_dict", fastcall<envelope_to_dict>(), instance_flags,
     "to_dict($self)\n--\n\n"
     "The envelope as a table in plain data, one row per point in tracing order:\n"
     "`pandas.DataFrame(envelope.to_dict())` reads it (ozra does not need pandas). The critical points,\n"
     "the cricondenbar and the cricondentherm are states: their `to_dict()` gives their rows.\n\n"
     "Returns\n-------\ndict[str, list[float] | list[str]]\n"
     "    Lists of one value per point: \"kind\" (\"bubble\" or \"dew\"), \"temperature\" [K], \"pressure\" [Pa],\n"
     "    \"density_bulk\" and \"density_incipient\" [mol/m³], and the mole fraction of each component in the\n"
     "    incipient phase, keyed `x_incipient_` and its name (`x_incipient_methane`; `x_incipient_0`, ...\n"
     "    by index where a name is empty or repeated), all equal to the properties of the envelope.\n"},
    {nullptr, nullptr, 0, nullptr},
};

// Every entry has a null setter, so each attribute is read-only; the table ends with the all-null
// sentinel.
PyGetSetDef envelope_getset[] = {
    {"temperature", get_temperature, nullptr, "Temperature of each point [K].\n\nReturns\n-------\nnumpy.ndarray[float]\n", nullptr},
    {"pressure", get_pressure, nullptr, "Pressure of each point [Pa].\n\nReturns\n-------\nnumpy.ndarray[float]\n", nullptr},
    {"density_bulk", get_density_bulk, nullptr,
     "Molar density of the bulk phase (the feed's composition) at each point [mol/m³].\n\n"
     "Returns\n-------\nnumpy.ndarray[float]\n", nullptr},
    {"density_incipient", get_density_incipient, nullptr,
     "Molar density of the incipient phase at each point [mol/m³].\n\nReturns\n-------\nnumpy.ndarray[float]\n",
     nullptr},
    {"incipient", get_incipient, nullptr,
     "Composition of the incipient phase, one row per point (points × components).\n\n"
     "Returns\n-------\nnumpy.ndarray[float]\n", nullptr},
    {"kind", get_kind, nullptr,
     "\"bubble\" where the feed is the liquid, \"dew\" where it is the vapour, per point; the kind changes\n"
     "at each critical point.\n\nReturns\n-------\ntuple[str, ...]\n", nullptr},
    {"critical_points", get_critical_points, nullptr,
     "The critical points passed, in tracing order, as states of the feed.\n\nReturns\n-------\nlist[State]\n",
     nullptr},
    {"cricondenbar", get_cricondenbar, nullptr,
     "The point of highest pressure, as the bulk state.\n\nReturns\n-------\nState\n", nullptr},
    {"cricondentherm", get_cricondentherm, nullptr,
     "The point of highest temperature, as the bulk state.\n\nReturns\n-------\nState\n", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// Anything numpy can turn into a C-contiguous double array of zero to two dimensions is accepted.
// Its elements are copied into `out` flat, in row order, replacing what `out` held. A 2 × 3 array
// thus gives six values, and a scalar gives one. On failure the result is false, with numpy's
// error set.
bool pickled_array(PyObject* object, std::vector<double>& out) {
    Ref array = Ref::steal(PyArray_FROMANY(object, NPY_DOUBLE, 0, 2, NPY_ARRAY_CARRAY));
    if (!array) return false;
    auto* a = reinterpret_cast<PyArrayObject*>(array.get());
    const auto* data = static_cast<const double*>(PyArray_DATA(a));
    out.assign(data, data + PyArray_SIZE(a));
    return true;
}

PyObject* state_critical_point(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        // `eos` and `z` are required, and `temperature_guess` is optional.
        static const Signature signature{"State.critical_point", {"eos", "z", "temperature_guess"}, 2};
        PyObject* a[3];
        if (!parse_arguments(signature, args, nargs, kwnames, a)) return nullptr;
        if (!Class<EosHandle>::get(a[0])) return raise_conversion(a[0], "eos", "EquationOfState");
        const EosHandle eos = shared_with(a[0]);
        DVec z;
        if (!to_feed(a[1], "z", eos->components(), z)) return nullptr;
        std::optional<double> guess;
        // A guess is read only when given and not None. The assignment inside the condition leaves
        // `guess` empty when `to_positive` fails, which ends the call with its error.
        if (a[2] && a[2] != Py_None && !(guess = to_positive(a[2], "temperature_guess", "temperature"))) return nullptr;
        const auto result = critical_point(*eos, z.span(), guess);
        if (!result) return raise(PyExc_RuntimeError, result.error().message());
        // The critical state has the normalised feed as its composition, built at the solver's
        // temperature and density.
        return wrap_state(eos, z.span(), result->t, result->rho);
    });
}

PyObject* state_phase_envelope(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        // Only `eos` and `z` are required; the three options keep the defaults of
        // `EnvelopeOptions` unless given.
        static const Signature signature{"State.phase_envelope", {"eos", "z", "pressure_start", "pressure_max", "step"}, 2};
        PyObject* a[5];
        if (!parse_arguments(signature, args, nargs, kwnames, a)) return nullptr;
        if (!Class<EosHandle>::get(a[0])) return raise_conversion(a[0], "eos", "EquationOfState");
        const EosHandle eos = shared_with(a[0]);
        DVec z;
        if (!to_feed(a[1], "z", eos->components(), z)) return nullptr;
        EnvelopeOptions options;
        // A missing argument or None both keep the default, so `pressure_max=None` means the
        // default maximum.
        const auto given = [](PyObject* o) { return o && o != Py_None; };
        if (given(a[2])) {
            const auto v = to_positive(a[2], "pressure_start", "pressure");
            if (!v) return nullptr;
            options.pressure_start = *v;
        }
        if (given(a[3])) {
            const auto v = to_positive(a[3], "pressure_max", "pressure");
            if (!v) return nullptr;
            options.pressure_max = *v;
        }
        if (given(a[4])) {
            const auto v = to_positive(a[4], "step", "step");
            if (!v) return nullptr;
            options.step = *v;
        }
        // This check also runs against defaults. A `pressure_start` at or above the default
        // `pressure_max`, with no `pressure_max` given, therefore fails here.
        if (!(options.pressure_max > options.pressure_start))
            return raise(PyExc_ValueError, "argument 'pressure_max': must be above pressure_start");
        const auto result = phase_envelope(*eos, z.span(), options);
        if (!result) return raise(PyExc_RuntimeError, result.error().message());
        PhaseEnvelopeValue v;
        // The component count is the feed's length, and it is the column count of the flat
        // incipient vector.
        v.components = z.size();
        for (const EnvelopePoint& point : result->points) {
            v.t.push_back(point.t);
            v.p.push_back(point.p);
            v.rho_bulk.push_back(point.rho_bulk);
            v.rho_incipient.push_back(point.rho_incipient);
            // Appending each point's incipient composition stores the compositions row by row, so
            // point k's composition starts at k × components.
            v.incipient.insert(v.incipient.end(), point.incipient.begin(), point.incipient.end());
            v.bubble.push_back(point.bubble);
        }
        // Each critical point becomes a State at the feed composition, built at the critical
        // temperature and density.
        for (const CriticalPoint& c : result->critical_points) v.critical_points.push_back(state_at(eos, z.span(), c.t, c.rho));
        // The cricondenbar and cricondentherm are built with the bulk density, so they are states
        // of the feed itself rather than of the incipient phase.
        v.cricondenbar = state_at(eos, z.span(), result->cricondenbar.t, result->cricondenbar.rho_bulk);
        v.cricondentherm = state_at(eos, z.span(), result->cricondentherm.t, result->cricondentherm.rho_bulk);
        return Class<PhaseEnvelopeValue>::wrap(std::move(v)).release();
    });
}

PyObject* state_envelope_from_pickle(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        static const Signature signature{"State._phase_envelope_from_pickle", {"format", "data"}, 2};
        PyObject* a[2];
        if (!parse_arguments(signature, args, nargs, kwnames, a)) return nullptr;
        if (!check_pickle_format(a[0], "PhaseEnvelope")) return nullptr;
        PyObject* data = a[1];
        // Only the 10-item layout written by `envelope_reduce` is accepted.
        if (!PyTuple_Check(data) || PyTuple_GET_SIZE(data) != 10)
            return raise(PyExc_ValueError, "cannot load PhaseEnvelope: damaged data");
        PhaseEnvelopeValue v;
        const auto item = [&](Py_ssize_t k) { return PyTuple_GET_ITEM(data, k); };
        // `PyLong_AsSize_t` fails on a negative number or a non-integer, which ends the load with
        // its error.
        v.components = PyLong_AsSize_t(item(0));
        if (PyErr_Occurred()) return nullptr;
        // The arrays are read in the order of the pickle tuple's items 1 to 5; their lengths are
        // checked together further down.
        std::vector<double>* arrays[5] = {&v.t, &v.p, &v.rho_bulk, &v.rho_incipient, &v.incipient};
        for (Py_ssize_t k = 0; k < 5; ++k)
            if (!pickled_array(item(k + 1), *arrays[k])) return nullptr;
        Ref kinds = sequence_snapshot(item(6), "kind");
        if (!kinds) return nullptr;
        for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(kinds.get()); ++k) {
            // A kind that is not a string fails with the error from `PyUnicode_AsUTF8`. Any string
            // other than "bubble" is read as dew.
            const char* text = PyUnicode_AsUTF8(PyTuple_GET_ITEM(kinds.get(), k));
            if (!text) return nullptr;
            v.bubble.push_back(std::string(text) == "bubble");
        }
        Ref critical = sequence_snapshot(item(7), "critical_points");
        if (!critical) return nullptr;
        for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(critical.get()); ++k) {
            const StateHandle* s = Class<StateHandle>::get(PyTuple_GET_ITEM(critical.get(), k));
            if (!s) return raise(PyExc_ValueError, "cannot load PhaseEnvelope: a critical point is not a State");
            v.critical_points.push_back(*s);
        }
        const StateHandle* bar = Class<StateHandle>::get(item(8));
        const StateHandle* therm = Class<StateHandle>::get(item(9));
        const std::size_t count = v.t.size();
        // Every per-point vector must match the temperature count, and the flat incipient vector
        // must hold count × components values. With 50 points and 3 components it must hold 150.
        if (!bar || !therm || v.p.size() != count || v.rho_bulk.size() != count || v.rho_incipient.size() != count ||
            v.incipient.size() != count * v.components || v.bubble.size() != count)
            return raise(PyExc_ValueError, "cannot load PhaseEnvelope: damaged data");
        v.cricondenbar = *bar;
        v.cricondentherm = *therm;
        return Class<PhaseEnvelopeValue>::wrap(std::move(v)).release();
    });
}

// Docstring of the pickle loader, in the signature-line form Python reads for introspection.
const char state_envelope_from_pickle_doc[] =
    "_phase_envelope_from_pickle(format, data)\n--\n\nA PhaseEnvelope from the data of its pickle.\n";

// Docstring of `State.phase_envelope`, in the same signature-line form.
const char state_phase_envelope_doc[] =
    "phase_envelope(eos, z, pressure_start=1e5, pressure_max=None, step=None)\n--\n\n"
    "The pressure-temperature phase envelope of a feed, by continuation (Michelsen, 1980; Michelsen &\n"
    "Mollerup, 2007, ch. 12): from the dew point at `pressure_start` (or, where the feed has none, its\n"
    "bubble point), Newton's method on the saturation equations in (ln K, ln T, ln P) with the\n"
    "specified variable switched at each point to the one changing fastest and the step set by the\n"
    "number of Newton iterations, up through the cricondentherm, the critical points (crossed where\n"
    "the K-values pass through one, and located by `critical_point`) and the cricondenbar, down to\n"
    "`pressure_start` again. Every point has fugacities equal to 1e-10.\n\n"
    "Parameters\n----------\n"
    "eos : EquationOfState\n    The equation of state.\n"
    "z : numpy.ndarray[float]\n    Feed amounts, one per component (normalised; at least two present).\n"
    "pressure_start : float, optional\n    Pressure [Pa] at which the envelope starts and ends (1e5).\n"
    "pressure_max : float, optional\n    Pressure [Pa] at which the tracing stops (default 1e9).\n"
    "step : float, optional\n"
    "    Largest change of the specified variable (ln K, ln T or ln P) from one point to the next (0.1).\n\n"
    "Returns\n-------\nPhaseEnvelope\n"
    "    The points with their densities and incipient compositions, the critical points, the\n"
    "    cricondenbar and the cricondentherm.\n\n"
    "Raises\n------\n"
    "RuntimeError\n    When the feed has no saturation point at `pressure_start` to start from.\n";

// Docstring of `State.critical_point`, in the same signature-line form.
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

// Registers the Python type `ozra.PhaseEnvelope` with its docstring, its method and getset tables,
// and its repr.
template <>
const ClassDef Class<PhaseEnvelopeValue>::def{
    "ozra.PhaseEnvelope",
    "A traced phase envelope, from `State.phase_envelope`: temperatures, pressures, densities and\n"
    "incipient compositions of its points, their kinds, the critical points, the cricondenbar and the\n"
    "cricondentherm.",
    envelope_methods, envelope_getset, envelope_repr};

}  // namespace ozra::py
