#include <memory>
#include <variant>

#include "eos/handle.hpp"
#include "eos/model_methods.hpp"
#include "objects.hpp"
#include "util/args.hpp"
#include "util/convert.hpp"
#include "util/docs.hpp"
#include "util/pickle.hpp"

namespace ozra::py {
namespace {

/// Deleter of a state's handle: it owns a reference to the Python object that owns the equation of
/// state, not the equation of state itself. States are released under the interpreter lock.
struct PythonOwner {
    PyObject* object;
    void operator()(const Eos*) const noexcept { Py_DECREF(object); }
};

#define OZRA_TDX_SECTION                                                                           \
    "Parameters\n----------\nt : float\n    Temperature [K]\nd : float\n    Density [mol/m3]\n" \
    "x : numpy.ndarray[float]\n    Mole fractions\n\n"

using ScalarProperty = double (Eos::*)(double, double, std::span<const double>) const;
using VectorProperty = DVec (Eos::*)(double, double, std::span<const double>) const;

/// Converts (t, d, x) in that order, the first failure naming its parameter.
struct Point {
    double t;
    double d;
    CompositionView x;
};

[[gnu::noinline]] bool parse_any_point(const char* function, const Eos& eos, PyObject* const* args, Py_ssize_t nargs,
                                       PyObject* kwnames, Point& point) {
    const Signature signature{function, {"t", "d", "x"}, 3};
    PyObject* a[3];
    if (!parse_arguments(signature, args, nargs, kwnames, a)) return false;
    const auto t = to_double(a[0], "t");
    if (!t) return false;
    const auto d = to_double(a[1], "d");
    if (!d) return false;
    if (!to_composition(a[2], eos.components(), point.x)) return false;
    point.t = *t;
    point.d = *d;
    return true;
}

bool parse_point(const char* function, const Eos& eos, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                 Point& point) {
    // The common call, three positional floats, needs neither the parser nor float().
    if (!kwnames && nargs == 3 && PyFloat_CheckExact(args[0]) && PyFloat_CheckExact(args[1])) {
        point.t = PyFloat_AS_DOUBLE(args[0]);
        point.d = PyFloat_AS_DOUBLE(args[1]);
        return to_composition(args[2], eos.components(), point.x);
    }
    return parse_any_point(function, eos, args, nargs, kwnames, point);
}

template <ScalarProperty property>
PyObject* scalar(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, const char* function) {
    return guarded([&]() -> PyObject* {
        const Eos& eos = *Class<EosHandle>::self(self);
        Point point;
        if (!parse_point(function, eos, args, nargs, kwnames, point)) return nullptr;
        return PyFloat_FromDouble((eos.*property)(point.t, point.d, point.x));
    });
}

template <VectorProperty property>
PyObject* vector(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, const char* function) {
    return guarded([&]() -> PyObject* {
        const Eos& eos = *Class<EosHandle>::self(self);
        Point point;
        if (!parse_point(function, eos, args, nargs, kwnames, point)) return nullptr;
        return new_array((eos.*property)(point.t, point.d, point.x)).release();
    });
}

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

PyObject* pressure(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return scalar<&Eos::pressure>(self, args, nargs, kwnames, "EquationOfState.pressure");
}
PyObject* helmholtz(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return scalar<&Eos::helmholtz>(self, args, nargs, kwnames, "EquationOfState.helmholtz");
}
PyObject* tv_entropy(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return scalar<&Eos::tv_entropy>(self, args, nargs, kwnames, "EquationOfState.tv_entropy");
}
PyObject* compressibility(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return scalar<&Eos::compressibility>(self, args, nargs, kwnames, "EquationOfState.compressibility");
}
PyObject* gibbs(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return scalar<&Eos::gibbs>(self, args, nargs, kwnames, "EquationOfState.gibbs");
}
PyObject* lnphi(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return vector<&Eos::lnphi>(self, args, nargs, kwnames, "EquationOfState.lnphi");
}
PyObject* chem_pot(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return vector<&Eos::chem_pot>(self, args, nargs, kwnames, "EquationOfState.chem_pot");
}

PyObject* reduce(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        static const Signature signature{"EquationOfState.__reduce__", {}, 0};
        if (!parse_arguments(signature, args, nargs, kwnames, nullptr)) return nullptr;
        const Eos& eos = *Class<EosHandle>::self(self);
        return std::visit([](const auto& model) { return reduce_eos(model); }, eos.residual().model()).release();
    });
}

PyMethodDef eos_methods[] = {
    {"ideal_gas_pressure", fastcall<ideal_gas_pressure>(), instance_flags,
     "ideal_gas_pressure($self, t, d)\n--\n\n"
     "Calculate the ideal gas pressure:\n\n`Pⁱᵍ(T,ρ) = ρ R T`\n\n"
     "Parameters\n----------\nt : float\n    Temperature [K]\nd : float\n    Density [mol/m3]\n\n" OZRA_RETURNS_FLOAT},
    {"pressure", fastcall<pressure>(), instance_flags,
     "pressure($self, t, d, x)\n--\n\nPressure `[Pa]`, defined as:\n\n`P(T,ρ,x) = ZρRT`\n\n" OZRA_TDX_SECTION
         OZRA_RETURNS_FLOAT},
    {"helmholtz", fastcall<helmholtz>(), instance_flags,
     "helmholtz($self, t, d, x)\n--\n\nResidual Helmholtz free energy `[J / mol]`, defined as:\n\n"
     "`Aʳ(T,ρ,x) = RT ⋅ F`\n\n" OZRA_TDX_SECTION OZRA_RETURNS_FLOAT},
    {"tv_entropy", fastcall<tv_entropy>(), instance_flags,
     "tv_entropy($self, t, d, x)\n--\n\nResidual TV Entropy `[J / mol / K]`, defined as:\n\n"
     "`Sʳ(T,ρ,x) = R(- F - T∂F/∂T)`\n\n" OZRA_TDX_SECTION OZRA_RETURNS_FLOAT},
    {"compressibility", fastcall<compressibility>(), instance_flags,
     "compressibility($self, t, d, x)\n--\n\nCompressibility factor, defined as:\n\n"
     "`Z(T,ρ,x) = Zⁱᵍ + Zʳ = 1 - V∂F/∂V`\n\n" OZRA_TDX_SECTION OZRA_RETURNS_FLOAT},
    {"lnphi", fastcall<lnphi>(), instance_flags,
     "lnphi($self, t, d, x)\n--\n\nNatural logarithm of the fugacity coefficient, defined as:\n\n"
     "`ln(ϕᵢ) = ∂F/∂nᵢ - ln(Z)`\n\n" OZRA_TDX_SECTION OZRA_RETURNS_ARRAY},
    {"chem_pot", fastcall<chem_pot>(), instance_flags,
     "chem_pot($self, t, d, x)\n--\n\nResidual TP Chemical potential in `[J / mol]`, defined as:\n\n"
     "`μᵢʳ(T,P,x) = RTln(ϕᵢ)`\n\n" OZRA_TDX_SECTION OZRA_RETURNS_ARRAY},
    {"gibbs", fastcall<gibbs>(), instance_flags,
     "gibbs($self, t, d, x)\n--\n\nResidual Gibbs energy in `[J / mol]`, defined as:\n\n"
     "`Gʳ(T,P,x) = Aʳ + RTZʳ - RTln(Z)`\n\n" OZRA_TDX_SECTION OZRA_RETURNS_FLOAT},
    {"__reduce__", fastcall<reduce>(), instance_flags,
     "__reduce__($self)\n--\n\n"
     "Pickling and copying: the model's factory with its parameters, which pickle as the records and\n"
     "options they were assembled from.\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyObject* properties_components(PyObject* self, void*) {
    return guarded([&]() -> PyObject* { return new_string_list(Class<Properties>::self(self).names).release(); });
}

PyObject* properties_molar_weight(PyObject* self, void*) {
    return guarded([&]() -> PyObject* { return new_array(Class<Properties>::self(self).molar_weight).release(); });
}

PyObject* properties_repr(PyObject* self) {
    return guarded([&]() -> PyObject* {
        const Properties& p = Class<Properties>::self(self);
        const std::string text = "Properties(components: " +
                                 text::bracketed(p.names, [](const std::string& n) { return text::quoted(n); }) +
                                 ", molar_weight: Some(" + text::debug_list(p.molar_weight) + "))";
        return new_string(text).release();
    });
}

PyGetSetDef properties_getset[] = {
    {"components", properties_components, nullptr, "Component names, in component order.\n\nReturns\n-------\nlist[str]\n",
     nullptr},
    {"molar_weight", properties_molar_weight, nullptr,
     "Molar weights of the components, as given in the records.\n\nReturns\n-------\nnumpy.ndarray[float]\n", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

EosHandle shared_with(PyObject* eos_object) {
    const EosHandle& own = Class<EosHandle>::self(eos_object);
    return EosHandle(own.get(), PythonOwner{Py_NewRef(eos_object)});
}

Ref python_eos(const EosHandle& handle) {
    if (const auto* owner = std::get_deleter<PythonOwner>(handle)) return Ref::borrow(owner->object);
    return Class<EosHandle>::wrap(handle);
}

PyMethodDef* const model_methods[] = {cubic_eos_methods, cpa_eos_methods, array_eos_methods, derivative_eos_methods};

template <>
const ClassDef Class<EosHandle>::def{"ozra.eos.EquationOfState",
                                     "A Equation of State.\n\nCan be used individually or to create a `State` object.",
                                     eos_methods,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     model_methods};

template <>
const ClassDef Class<Properties>::def{"ozra.Properties",
                                      "Properties of the Equation of State.\n\nComponents names and molar weights. ",
                                      nullptr, properties_getset, properties_repr};

}  // namespace ozra::py
