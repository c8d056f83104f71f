// Derivatives of the residual Helmholtz energy from the derivative engine: the reduced derivatives
// A^r_{nt,nd} of an EquationOfState and the derivatives of ln phi of a State.
#include <climits>
#include <optional>
#include <string>

#include "eos/model_methods.hpp"
#include "objects.hpp"
#include "phase_equilibrium/fugacity.hpp"
#include "util/args.hpp"
#include "util/convert.hpp"

namespace ozra::py {
namespace {

constexpr int max_nt = 2;
constexpr int max_nd = 3;

/// An order of differentiation: an int (or an object with __index__) from 0 to `largest` (0 when
/// omitted), else ValueError naming the allowed range (TypeError for what is no integer).
std::optional<int> to_order(PyObject* object, const char* name, int largest) {
    if (!object) return 0;
    const auto value = to_int(object, name);
    if (value && (*value < 0 || *value > largest)) {
        raise(PyExc_ValueError, std::string("argument '") + name + "': must be an integer from 0 to " +
                                    std::to_string(largest) + " (got " + std::to_string(*value) + ")");
        return std::nullopt;
    }
    return value;
}

PyObject* helmholtz_derivative(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        static const Signature signature{"EquationOfState.helmholtz_derivative",
                                         {"temperature", "density", "x", "nt", "nd"}, 3};
        PyObject* a[5];
        if (!parse_arguments(signature, args, nargs, kwnames, a)) return nullptr;
        const Eos& eos = *Class<EosHandle>::self(self);
        const auto t = to_double(a[0], "temperature");
        if (!t) return nullptr;
        const auto rho = to_double(a[1], "density");
        if (!rho) return nullptr;
        CompositionView x;
        if (!to_composition(a[2], eos.components(), x)) return nullptr;
        const auto nt = to_order(a[3], "nt", max_nt);
        if (!nt) return nullptr;
        const auto nd = to_order(a[4], "nd", max_nd);
        if (!nd) return nullptr;
        return PyFloat_FromDouble(reduced_derivative(eos.residual(), *t, *rho, x, *nt, *nd));
    });
}

/// {"helmholtz": value, "pressure": value}
Ref shares(const ContributionValue& value) {
    Ref out = Ref::steal(PyDict_New());
    if (!out) return out;
    for (const auto& [key, number] : {std::pair{"helmholtz", value.helmholtz}, std::pair{"pressure", value.pressure}}) {
        Ref item = new_float(number);
        if (!item || PyDict_SetItemString(out.get(), key, item.get()) < 0) return {};
    }
    return out;
}

PyObject* contributions(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        static const Signature signature{"EquationOfState.contributions", {"temperature", "density", "x"}, 3};
        PyObject* a[3];
        if (!parse_arguments(signature, args, nargs, kwnames, a)) return nullptr;
        const Eos& eos = *Class<EosHandle>::self(self);
        const auto t = to_double(a[0], "temperature");
        if (!t) return nullptr;
        const auto rho = to_double(a[1], "density");
        if (!rho) return nullptr;
        CompositionView x;
        if (!to_composition(a[2], eos.components(), x)) return nullptr;
        Ref out = Ref::steal(PyDict_New());
        if (!out) return nullptr;
        for (const ContributionValue& value : eos.residual().contributions(*t, *rho, x)) {
            Ref item = shares(value);
            if (!item) return nullptr;
            Ref key = new_string(value.name);
            if (!key || PyDict_SetItem(out.get(), key.get(), item.get()) < 0) return nullptr;
        }
        return out.release();
    });
}

}  // namespace

PyObject* state_lnphi_derivatives(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        static const Signature signature{"State.lnphi_derivatives", {}, 0};
        if (!parse_arguments(signature, args, nargs, kwnames, nullptr)) return nullptr;
        const PyState& state = *Class<StateHandle>::self(self);
        LnPhiDerivatives d;
        lnphi_derivatives(*state.eos(), state.temperature(), state.density(), state.composition(), true, d);
        Ref out = Ref::steal(PyDict_New());
        if (!out) return nullptr;
        const std::pair<const char*, Ref> items[] = {
            {"t", new_array(d.dt)}, {"p", new_array(d.dp)}, {"n", new_matrix(d.dn)}};
        for (const auto& [key, value] : items) {
            if (!value || PyDict_SetItemString(out.get(), key, value.get()) < 0) return nullptr;
        }
        return out.release();
    });
}

PyMethodDef derivative_eos_methods[] = {
    {"helmholtz_derivative", fastcall<helmholtz_derivative>(), instance_flags,
     "helmholtz_derivative($self, temperature, density, x, nt=0, nd=0)\n--\n\n"
     "Reduced derivative of the residual Helmholtz energy at fixed composition:\n\n"
     "`Aʳₙₜ,ₙ𝒹 = τⁿᵗ δⁿᵈ ∂ⁿᵗ⁺ⁿᵈ(Aʳ/RT) / ∂τⁿᵗ ∂δⁿᵈ`, with `τ = 1/T` and `δ = ρ`\n\n"
     "(the convention of multiparameter equations of state, Lemmon & Span, 2006), exact to rounding:\n"
     "forward-mode automatic differentiation of the model's residual, no finite differences. For\n"
     "example `Z = 1 + Aʳ₀₁` and `cᵥʳ/R = -Aʳ₂₀`.\n\n"
     "Parameters\n----------\n"
     "temperature : float\n    Temperature [K]\n"
     "density : float\n    Molar density [mol/m3]\n"
     "x : numpy.ndarray[float]\n    Mole fractions\n"
     "nt : int\n    Order in τ, 0 to 2 (0 by default)\n"
     "nd : int\n    Order in δ, 0 to 3 (0 by default)\n\n"
     "Returns\n-------\nfloat\n\n"
     "Raises\n------\nValueError\n    For an order outside those ranges.\n"},
    {"contributions", fastcall<contributions>(), instance_flags,
     "contributions($self, temperature, density, x)\n--\n\n"
     "The terms of the model's residual Helmholtz energy and their shares of it and of the pressure, by\n"
     "name: \"cubic\" for a cubic model, \"cubic\" and \"association\" for CPA. The shares add up to the\n"
     "residual Helmholtz energy `Aʳ` and to the residual pressure `P - ρRT`.\n\n"
     "Parameters\n----------\n"
     "temperature : float\n    Temperature [K]\n"
     "density : float\n    Molar density [mol/m3]\n"
     "x : numpy.ndarray[float]\n    Mole fractions\n\n"
     "Returns\n-------\ndict[str, dict[str, float]]\n"
     "    name -> {\"helmholtz\": share of Aʳ [J/mol], \"pressure\": share of P - ρRT [Pa]}\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace ozra::py
