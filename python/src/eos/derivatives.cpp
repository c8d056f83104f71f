// Derivatives of the residual Helmholtz energy from the derivative engine: the reduced derivatives
// A^r_{nt,nd} of an EquationOfState and the derivatives of ln phi of a State.
#include <array>

#include "eos/model_methods.hpp"
#include "objects.hpp"
#include "phase_equilibrium/fugacity.hpp"
#include "util/args.hpp"
#include "util/convert.hpp"

namespace ozra::py {
namespace {

// Parses temperature, density and x as required and nt and nd as optional keywords, then returns
// one Python float; `helmholtz_derivative_array` calls the same `reduced_derivative` at each
// point, so the two give the same bits.
PyObject* helmholtz_derivative(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        static const Signature signature{"EquationOfState.helmholtz_derivative",
                                         {"temperature", "density", "x", "nt", "nd"}, 3};
        // Slots 0 to 2 take temperature, density and x, and slots 3 and 4 take nt and nd, in the
        // order the signature names them.
        PyObject* a[5];
        if (!parse_arguments(signature, args, nargs, kwnames, a)) return nullptr;
        const Eos& eos = *Class<EosHandle>::self(self);
        PointArguments point;
        // The two names label the scalar arguments in conversion errors, and the component count
        // of the equation of state is the length x must have.
        if (!to_point(a, {"temperature", "density"}, eos.components(), point)) return nullptr;
        std::array<long, 2> order;
        // nt and nd are read through `derivative_orders` into `order`, nt first, so `order[0]` is
        // the order in τ and `order[1]` the order in δ.
        if (!to_keywords(derivative_orders, a + 3, order)) return nullptr;
        // The orders arrive as long and are narrowed to int, which is what `reduced_derivative`
        // takes.
        return PyFloat_FromDouble(reduced_derivative(eos.residual(), point.t, point.rho, point.x, static_cast<int>(order[0]),
                                                     static_cast<int>(order[1])));
    });
}

/// {"helmholtz": value, "pressure": value}
Ref shares(const ContributionValue& value) {
    // Each contribution's Helmholtz share and pressure share become two Python floats, keyed
    // "helmholtz" and "pressure".
    return new_dict({{"helmholtz", new_float(value.helmholtz)}, {"pressure", new_float(value.pressure)}});
}

// Gives one inner dict per term that the residual reports at (T, ρ, x), keyed by the term's name.
PyObject* contributions(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        static const Signature signature{"EquationOfState.contributions", {"temperature", "density", "x"}, 3};
        PyObject* a[3];
        if (!parse_arguments(signature, args, nargs, kwnames, a)) return nullptr;
        const Eos& eos = *Class<EosHandle>::self(self);
        PointArguments point;
        if (!to_point(a, {"temperature", "density"}, eos.components(), point)) return nullptr;
        Ref out = Ref::steal(PyDict_New());
        if (!out) return nullptr;
        // The terms are inserted in the order the residual returns them; if two terms had the same
        // name, the later one would replace the earlier under that key.
        for (const ContributionValue& value : eos.residual().contributions(point.t, point.rho, point.x)) {
            Ref item = shares(value);
            if (!item) return nullptr;
            Ref key = new_string(value.name);
            // A null key or a failed insert ends the call with nullptr, and the partly filled dict
            // is not returned.
            if (!key || PyDict_SetItem(out.get(), key.get(), item.get()) < 0) return nullptr;
        }
        return out.release();
    });
}

}  // namespace

// Declared outside the anonymous namespace, unlike the other functions here, so code outside this
// file can reach it.
PyObject* state_lnphi_derivatives(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        static const Signature signature{"State.lnphi_derivatives", {}, 0};
        // The empty signature admits no arguments at all, so no buffer is passed to receive them.
        if (!parse_arguments(signature, args, nargs, kwnames, nullptr)) return nullptr;
        const PyState& state = *Class<StateHandle>::self(self);
        LnPhiDerivatives d;
        lnphi_derivatives(*state.eos(), state.temperature(), state.density(), state.composition(), true, d);
        // "t" and "p" hold one array each from `dt` and `dp`, and "n" holds the matrix `dn`.
        return new_dict({{"t", new_array(d.dt)}, {"p", new_array(d.dp)}, {"n", new_matrix(d.dn)}}).release();
    });
}

// The all-null entry at the end is the sentinel that marks the end of a CPython method table.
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
