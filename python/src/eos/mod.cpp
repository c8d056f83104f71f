/*
 * Binds the Python `EquationOfState` type to `Eos`. Each property method turns (t, d, x) and its
 * integer keywords into C++ values, calls the matching `Eos` member and converts the result back.
 * `OZRA_PROPERTIES` is expanded twice, once for the functions and once for the method table, so
 * every property gets its function and its entry from one list. `shared_with` gives states a
 * handle whose deleter holds a reference to the Python object, and `python_eos` reads that object
 * back out of the deleter. `__reduce__` dispatches on the residual model, and the class definition
 * adds each model's own method tables.
 */
#include <array>
#include <memory>
#include <span>
#include <tuple>
#include <variant>

#include "eos/handle.hpp"
#include "eos/model_methods.hpp"
#include "objects.hpp"
#include "properties.hpp"
#include "util/args.hpp"
#include "util/convert.hpp"
#include "util/docs.hpp"
#include "util/keywords.hpp"
#include "util/pickle.hpp"

namespace ozra::py {
namespace {

/// Deleter of a state's handle: it owns a reference to the Python object that owns the equation of
/// state, not the equation of state itself. States are released under the interpreter lock.
struct PythonOwner {
    // The reference taken by `Py_NewRef` in `shared_with`. It is released once, when the last copy
    // of the handle goes.
    PyObject* object;
    // The `Eos` pointer is ignored: it belongs to the handle inside `object`, so dropping the
    // reference is the whole release.
    void operator()(const Eos*) const noexcept { Py_DECREF(object); }
};

/// A property's parameters, t, d and x, then its integer keywords; the most any property has.
constexpr std::size_t max_parameters = 8;

/// The point (t, d, x) of a property method.
struct Point {
    double t;
    double d;
    CompositionView x;
};

/// Converts (t, d, x) in that order, the first failure naming its parameter, then the keywords.
template <std::size_t K>
[[gnu::noinline]] bool parse_any_point(const Signature& signature, const std::array<IntKeyword, K>& keywords,
                                       const Eos& eos, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                                       Point& point, std::array<long, K>& values) {
    // Sized for the largest signature, so one array serves every K. Slots from 3 onward hold the
    // keywords in order.
    PyObject* a[max_parameters];
    if (!parse_arguments(signature, args, nargs, kwnames, a)) return false;
    // Conversion follows parameter order, so with two bad arguments the error names t before d,
    // and d before x.
    const auto t = to_double(a[0], "t");
    if (!t) return false;
    const auto d = to_double(a[1], "d");
    if (!d) return false;
    if (!to_composition(a[2], eos.components(), point.x)) return false;
    point.t = *t;
    point.d = *d;
    // The keywords start right after t, d and x.
    return to_keywords(keywords, a + 3, values);
}

/// The point and the values of the keywords (their defaults where omitted).
template <std::size_t K>
bool parse_point(const Signature& signature, const std::array<IntKeyword, K>& keywords, const Eos& eos,
                 PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, Point& point, std::array<long, K>& values) {
    // The common call, three positional floats, needs neither the parser nor float().
    if (!kwnames && nargs == 3 && PyFloat_CheckExact(args[0]) && PyFloat_CheckExact(args[1])) {
        // Only exact floats take this path. A call like `eos.method(300.0, 1000.0, x)` skips the
        // parser, but `eos.method(300, 1000.0, x)` (int t) or any keyword argument falls through
        // to `parse_any_point`. x is not checked here because `to_composition` converts it in both
        // paths.
        point.t = PyFloat_AS_DOUBLE(args[0]);
        point.d = PyFloat_AS_DOUBLE(args[1]);
        for (std::size_t k = 0; k < K; ++k) values[k] = keywords[k].fallback;
        return to_composition(args[2], eos.components(), point.x);
    }
    // Keywords, other argument counts, non-float t or d and float subclasses all end up here.
    return parse_any_point(signature, keywords, eos, args, nargs, kwnames, point, values);
}

/// `core(eos, t, d, x, keywords...)` at the point the arguments give, as a Python object.
template <class Result, std::size_t K, class Core>
PyObject* property(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                   const Signature& signature, const std::array<IntKeyword, K>& keywords, Core core) {
    // `parse_any_point` writes 3 + K slots into an array of `max_parameters`. For example, K = 2
    // needs 5 of the 8 slots.
    static_assert(3 + K <= max_parameters);
    return guarded([&]() -> PyObject* {
        // The handle held by `self` is dereferenced to reach the `Eos` shared by all its states.
        const Eos& eos = *Class<EosHandle>::self(self);
        Point point;
        std::array<long, K> values;
        if (!parse_point(signature, keywords, eos, args, nargs, kwnames, point, values)) return nullptr;
        // `std::apply` spreads the keyword values into trailing `long` arguments in declaration
        // order. With K = 0 the call is just `core(eos, t, d, x)`.
        const Result result = std::apply([&](auto... k) { return core(eos, point.t, point.d, point.x, k...); }, values);
        // The conversion is picked by `Result`, which each property names through
        // `OZRA_RESULT_TYPE_`.
        return to_python(result);
    });
}

// `Eos::ideal_gas_pressure` is static and takes no composition, so `self` is unused and there is
// no fast path. Arguments still go through the same parser and `to_double`.
PyObject* ideal_gas_pressure(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        static const Signature signature{"EquationOfState.ideal_gas_pressure", {"t", "d"}, 2};
        PyObject* a[2];
        if (!parse_arguments(signature, args, nargs, kwnames, a)) return nullptr;
        const auto t = to_double(a[0], "t");
        if (!t) return nullptr;
        const auto d = to_double(a[1], "d");
        if (!d) return nullptr;
        return PyFloat_FromDouble(Eos::ideal_gas_pressure(*t, *d));
    });
}

/// The method of each property that `EquationOfState` offers (properties.hpp).
#define OZRA_EOS_METHOD(NAME, RESULT, ON, KEYWORDS, ...)                                                           \
    OZRA_ON_EOS_##ON(PyObject* NAME(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {  \
        static constexpr Signature signature{"EquationOfState." #NAME,                                            \
                                             {"t", "d", "x" OZRA_KEYWORDS_NAMES_##KEYWORDS}, 3};                   \
        return property<OZRA_RESULT_TYPE_##RESULT>(                                                                \
            self, args, nargs, kwnames, signature, keywords_##KEYWORDS,                                            \
            [](const Eos& eos, double t, double d, std::span<const double> x, auto... k) {                         \
                return eos.NAME(t, d, x, k...);                                                                    \
            });                                                                                                    \
    })
// One function per property row in which `OZRA_ON_EOS_` keeps the text. Its signature lists t, d,
// x followed by the keyword names, and its lambda forwards to the `Eos` member of the same name.
OZRA_PROPERTIES(OZRA_EOS_METHOD)
#undef OZRA_EOS_METHOD

PyObject* reduce(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        static const Signature signature{"EquationOfState.__reduce__", {}, 0};
        // An empty signature, so any argument at all is rejected.
        if (!parse_arguments(signature, args, nargs, kwnames, nullptr)) return nullptr;
        const Eos& eos = *Class<EosHandle>::self(self);
        // `std::visit` needs a `reduce_eos` overload for every model alternative of the residual,
        // or this fails to compile. `release` hands the new reference to Python.
        return std::visit([](const auto& model) { return reduce_eos(model); }, eos.residual().model()).release();
    });
}

// Docstrings start with "name($self, ...)\n--\n\n", the form CPython reads as a text signature.
// Each property's docstring is assembled by literal concatenation from its description, formula,
// keyword docs and return doc. The table ends with an empty sentinel entry.
PyMethodDef eos_methods[] = {
    {"ideal_gas_pressure", fastcall<ideal_gas_pressure>(), instance_flags,
     "ideal_gas_pressure($self, t, d)\n--\n\n"
     "Calculate the ideal gas pressure:\n\n`Pⁱᵍ(T,ρ) = ρ R T`\n\nUnit: Pa.\n\n"
     "Parameters\n----------\nt : float\n    Temperature [K]\nd : float\n    Density [mol/m3]\n\n" OZRA_RETURNS_FLOAT},
/// The table entry and docstring of each property's method (properties.hpp).
#define OZRA_EOS_ENTRY(NAME, RESULT, ON, KEYWORDS, DESCRIPTION, FORMULA, ...)                                     \
    OZRA_ON_EOS_##ON({#NAME, fastcall<NAME>(), instance_flags,                                                    \
                      #NAME "($self, t, d, x" OZRA_KEYWORDS_##KEYWORDS ")\n--\n\n" DESCRIPTION ", defined as:\n\n`" \
                      FORMULA "`\n\n"                                                                             \
                      "Parameters\n----------\nt : float\n    Temperature [K]\nd : float\n    Density [mol/m3]\n"   \
                      "x : numpy.ndarray[float]\n    Mole fractions\n" OZRA_KEYWORDS_DOC_##KEYWORDS "\n"           \
                          OZRA_RETURNS_##RESULT},)
    OZRA_PROPERTIES(OZRA_EOS_ENTRY)
#undef OZRA_EOS_ENTRY
    {"__reduce__", fastcall<reduce>(), instance_flags,
     "__reduce__($self)\n--\n\n"
     "Pickling and copying: the model's factory with its parameters, which pickle as the records and\n"
     "options they were assembled from.\n"},
    {nullptr, nullptr, 0, nullptr},
};

// Builds a new list from the names on every access.
PyObject* properties_components(PyObject* self, void*) {
    return guarded([&]() -> PyObject* { return new_string_list(Class<Properties>::self(self).names).release(); });
}

// Builds a new array from the molar weights on every access.
PyObject* properties_molar_weight(PyObject* self, void*) {
    return guarded([&]() -> PyObject* { return new_array(Class<Properties>::self(self).molar_weight).release(); });
}

PyObject* properties_repr(PyObject* self) {
    return guarded([&]() -> PyObject* {
        const Properties& p = Class<Properties>::self(self);
        // The component names are each quoted and bracketed, and the molar weights are printed as
        // a list wrapped in `Some(...)`.
        const std::string text = "Properties(components: " +
                                 text::bracketed(p.names, [](const std::string& n) { return text::quoted(n); }) +
                                 ", molar_weight: Some(" + text::debug_list(p.molar_weight) + "))";
        return new_string(text).release();
    });
}

// Both setters are null, so both attributes are read-only.
PyGetSetDef properties_getset[] = {
    {"components", properties_components, nullptr, "Component names, in component order.\n\nReturns\n-------\nlist[str]\n",
     nullptr},
    {"molar_weight", properties_molar_weight, nullptr,
     "Molar weights of the components, as given in the records. Unit: g/mol (the parameter files'\n"
     "unit, which `mass_density` and `speed_of_sound` take them in).\n\nReturns\n-------\nnumpy.ndarray[float]\n",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// The new handle aliases the same `Eos` as the object's own handle but carries a fresh reference
// to the object. The `Eos` therefore lives at least as long as every state made from it.
EosHandle shared_with(PyObject* eos_object) {
    const EosHandle& own = Class<EosHandle>::self(eos_object);
    return EosHandle(own.get(), PythonOwner{Py_NewRef(eos_object)});
}

// Handles from `shared_with` return the object they came from, so states sharing an
// `EquationOfState` give back the same Python object. Any other handle is wrapped in a new one.
Ref python_eos(const EosHandle& handle) {
    if (const auto* owner = std::get_deleter<PythonOwner>(handle)) return Ref::borrow(owner->object);
    return Class<EosHandle>::wrap(handle);
}

// The model tables merged into `EquationOfState` after `eos_methods`. Each one ends with an empty
// entry.
PyMethodDef* const model_methods[] = {cubic_eos_methods, cpa_eos_methods, array_eos_methods, derivative_eos_methods};

template <>
const ClassDef Class<EosHandle>::def{"ozra.eos.EquationOfState",
                                     "A Equation of State.\n\nCan be used individually or to create a `State` object.",
                                     eos_methods,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     model_methods};

// `Properties` has no methods, only the two read-only getters and `properties_repr`.
template <>
const ClassDef Class<Properties>::def{"ozra.Properties",
                                      "Properties of the Equation of State.\n\nComponents names and molar weights. ",
                                      nullptr, properties_getset, properties_repr};

}  // namespace ozra::py
