/*
 * Exposes `ozra.scaling.Dehlouz` to Python as a wrapper around a `PyScaling` value. `construct`
 * binds a State and a parameter sequence, builds the `PyScaling` and wraps it. `viscosity`,
 * `xscaling` and `yscaling` all go through `of_sc`, which parses one float `sc` and calls the
 * matching `PyScaling` member on the instance. `__reduce__` rebuilds the constructor call from the
 * stored state and parameters, so pickling and copying run through `construct` and `to_parameters`
 * again. The repr is the `PyScaling` display text.
 */
#include <string>
#include <vector>

#include "objects.hpp"
#include "util/args.hpp"
#include "util/convert.hpp"
#include "util/pickle.hpp"

namespace ozra::py {
namespace {

/// Any sequence (not a str) of exactly six numbers; the length is checked before the elements.
bool to_parameters(PyObject* object, PyScaling::Parameters& out) {
    constexpr const char* name = "parameters";
    // A str is rejected before the sequence checks, so "abcdef" fails as a conversion error on
    // 'parameters' instead of failing on its characters one by one.
    if (PyUnicode_Check(object) || !PySequence_Check(object)) return raise_conversion(object, name, "Sequence"), false;
    // `PySequence_Fast` returns a new list or tuple view, which the Ref owns; on failure it is
    // null with the Python error already set.
    Ref sequence = Ref::steal(PySequence_Fast(object, "expected a sequence"));
    if (!sequence) return false;
    const auto length = static_cast<std::size_t>(PySequence_Fast_GET_SIZE(sequence.get()));
    // `out.size()` is the fixed length of `Parameters`; a list one short raises TypeError
    // "argument 'parameters': expected a sequence of length N (got N-1)" before any element is
    // converted.
    if (length != out.size()) {
        raise(PyExc_TypeError, std::string("argument '") + name + "': expected a sequence of length " +
                                   std::to_string(out.size()) + " (got " + std::to_string(length) + ")");
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        // Each element is converted with the argument name 'parameters'. The first failure returns
        // false with `out` partly written, and `construct` then never uses it.
        const auto value = to_double(PySequence_Fast_GET_ITEM(sequence.get(), static_cast<Py_ssize_t>(i)), name);
        if (!value) return false;
        out[i] = *value;
    }
    return true;
}

/// `Dehlouz(state, parameters)`: the call's tuple and dict are bound like every other method's arguments.
PyObject* construct(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&]() -> PyObject* {
        static const Signature signature{"Dehlouz", {"state", "parameters"}, 2};
        // Copies the positional arguments into a vector so the keyword values can be appended
        // after them, giving the vectorcall layout that `parse_arguments` expects: positionals
        // first, then keyword values in `kwnames` order.
        std::vector<PyObject*> values(&PyTuple_GET_ITEM(args, 0), &PyTuple_GET_ITEM(args, 0) + PyTuple_GET_SIZE(args));
        Ref kwnames;
        if (kwargs && PyDict_GET_SIZE(kwargs) > 0) {
            // Names and values come from the same `PyDict_Next` pass, so the k-th name always
            // pairs with `values[nargs + k]`. `Py_NewRef` is needed because `PyTuple_SET_ITEM`
            // steals a reference and the dict keeps its own.
            kwnames = Ref::steal(PyTuple_New(PyDict_GET_SIZE(kwargs)));
            if (!kwnames) return nullptr;
            Py_ssize_t position = 0, k = 0;
            PyObject *key, *value;
            while (PyDict_Next(kwargs, &position, &key, &value)) {
                PyTuple_SET_ITEM(kwnames.get(), k++, Py_NewRef(key));
                values.push_back(value);
            }
        }
        PyObject* a[2];
        // The positional count is the tuple's size, so the parser knows where the keyword values
        // start in `values`.
        if (!parse_arguments(signature, values.data(), PyTuple_GET_SIZE(args), kwnames.get(), a)) return nullptr;
        const StateHandle* state = Class<StateHandle>::get(a[0]);
        if (!state) return raise_conversion(a[0], "state", "State");
        PyScaling::Parameters parameters;
        if (!to_parameters(a[1], parameters)) return nullptr;
        // The new Python object is handed to the caller as a new reference; the Ref gives up
        // ownership through `release`.
        return Class<PyScaling>::wrap(PyScaling(*state, parameters)).release();
    });
}

/// One method of sc: parses `sc` and evaluates `compute(scaling, sc)`.
template <class F>
PyObject* of_sc(const char* function, PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                F compute) {
    return guarded([&]() -> PyObject* {
        // Not static, unlike the other signatures, because the function name differs between the
        // three callers.
        const Signature signature{function, {"sc"}, 1};
        PyObject* a[1];
        if (!parse_arguments(signature, args, nargs, kwnames, a)) return nullptr;
        const auto sc = to_double(a[0], "sc");
        if (!sc) return nullptr;
        // `self` is assumed to be a Dehlouz instance; every result is returned as a Python float.
        return PyFloat_FromDouble(compute(Class<PyScaling>::self(self), *sc));
    });
}

PyObject* viscosity(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return of_sc("Dehlouz.viscosity", self, args, nargs, kwnames,
                 [](const PyScaling& s, double sc) { return s.viscosity(sc); });
}
PyObject* xscaling(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return of_sc("Dehlouz.xscaling", self, args, nargs, kwnames, [](const PyScaling& s, double sc) { return s.x(sc); });
}
PyObject* yscaling(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return of_sc("Dehlouz.yscaling", self, args, nargs, kwnames, [](const PyScaling& s, double sc) { return s.y(sc); });
}

PyObject* dehlouz_repr(PyObject* self) {
    return guarded([&]() -> PyObject* { return new_string(Class<PyScaling>::self(self).display()).release(); });
}

// The shared Parameters section, joined by literal concatenation into the docstrings of the three
// `sc` methods.
#define OZRA_SC_PARAMETER                                                                                   \
    "Parameters\n----------\nsc : float\n"                                                                \
    "    Residual entropy at (Tc, Pc) from the equation of state, Sʳ/R (dimensionless, like the\n"      \
    "    residual entropy of the state).\n\n"

/// `Dehlouz(state, parameters)` again: the entropy and reference viscosity are computed from the state.
PyObject* reduce(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        static const Signature signature{"Dehlouz.__reduce__", {}, 0};
        if (!parse_arguments(signature, args, nargs, kwnames, nullptr)) return nullptr;
        const PyScaling& scaling = Class<PyScaling>::self(self);
        // Rebuilds exactly what `construct` accepts: the State object, plus the parameters as a
        // new list of floats. Loading a pickle therefore passes the same validation as a direct
        // call.
        Ref state = Class<StateHandle>::wrap(scaling.state());
        Ref list = Ref::steal(PyList_New(0));
        if (!state || !list) return nullptr;
        for (const double p : scaling.parameters()) {
            Ref number = new_float(p);
            if (!number || PyList_Append(list.get(), number.get()) < 0) return nullptr;
        }
        Ref call_args = Ref::steal(PyTuple_Pack(2, state.get(), list.get()));
        if (!call_args) return nullptr;
        // The type itself is the callable, so loading calls `Dehlouz(state, [p0, ...])`.
        return reduce_value(reinterpret_cast<PyObject*>(Py_TYPE(self)), call_args.get()).release();
    });
}

// Method table, closed by the null sentinel entry.
PyMethodDef methods[] = {
    {"__reduce__", fastcall<reduce>(), instance_flags,
     "__reduce__($self)\n--\n\nPickling and copying: `Dehlouz(state, parameters)`.\n"},
    {"viscosity", fastcall<viscosity>(), instance_flags,
     "viscosity($self, sc)\n--\n\nComputes viscosity [Pa.s]\n\n"
     "`η = η_ref exp(Y)`, with the Rosenfeld reference viscosity `η_ref`.\n\n" OZRA_SC_PARAMETER
     "Returns\n-------\nfloat\n"},
    {"xscaling", fastcall<xscaling>(), instance_flags,
     "xscaling($self, sc)\n--\n\nComputes X variable of entropy scaling\n\n"
     "`X = -r - ln(r)`, `r = s / sc`.\n\n" OZRA_SC_PARAMETER "Returns\n-------\nfloat\n"},
    {"yscaling", fastcall<yscaling>(), instance_flags,
     "yscaling($self, sc)\n--\n\nComputes Y variable of entropy scaling: ln(ηreal/ηref)\n\n"
     "`Y = [(p0 + p1 s) / (exp(p4 X) + 1) + (p2 + p3 s) / (exp(-p4 X) + 1)] X + p5 / sc`.\n\n" OZRA_SC_PARAMETER
     "Returns\n-------\nfloat\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// No getset table is given, so the state and parameters are reachable only through `__reduce__`
// and the methods.
template <>
const ClassDef Class<PyScaling>::def{
    "ozra.scaling.Dehlouz",
    "Dehlouz(state, parameters)\n--\n\n"
    "Entropy-scaling viscosity of a state with the correlation of Dehlouz et al. (2021).\n\n"
    "From the state's residual entropy s = Sʳ/R and a critical residual entropy sc:\n\n"
    "`X = -r - ln(r)`, `r = s / sc`;\n"
    "`Y = ln(η/η_ref) = [(p0 + p1 s) / (exp(p4 X) + 1) + (p2 + p3 s) / (exp(-p4 X) + 1)] X + p5 / sc`;\n"
    "`η = η_ref exp(Y)`,\n\n"
    "where `η_ref = (N_A ρ)^(2/3) sqrt(m k_B T)` is the reference viscosity of Rosenfeld (1999), m the\n"
    "mass of one molecule of the mean molar weight Σ xᵢMᵢ (molar weights in g/mol).\n\n"
    "Parameters\n----------\n"
    "state : State\n    The state the viscosity is evaluated at.\n"
    "parameters : sequence of float\n    The six correlation parameters p0 ... p5.\n",
    methods, nullptr, dehlouz_repr, construct};

}  // namespace ozra::py
