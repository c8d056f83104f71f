/*
 * Exposes the binary vapour-liquid diagram to Python as a read-only `PhaseDiagram` object.
 * `state_binary_diagram` checks its arguments, runs `binary_diagram`, and copies each traced point
 * into six parallel vectors of a `PhaseDiagramValue`. It also turns each critical end point into a
 * State of the same equation of state. The getters, `__repr__` and `to_dict` only read that value,
 * and the getters hand out fresh read-only numpy copies. `__reduce__` packs the value into a
 * 10-item tuple, and `state_diagram_from_pickle` unpacks it in the same order, accepting the older
 * 9-item form without component names.
 */
#include "phase_equilibrium/diagram_methods.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "eos/handle.hpp"
#include "phase_equilibrium/binary_diagram.hpp"
#include "phase_equilibrium/envelope_methods.hpp"
#include "phase_equilibrium/phase_equilibrium.hpp"
#include "util/args.hpp"
#include "util/convert.hpp"
#include "util/numpy.hpp"
#include "util/pickle.hpp"
#include "util/table.hpp"
#include "util/text.hpp"

namespace ozra::py {
namespace {

// Every getter and method below reads the diagram through this reference, and none of them changes
// it, so a `PhaseDiagram` stays as `state_binary_diagram` or the pickle loader built it.
const PhaseDiagramValue& diagram_of(PyObject* self) { return Class<PhaseDiagramValue>::self(self); }

PyObject* get_liquid(PyObject* self, void*) {
    // `read_only` copies the vector into a new numpy array and clears its writeable flag. Each
    // access therefore gives a separate array, and the stored vector cannot be changed from
    // Python.
    return guarded([&]() -> PyObject* { return read_only(diagram_of(self).liquid).release(); });
}
PyObject* get_vapor(PyObject* self, void*) {
    return guarded([&]() -> PyObject* { return read_only(diagram_of(self).vapor).release(); });
}
PyObject* get_temperature(PyObject* self, void*) {
    return guarded([&]() -> PyObject* { return read_only(diagram_of(self).t).release(); });
}
PyObject* get_pressure(PyObject* self, void*) {
    return guarded([&]() -> PyObject* { return read_only(diagram_of(self).p).release(); });
}
PyObject* get_density_liquid(PyObject* self, void*) {
    return guarded([&]() -> PyObject* { return read_only(diagram_of(self).density_liquid).release(); });
}
PyObject* get_density_vapor(PyObject* self, void*) {
    return guarded([&]() -> PyObject* { return read_only(diagram_of(self).density_vapor).release(); });
}
PyObject* get_critical_points(PyObject* self, void*) {
    // The critical states go out as a new list on each access, so changing the list leaves the
    // diagram's own states untouched.
    return guarded([&]() -> PyObject* { return state_list(diagram_of(self).critical_points).release(); });
}

/// "PhaseDiagram(T = 300.000 K, 61 points)" or "PhaseDiagram(P = 5000000.000000 Pa, 61 points, critical
/// point at x = 0.812345)" (", critical points at x = 0.892776, 0.991234" for two).
PyObject* diagram_repr(PyObject* self) {
    return guarded([&]() -> PyObject* {
        const PhaseDiagramValue& v = diagram_of(self);
        // The given value is printed with three decimals as a temperature and six as a pressure;
        // given = 300 at a temperature prints "T = 300.000 K".
        std::string out = "PhaseDiagram(" + (v.at_temperature ? "T = " + text::fixed(v.given, 3) + " K"
                                                              : "P = " + text::fixed(v.given, 6) + " Pa") +
                          ", " + std::to_string(v.liquid.size()) + " points";
        // The wording switches between "point" and "points" on the count. Each x printed is the
        // first component's mole fraction in that critical state's composition.
        if (!v.critical_points.empty()) {
            out += v.critical_points.size() == 1 ? ", critical point at x = " : ", critical points at x = ";
            for (std::size_t k = 0; k < v.critical_points.size(); ++k)
                out += (k ? ", " : "") + text::fixed(v.critical_points[k]->composition()[0], 6);
        }
        return new_string(out + ")").release();
    });
}

/// `(State._phase_diagram_from_pickle, (format, data))` with the plain data: what was given and its
/// value, the six arrays, the critical states (which pickle themselves, with their equation of state) and
/// the component names.
PyObject* diagram_reduce(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // Every piece is built before any failure is checked, so one check covers them all. A null
    // `Ref` means the failing call has already set the Python error.
    return guarded([&]() -> PyObject* {
        if (!parse_no_arguments("PhaseDiagram.__reduce__", args, nargs, kwnames)) return nullptr;
        const PhaseDiagramValue& v = diagram_of(self);
        Ref kind = Ref::steal(PyUnicode_FromString(v.at_temperature ? "temperature" : "pressure"));
        Ref given = Ref::steal(PyFloat_FromDouble(v.given));
        Ref critical = state_list(v.critical_points);
        Ref names = new_string_list(v.components);
        Ref arrays[6] = {read_only(v.liquid), read_only(v.vapor), read_only(v.t), read_only(v.p),
                         read_only(v.density_liquid), read_only(v.density_vapor)};
        if (!kind || !given || !critical || !names) return nullptr;
        for (const Ref& a : arrays)
            if (!a) return nullptr;
        // The item order here is kind, given, liquid, vapor, t, p, density_liquid, density_vapor,
        // critical, names. `state_diagram_from_pickle` reads by these positions, so both must
        // change together.
        Ref data = Ref::steal(PyTuple_Pack(10, kind.get(), given.get(), arrays[0].get(), arrays[1].get(),
                                           arrays[2].get(), arrays[3].get(), arrays[4].get(), arrays[5].get(),
                                           critical.get(), names.get()));
        // The reconstructor is a method on the State type, so unpickling a `PhaseDiagram` calls
        // `State._phase_diagram_from_pickle` with the format and the data tuple.
        PyObject* const state_type = reinterpret_cast<PyObject*>(Class<StateHandle>::type());
        return reduce_to(state_type, "_phase_diagram_from_pickle", std::move(data)).release();
    });
}

/// One row per point, in tracing order.
PyObject* diagram_to_dict(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        if (!parse_no_arguments("PhaseDiagram.to_dict", args, nargs, kwnames)) return nullptr;
        const PhaseDiagramValue& v = diagram_of(self);
        // The first component's name; unknown (empty), it keys the columns by index.
        const std::string unknown;
        const std::span<const std::string> first =
            v.components.empty() ? std::span(&unknown, 1) : std::span(v.components).first(1);
        // The keys come out in this order: temperature, pressure, liquid, vapour, then the two
        // densities. Each column has one entry per traced point.
        return Table()
            .add("temperature", v.t)
            .add("pressure", v.p)
            .add_compositions("liquid_", first, v.liquid)
            .add_compositions("vapor_", first, v.vapor)
            .add("density_liquid", v.density_liquid)
            .add("density_vapor", v.density_vapor)
            .dict()
            .release();
    });
}

// The method table ends with the all-null sentinel entry that Python requires.
PyMethodDef diagram_methods[] = {
    {"__reduce__", fastcall<diagram_reduce>(), instance_flags,
     "__reduce__($self)\n--\n\nPickling and copying: the arrays, the critical states and the component names as\n"
     "plain data.\n"},
    {"to_dict", fastcall<diagram_to_dict>(), instance_flags,
     "to_dict($self)\n--\n\n"
     "The diagram as a table in plain data, one row per point in tracing order:\n"
     "`pandas.DataFrame(diagram.to_dict())` reads it (ozra does not need pandas). The critical points are\n"
     "states: their `to_dict()` gives their rows.\n\n"
     "Returns\n-------\ndict[str, list[float]]\n"
     "    Lists of one value per point: \"temperature\" [K], \"pressure\" [Pa], the mole fraction of the first\n"
     "    component in the liquid and in the vapour, keyed `x_liquid_` and `x_vapor_` and its name\n"
     "    (`x_liquid_methane`; `x_liquid_0` where the name is empty), and \"density_liquid\" and\n"
     "    \"density_vapor\" [mol/m³], all equal to the properties of the diagram.\n"},
    {nullptr, nullptr, 0, nullptr},
};

// Every entry has a null setter, so each attribute is read-only from Python; the table ends with
// the all-null sentinel.
PyGetSetDef diagram_getset[] = {
    {"liquid", get_liquid, nullptr,
     "Mole fraction of the first component in the liquid at each point, in tracing order: from a pure\n"
     "component (0 where the second has a vapour pressure, else 1) to the other or a critical point.\n\n"
     "Returns\n-------\nnumpy.ndarray[float]\n", nullptr},
    {"vapor", get_vapor, nullptr,
     "Mole fraction of the first component in the vapour in equilibrium with the liquid at each point.\n\n"
     "Returns\n-------\nnumpy.ndarray[float]\n", nullptr},
    {"temperature", get_temperature, nullptr,
     "Temperature of each point [K] (the given one throughout for a diagram at a temperature).\n\n"
     "Returns\n-------\nnumpy.ndarray[float]\n", nullptr},
    {"pressure", get_pressure, nullptr,
     "Pressure of each point [Pa] (the given one throughout for a diagram at a pressure).\n\n"
     "Returns\n-------\nnumpy.ndarray[float]\n", nullptr},
    {"density_liquid", get_density_liquid, nullptr,
     "Molar density of the liquid at each point [mol/m³].\n\nReturns\n-------\nnumpy.ndarray[float]\n", nullptr},
    {"density_vapor", get_density_vapor, nullptr,
     "Molar density of the vapour at each point [mol/m³].\n\nReturns\n-------\nnumpy.ndarray[float]\n", nullptr},
    {"critical_points", get_critical_points, nullptr,
     "The mixture critical points at which the diagram ends instead of at a pure component, as states of\n"
     "their feeds: none where it runs from one pure component to the other, one where the given\n"
     "temperature (pressure) lies above one component's critical temperature (pressure) (the last\n"
     "point), two where the critical line of the mixtures dips below it between two components that both\n"
     "have a saturation point (the diagram then runs from the first pure component to its critical\n"
     "point, and from the other critical point to the other pure component).\n\n"
     "Returns\n-------\nlist[State]\n", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

PyObject* state_binary_diagram(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        // Only `eos` is required; `temperature` and `pressure` default to absent and are sorted
        // out by `temperature_or_pressure`.
        static const Signature signature{"State.binary_diagram", {"eos", "temperature", "pressure"}, 1};
        PyObject* a[3];
        if (!parse_arguments(signature, args, nargs, kwnames, a)) return nullptr;
        // The type is checked before `shared_with` so that a wrong object raises a conversion
        // error naming the argument `eos`.
        if (!Class<EosHandle>::get(a[0])) return raise_conversion(a[0], "eos", "EquationOfState");
        const EosHandle eos = shared_with(a[0]);
        std::optional<double> t, p;
        // On success exactly one of `t` and `p` is set, and `has_t` records which one. That choice
        // fixes both `at_temperature` and the meaning of `given`.
        if (!temperature_or_pressure("State.binary_diagram", a[1], a[2], t, p)) return nullptr;
        const bool has_t = t.has_value();
        // The component count is checked after the temperature or pressure is parsed. A bad
        // `temperature` is therefore reported before a wrong equation of state.
        const std::size_t components = eos->components();
        if (components != 2)
            return raise(PyExc_ValueError, "argument 'eos': a binary diagram needs two components, the equation of "
                                           "state has " + std::to_string(components));
        const auto result = binary_diagram(*eos, t, p);
        // Any failure of the tracing, such as a given temperature above both critical
        // temperatures, becomes a RuntimeError carrying the solver's own message.
        if (!result) return raise(PyExc_RuntimeError, result.error().message());
        PhaseDiagramValue v;
        v.at_temperature = has_t;
        v.given = has_t ? *t : *p;
        v.components = component_names(*eos);
        // Each point fills one entry of each of the six vectors, so they all have one length; the
        // pickle loader checks that the lengths match.
        for (const DiagramPoint& point : result->points) {
            v.liquid.push_back(point.x1);
            v.vapor.push_back(point.y1);
            v.t.push_back(point.t);
            v.p.push_back(point.p);
            v.density_liquid.push_back(point.rho_liquid);
            v.density_vapor.push_back(point.rho_vapour);
        }
        for (const DiagramCritical& c : result->critical) {
            // A binary's critical composition follows from the first mole fraction alone: z1 = 0.8
            // gives {0.8, 0.2}.
            const double z[2] = {c.z1, 1.0 - c.z1};
            // The critical state is built from its temperature and density, with the same equation
            // of state as the diagram.
            v.critical_points.push_back(state_at(eos, z, c.point.t, c.point.rho));
        }
        return Class<PhaseDiagramValue>::wrap(std::move(v)).release();
    });
}

PyObject* state_diagram_from_pickle(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        static const Signature signature{"State._phase_diagram_from_pickle", {"format", "data"}, 2};
        PyObject* a[2];
        if (!parse_arguments(signature, args, nargs, kwnames, a)) return nullptr;
        if (!check_pickle_format(a[0], "PhaseDiagram")) return nullptr;
        PyObject* data = a[1];
        // Every malformed-data case raises the same ValueError through this helper.
        const auto damaged = [] { return raise(PyExc_ValueError, "cannot load PhaseDiagram: damaged data"); };
        // Nine items before the component names were kept.
        if (!PyTuple_Check(data) || (PyTuple_GET_SIZE(data) != 9 && PyTuple_GET_SIZE(data) != 10)) return damaged();
        // `PyTuple_GET_ITEM` does no bounds checking and returns borrowed references; it is used
        // only after the size check above, with indices up to 9.
        const auto item = [&](Py_ssize_t k) { return PyTuple_GET_ITEM(data, k); };
        PhaseDiagramValue v;
        // A kind that is not a string, or that fails UTF-8 conversion, counts as damaged data.
        const char* kind = PyUnicode_Check(item(0)) ? PyUnicode_AsUTF8(item(0)) : nullptr;
        if (!kind) return damaged();
        // Only "temperature" and "pressure" are accepted, and any other text is rejected as
        // damaged.
        v.at_temperature = std::string(kind) == "temperature";
        if (!v.at_temperature && std::string(kind) != "pressure") return damaged();
        // `PyFloat_AsDouble` reports failure only through the error indicator, so the check must
        // read `PyErr_Occurred`.
        v.given = PyFloat_AsDouble(item(1));
        if (PyErr_Occurred()) return nullptr;
        // The order is the same as the pickle tuple's items 2 to 7. Every array must have the
        // liquid's length, and at k = 0 the liquid is compared with itself.
        std::vector<double>* arrays[6] = {&v.liquid, &v.vapor, &v.t, &v.p, &v.density_liquid, &v.density_vapor};
        for (Py_ssize_t k = 0; k < 6; ++k) {
            if (!pickled_array(item(k + 2), *arrays[k])) return nullptr;
            if (arrays[k]->size() != v.liquid.size()) return damaged();
        }
        // The critical states are read from a tuple copy of item 8, and an item that is not a
        // State counts as damaged.
        Ref critical = sequence_snapshot(item(8), "critical_points");
        if (!critical) return nullptr;
        for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(critical.get()); ++k) {
            const StateHandle* state = Class<StateHandle>::get(PyTuple_GET_ITEM(critical.get(), k));
            if (!state) return damaged();
            v.critical_points.push_back(*state);
        }
        // A 10-item tuple must name exactly two components.
        if (PyTuple_GET_SIZE(data) == 10) {
            if (!to_strings(item(9), "components", v.components)) return nullptr;
            if (v.components.size() != 2) return damaged();
        } else if (!v.critical_points.empty()) {
            v.components = component_names(*v.critical_points.front()->eos());
        }
        return Class<PhaseDiagramValue>::wrap(std::move(v)).release();
    });
}

// Docstring of the pickle loader, in the signature-line form Python reads for introspection.
const char state_diagram_from_pickle_doc[] =
    "_phase_diagram_from_pickle(format, data)\n--\n\nA PhaseDiagram from the data of its pickle.\n";

// Docstring of `State.binary_diagram`, in the same signature-line form.
const char state_binary_diagram_doc[] =
    "binary_diagram(eos, temperature=None, pressure=None)\n--\n\n"
    "The vapour-liquid diagram of a binary at one temperature (Pxy) or one pressure (Txy): the\n"
    "coexisting liquid and vapour traced by continuation (as `phase_envelope` traces an envelope) in\n"
    "the K-values, the liquid mole fraction and the pressure (temperature), each point solved to\n"
    "fugacities equal to 1e-10. The diagram starts at a pure component whose vapour pressure (boiling\n"
    "temperature) exists, the second component where both have one, and runs to the other pure\n"
    "component, or, where the given temperature (pressure) lies above that one's critical temperature\n"
    "(pressure), to the mixture critical point whose critical temperature (pressure) is the given one\n"
    "(x = y there, the last point). Where the critical line of the mixtures dips below the given\n"
    "temperature (pressure) between two components that both have a saturation point, the diagram\n"
    "runs from each pure component to a critical point (see `critical_points`). Near a critical point\n"
    "the liquid composition may turn back; azeotropes are crossed (x = y there between a liquid and a\n"
    "vapour).\n\n"
    "Parameters\n----------\n"
    "eos : EquationOfState\n    The equation of state, of two components.\n"
    "temperature : float, optional\n    Temperature [K] of a pressure-composition diagram.\n"
    "pressure : float, optional\n    Pressure [Pa] of a temperature-composition diagram.\n\n"
    "Returns\n-------\nPhaseDiagram\n"
    "    The liquid and vapour mole fractions of the first component, the temperature, pressure and\n"
    "    densities of each point in tracing order, and the critical points where the diagram ends at one.\n\n"
    "Raises\n------\n"
    "TypeError\n    When neither or both of `temperature` and `pressure` are given.\n"
    "ValueError\n    When the equation of state does not have two components.\n"
    "RuntimeError\n    When the given temperature (pressure) is above both components' critical ones,\n"
    "    or the tracing or the critical point fails; the message says where.\n";

// Registers the Python type `ozra.PhaseDiagram` with its docstring, its method and getset tables,
// and its repr.
template <>
const ClassDef Class<PhaseDiagramValue>::def{
    "ozra.PhaseDiagram",
    "A binary's vapour-liquid diagram at one temperature or pressure, from `State.binary_diagram`: the\n"
    "liquid and vapour mole fractions of the first component, the temperatures, pressures and densities,\n"
    "and the critical points where the diagram ends at one.",
    diagram_methods, diagram_getset, diagram_repr};

}  // namespace ozra::py
