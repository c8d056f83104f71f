// Caloric properties of a State: the residual parts from the derivative engine, with the ideal gas of
// the components' records for the total values.
#include <optional>
#include <string>
#include <vector>

#include "eos/model_methods.hpp"
#include "objects.hpp"
#include "phase_equilibrium/phase_equilibrium.hpp"
#include "state/caloric.hpp"
#include "util/args.hpp"
#include "util/convert.hpp"
#include "util/docs.hpp"
#include "util/text.hpp"

namespace ozra::py {
namespace {

// The PyState behind a Python State object; every State method below reads temperature, density,
// composition and model through it.
const PyState& state_of(PyObject* self) { return *Class<StateHandle>::self(self); }

/// The caloric properties at the state; with `total`, ValueError naming the components that have no
/// ideal-gas data, and a UserWarning for each component whose data range excludes the temperature.
std::optional<Caloric> caloric_at(const PyState& state, bool total) {
    // The residual part is always computed; it is the whole result when the total is not asked
    // for, and the ideal-gas part is added to it otherwise.
    const auto& model = state.eos()->residual();
    const ResidualCaloric r = residual_caloric(model, state.temperature(), state.density(), state.composition());
    if (!total) return Caloric(r, std::nullopt);
    const Properties& properties = model.properties();
    // All components without ideal-gas data are checked and named in one message before any
    // ideal-gas value is computed, so the caller receives either a complete total or an error.
    if (const auto lacking = lacking_ideal_gas(properties, model.components()); !lacking.empty()) {
        raise(PyExc_ValueError, "no ideal-gas heat capacity for " + text::join(lacking, ", ", std::identity{}) +
                                    ": give an `ideal_gas` entry in the pure record, or ask for residual=True");
        return std::nullopt;
    }
    std::vector<std::string> outside;
    const auto ideal =
        ideal_gas_mixture(properties, state.temperature(), state.density(), state.composition(), outside);
    // ideal_gas_mixture collects one message per component whose data range excludes the
    // temperature. A false from warn ends the call with no value, so the Python method returns
    // nullptr instead of a number.
    for (const auto& message : outside)
        if (!warn(message)) return std::nullopt;
    return Caloric(r, ideal);
}

/// The `residual=False` keyword of the method `name`: 1 or 0, -1 with the Python error set.
int residual_keyword(const char* name, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const Signature signature{name, {"residual"}, 0};
    PyObject* a[1];
    if (!parse_arguments(signature, args, nargs, kwnames, a)) return -1;
    // An absent keyword leaves a[0] null and means residual=False. PyObject_IsTrue returns -1 when
    // truth testing raises, which passes through as the error result.
    return a[0] ? PyObject_IsTrue(a[0]) : 0;
}

/// A property with a `residual=False` keyword.
template <const char* Name, double (Caloric::*Member)(bool) const>
PyObject* with_residual(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        // residual == 0 means the total was asked for: enthalpy(residual=True) gives 1, so
        // caloric_at skips the ideal-gas data and the member is called with true.
        const int residual = residual_keyword(Name, args, nargs, kwnames);
        if (residual < 0) return nullptr;
        const auto caloric = caloric_at(state_of(self), residual == 0);
        if (!caloric) return nullptr;
        return PyFloat_FromDouble(((*caloric).*Member)(residual != 0));
    });
}

/// A property of the whole feed of a PhaseEquilibrium, sum over phases of fraction times phase value,
/// with a `residual=False` keyword.
template <const char* Name, double (Caloric::*Member)(bool) const>
PyObject* feed_with_residual(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // The feed value is the sum of fractions[k] times phase k's value. fractions must have an
    // entry for each phase. If any phase fails, nullptr is returned and no partial sum escapes.
    // For example, fractions 0.3 and 0.7 with enthalpies -1000 and -2000 J/mol give -1700 J/mol.
    return guarded([&]() -> PyObject* {
        const int residual = residual_keyword(Name, args, nargs, kwnames);
        if (residual < 0) return nullptr;
        const PhaseEquilibriumValue& value = Class<PhaseEquilibriumValue>::self(self);
        double sum = 0.0;
        for (std::size_t k = 0; k < value.phases.size(); ++k) {
            const auto caloric = caloric_at(*value.phases[k], residual == 0);
            if (!caloric) return nullptr;
            sum += value.fractions[k] * ((*caloric).*Member)(residual != 0);
        }
        return PyFloat_FromDouble(sum);
    });
}

PyObject* feed_volume(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

/// A property without arguments; `Total` when it needs the ideal gas.
template <const char* Name, bool Total, class F>
PyObject* without_arguments(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, F value) {
    // The Signature is static per instantiation, so each property parses against its own name and
    // rejects any argument. Total is true only for properties that need ideal-gas heat capacities;
    // with false, missing ideal-gas data raises no error.
    return guarded([&]() -> PyObject* {
        static const Signature signature{Name, {}, 0};
        if (!parse_arguments(signature, args, nargs, kwnames, nullptr)) return nullptr;
        const auto caloric = caloric_at(state_of(self), Total);
        if (!caloric) return nullptr;
        return PyFloat_FromDouble(value(*caloric));
    });
}

/// Mean molar weight [kg/mol] from the records' molar weights in g/mol.
double molar_weight_kg(const PyState& state) {
    // Composition fractions are weighted, then divided by their sum, so an unnormalised
    // composition still gives the mean. Components past the end of the weight list count as zero.
    // For example, x = {0.5, 0.5} with 16.04 and 30.07 g/mol gives 23.055 g/mol, returned as
    // 0.023055 kg/mol.
    const auto& weights = state.eos()->residual().properties().molar_weight;
    const auto x = state.composition();
    double mean = 0.0, n = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        mean += x[i] * (i < weights.size() ? weights[i] : 0.0);
        n += x[i];
    }
    return mean / n * 1e-3;
}

// Each name is a namespace-scope constexpr array, so its address can be the const char* template
// argument of the wrappers above, which pass it to the Signature of the method.
#define OZRA_NAME(id, text) constexpr char id[] = text;
OZRA_NAME(feed_enthalpy_name, "PhaseEquilibrium.enthalpy")
OZRA_NAME(feed_entropy_name, "PhaseEquilibrium.entropy")
OZRA_NAME(feed_internal_energy_name, "PhaseEquilibrium.internal_energy")
OZRA_NAME(feed_volume_name, "PhaseEquilibrium.volume")
OZRA_NAME(enthalpy_name, "State.enthalpy")
OZRA_NAME(entropy_name, "State.entropy")
OZRA_NAME(internal_energy_name, "State.internal_energy")
OZRA_NAME(helmholtz_name, "State.helmholtz_energy")
OZRA_NAME(gibbs_name, "State.gibbs_energy")
OZRA_NAME(cv_name, "State.isochoric_heat_capacity")
OZRA_NAME(cp_name, "State.isobaric_heat_capacity")
OZRA_NAME(sound_name, "State.speed_of_sound")
OZRA_NAME(jt_name, "State.joule_thomson")
OZRA_NAME(kappa_name, "State.isothermal_compressibility")
OZRA_NAME(alpha_name, "State.isobaric_expansivity")
OZRA_NAME(dp_dt_name, "State.dp_dt")
OZRA_NAME(dp_drho_name, "State.dp_drho")
OZRA_NAME(volumes_name, "State.partial_molar_volumes")
#undef OZRA_NAME

PyObject* speed_of_sound(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // Total is true because the heat capacity ratio needs the ideal gas; the molar weight is
    // passed in kg/mol so that the speed comes out in m/s.
    return without_arguments<sound_name, true>(self, args, nargs, kwnames, [&](const Caloric& c) {
        return c.speed_of_sound(molar_weight_kg(state_of(self)));
    });
}
PyObject* joule_thomson(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return without_arguments<jt_name, true>(self, args, nargs, kwnames,
                                            [](const Caloric& c) { return c.joule_thomson(); });
}
PyObject* isothermal_compressibility(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // The compressibility, expansivity and the two pressure derivatives read only the residual
    // part, so they work for components without ideal-gas data.
    return without_arguments<kappa_name, false>(self, args, nargs, kwnames, [](const Caloric& c) {
        return c.residual().isothermal_compressibility();
    });
}
PyObject* isobaric_expansivity(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return without_arguments<alpha_name, false>(self, args, nargs, kwnames, [](const Caloric& c) {
        return c.residual().isobaric_expansivity();
    });
}
PyObject* dp_dt(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return without_arguments<dp_dt_name, false>(self, args, nargs, kwnames,
                                                [](const Caloric& c) { return c.residual().dp_dt; });
}
PyObject* dp_drho(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return without_arguments<dp_drho_name, false>(self, args, nargs, kwnames,
                                                  [](const Caloric& c) { return c.residual().dp_drho; });
}
PyObject* partial_molar_volumes(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // No Caloric is built here; the partial molar volumes come straight from the model at the
    // state's temperature, density and composition, and release() passes the new array out as the
    // method's result.
    return guarded([&]() -> PyObject* {
        static const Signature signature{volumes_name, {}, 0};
        if (!parse_arguments(signature, args, nargs, kwnames, nullptr)) return nullptr;
        const PyState& s = state_of(self);
        const auto& model = s.eos()->residual();
        return new_array(ozra::partial_molar_volumes(model, s.temperature(), s.density(), s.composition())).release();
    });
}

PyObject* feed_volume(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        static const Signature signature{feed_volume_name, {}, 0};
        if (!parse_arguments(signature, args, nargs, kwnames, nullptr)) return nullptr;
        const PhaseEquilibriumValue& value = Class<PhaseEquilibriumValue>::self(self);
        double sum = 0.0;
        // Each phase's molar volume is 1/density. For example, fractions 0.2 and 0.8 at 40 and
        // 20000 mol/m³ give 0.005 + 0.00004 = 0.00504 m³/mol; no ideal-gas data is involved.
        for (std::size_t k = 0; k < value.phases.size(); ++k) sum += value.fractions[k] / value.phases[k]->density();
        return PyFloat_FromDouble(sum);
    });
}

// Docstring fragments, joined to the neighbouring literals by string-literal concatenation in the
// method tables below.
#define OZRA_REFERENCE                                                                                   \
    "Total values take the ideal gas of each component from the `ideal_gas` entry of its pure record,\n" \
    "with H = 0 at 298.15 K and S = 0 at 298.15 K and 1e5 Pa for each pure ideal gas; a mixture adds\n"  \
    "the ideal mixing entropy -R Σ xᵢ ln xᵢ.\n\n"
#define OZRA_RESIDUAL_PARAMETER                                                                           \
    "Parameters\n----------\n"                                                                            \
    "residual : bool, optional\n"                                                                         \
    "    False (default): the total value. True: the residual part, the departure from the ideal gas\n"   \
    "    at the same temperature, pressure and composition, which needs no ideal-gas data.\n\n"
#define OZRA_TOTAL_RAISES                                                                        \
    "Raises\n------\nValueError\n    For a total value when some component has no ideal-gas data " \
    "(named in the message).\n"
}  // namespace

// Each docstring begins with "name($self, ...)\n--\n\n", the form CPython reads as the text
// signature. The properties built with Total false omit the Raises section, since they never need
// ideal-gas data. The table ends with the null sentinel entry CPython requires.
PyMethodDef caloric_state_methods[] = {
    {"enthalpy", fastcall<with_residual<enthalpy_name, &Caloric::enthalpy>>(), instance_flags,
     "enthalpy($self, residual=False)\n--\n\nMolar enthalpy `[J / mol]`.\n\n" OZRA_REFERENCE OZRA_RESIDUAL_PARAMETER
         OZRA_RETURNS_FLOAT "\n" OZRA_TOTAL_RAISES},
    {"entropy", fastcall<with_residual<entropy_name, &Caloric::entropy>>(), instance_flags,
     "entropy($self, residual=False)\n--\n\nMolar entropy `[J / mol / K]`; the residual part equals `tp_entropy()`.\n\n"
         OZRA_REFERENCE OZRA_RESIDUAL_PARAMETER OZRA_RETURNS_FLOAT "\n" OZRA_TOTAL_RAISES},
    {"internal_energy", fastcall<with_residual<internal_energy_name, &Caloric::internal_energy>>(), instance_flags,
     "internal_energy($self, residual=False)\n--\n\nMolar internal energy `[J / mol]`, `U = H - P/ρ`.\n\n"
         OZRA_REFERENCE OZRA_RESIDUAL_PARAMETER OZRA_RETURNS_FLOAT "\n" OZRA_TOTAL_RAISES},
    {"helmholtz_energy", fastcall<with_residual<helmholtz_name, &Caloric::helmholtz_energy>>(), instance_flags,
     "helmholtz_energy($self, residual=False)\n--\n\nMolar Helmholtz energy `[J / mol]`, `A = U - TS`; the residual\n"
     "part is taken at (T, P), `helmholtz() - RT ln Z`.\n\n" OZRA_REFERENCE OZRA_RESIDUAL_PARAMETER OZRA_RETURNS_FLOAT
     "\n" OZRA_TOTAL_RAISES},
    {"gibbs_energy", fastcall<with_residual<gibbs_name, &Caloric::gibbs_energy>>(), instance_flags,
     "gibbs_energy($self, residual=False)\n--\n\nMolar Gibbs energy `[J / mol]`, `G = H - TS`; the residual part\n"
     "equals `gibbs()`.\n\n" OZRA_REFERENCE OZRA_RESIDUAL_PARAMETER OZRA_RETURNS_FLOAT "\n" OZRA_TOTAL_RAISES},
    {"isochoric_heat_capacity", fastcall<with_residual<cv_name, &Caloric::isochoric_heat_capacity>>(), instance_flags,
     "isochoric_heat_capacity($self, residual=False)\n--\n\nMolar isochoric heat capacity `Cv [J / mol / K]`.\n\n"
         OZRA_REFERENCE OZRA_RESIDUAL_PARAMETER OZRA_RETURNS_FLOAT "\n" OZRA_TOTAL_RAISES},
    {"isobaric_heat_capacity", fastcall<with_residual<cp_name, &Caloric::isobaric_heat_capacity>>(), instance_flags,
     "isobaric_heat_capacity($self, residual=False)\n--\n\nMolar isobaric heat capacity `Cp [J / mol / K]`,\n"
     "`Cp = Cv + T (∂P/∂T)²_ρ / (ρ² (∂P/∂ρ)_T)`.\n\n" OZRA_REFERENCE OZRA_RESIDUAL_PARAMETER OZRA_RETURNS_FLOAT
     "\n" OZRA_TOTAL_RAISES},
    {"speed_of_sound", fastcall<speed_of_sound>(), instance_flags,
     "speed_of_sound($self)\n--\n\nSpeed of sound `[m / s]`, `w² = (Cp/Cv) (∂P/∂ρ)_T / M`, with the molar weights of\n"
     "the records in g/mol.\n\n" OZRA_REFERENCE OZRA_RETURNS_FLOAT "\n" OZRA_TOTAL_RAISES},
    {"joule_thomson", fastcall<joule_thomson>(), instance_flags,
     "joule_thomson($self)\n--\n\nJoule-Thomson coefficient `[K / Pa]`, `μ = (∂T/∂P)_H = (T (∂v/∂T)_P - v) / Cp`.\n\n"
         OZRA_REFERENCE OZRA_RETURNS_FLOAT "\n" OZRA_TOTAL_RAISES},
    {"isothermal_compressibility", fastcall<isothermal_compressibility>(), instance_flags,
     "isothermal_compressibility($self)\n--\n\nIsothermal compressibility `[1 / Pa]`, `κ_T = 1 / (ρ (∂P/∂ρ)_T)`.\n\n"
         OZRA_RETURNS_FLOAT},
    {"isobaric_expansivity", fastcall<isobaric_expansivity>(), instance_flags,
     "isobaric_expansivity($self)\n--\n\nIsobaric expansivity `[1 / K]`, `α_P = κ_T (∂P/∂T)_ρ`.\n\n"
         OZRA_RETURNS_FLOAT},
    {"dp_dt", fastcall<dp_dt>(), instance_flags,
     "dp_dt($self)\n--\n\nDerivative of the pressure in temperature at constant density and composition `[Pa / K]`.\n\n"
         OZRA_RETURNS_FLOAT},
    {"dp_drho", fastcall<dp_drho>(), instance_flags,
     "dp_drho($self)\n--\n\nDerivative of the pressure in molar density at constant temperature and composition\n"
     "`[Pa m³ / mol]`.\n\n" OZRA_RETURNS_FLOAT},
    {"partial_molar_volumes", fastcall<partial_molar_volumes>(), instance_flags,
     "partial_molar_volumes($self)\n--\n\nPartial molar volumes `(∂V/∂nᵢ)_{T,P}` `[m³ / mol]`.\n\n" OZRA_RETURNS_ARRAY},
    {nullptr, nullptr, 0, nullptr},
};

#define OZRA_FEED "Of the whole feed: the sum over the phases of their fraction times their value.\n\n"

// The feed's enthalpy, entropy and internal energy reuse the State members through
// feed_with_residual; volume needs neither ideal-gas nor residual caloric data.
PyMethodDef caloric_equilibrium_methods[] = {
    {"enthalpy", fastcall<feed_with_residual<feed_enthalpy_name, &Caloric::enthalpy>>(), instance_flags,
     "enthalpy($self, residual=False)\n--\n\nMolar enthalpy `[J / mol]` (see `State.enthalpy`).\n" OZRA_FEED
         OZRA_RESIDUAL_PARAMETER OZRA_RETURNS_FLOAT "\n" OZRA_TOTAL_RAISES},
    {"entropy", fastcall<feed_with_residual<feed_entropy_name, &Caloric::entropy>>(), instance_flags,
     "entropy($self, residual=False)\n--\n\nMolar entropy `[J / mol / K]` (see `State.entropy`).\n" OZRA_FEED
         OZRA_RESIDUAL_PARAMETER OZRA_RETURNS_FLOAT "\n" OZRA_TOTAL_RAISES},
    {"internal_energy", fastcall<feed_with_residual<feed_internal_energy_name, &Caloric::internal_energy>>(),
     instance_flags,
     "internal_energy($self, residual=False)\n--\n\nMolar internal energy `[J / mol]` (see `State.internal_energy`).\n"
         OZRA_FEED OZRA_RESIDUAL_PARAMETER OZRA_RETURNS_FLOAT "\n" OZRA_TOTAL_RAISES},
    {"volume", fastcall<feed_volume>(), instance_flags,
     "volume($self)\n--\n\nMolar volume `[m³ / mol]`.\n" OZRA_FEED OZRA_RETURNS_FLOAT},
    {"__reduce__", fastcall<equilibrium_reduce>(), instance_flags,
     "__reduce__($self)\n--\n\nPickling and copying: the phases as States, and their fractions.\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace ozra::py
