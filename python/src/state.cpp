/*
 * Defines the Python `ozra.state.State`, which wraps a shared, const `PyState`. Three static
 * constructors (`tpx`, `tdx`, `pure_tp`) convert their arguments through `parse_state_arguments`
 * and pass them to core builders; `wrap_state` turns a failed build into RuntimeError. Instance
 * methods and read-only attributes evaluate at the state's own temperature, density and
 * composition, and one method per `OZRA_PROPERTIES` row whose ON includes STATE is generated by
 * macro. The method table also gathers the flash, equilibrium, envelope and diagram statics
 * declared in other headers. Pickling rebuilds a state through `tdx`.
 */
#include <memory>

#include "eos/handle.hpp"
#include "eos/model_methods.hpp"
#include "objects.hpp"
#include "phase_equilibrium/diagram_methods.hpp"
#include "phase_equilibrium/envelope_methods.hpp"
#include "properties.hpp"
#include "phase_equilibrium/min_tpd.hpp"
#include "phase_equilibrium/phase_equilibrium.hpp"
#include "util/args.hpp"
#include "util/convert.hpp"
#include "util/docs.hpp"
#include "util/pickle.hpp"
#include "util/table.hpp"

namespace ozra::py {
namespace {


// A failed build becomes RuntimeError carrying the core message. A success is moved into a
// `shared_ptr<const PyState>`, so a state cannot change after it is built.
PyObject* wrap_state(std::expected<PyState, EosError> state) {
    if (!state) return raise(PyExc_RuntimeError, state.error().message());
    return Class<StateHandle>::wrap(std::make_shared<const PyState>(std::move(*state))).release();
}


/// None means "stable"; a str is parsed case-insensitively.
std::expected<DensityInitialization, EosError> parse_phase(const std::optional<std::string>& phase) {
    // Only None maps to Stable here. Any given string goes to the parser, whose failure the
    // callers report as RuntimeError.
    if (!phase) return Stable{};
    return density_initialization_from_str(*phase);
}

/// The arguments of the State constructors, converted in signature order: "eos", "temperature", then
/// "pressure" or "density", then "x" and "phase" where the signature has them; the first failure names
/// its parameter.
struct StateArguments {
    // Taken from the Python eos object itself, so the state holds the caller's equation of state.
    EosHandle eos;
    double temperature = 0.0;
    double second = 0.0;  // pressure [Pa] or density [mol/m3]
    std::vector<double> x;
    std::optional<std::string> phase;
};

bool parse_state_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                           StateArguments& out) {
    // Sized for the longest signature, `tpx`, which has five names.
    PyObject* a[5];
    if (!parse_arguments(signature, args, nargs, kwnames, a)) return false;
    // The eos is converted first because the "x" conversion needs its component count.
    if (!Class<EosHandle>::get(a[0])) return raise_conversion(a[0], "eos", "EquationOfState"), false;
    out.eos = shared_with(a[0]);
    std::size_t i = 1;
    // Walks the names from the second one onward, keeping `i` in step with `a`. For `tpx` that
    // gives 1 temperature, 2 pressure, 3 x and 4 phase; for `pure_tp` it gives 1 temperature, 2
    // pressure and 3 phase.
    for (auto name = signature.names.begin() + 1; name != signature.names.end(); ++name, ++i) {
        const std::string_view key = *name;
        if (key == "x") {
            if (!to_composition(a[i], out.eos->components(), out.x)) return false;
        } else if (key == "phase") {
            if (!to_optional_string(a[i], "phase", out.phase)) return false;
        } else {
            // Every numeric name lands by position: index 1 is always the temperature, and any
            // other numeric index (pressure or density) goes to `second`.
            const auto value = to_double(a[i], *name);
            if (!value) return false;
            (i == 1 ? out.temperature : out.second) = *value;
        }
    }
    return true;
}

PyObject* tpx(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        static const Signature signature{"State.tpx", {"eos", "temperature", "pressure", "x", "phase"}, 4};
        StateArguments a;
        if (!parse_state_arguments(signature, args, nargs, kwnames, a)) return nullptr;
        // The phase name is parsed only after all conversions succeed, so a bad argument type is
        // reported before an unknown phase name.
        const auto init = parse_phase(a.phase);
        if (!init) return raise(PyExc_RuntimeError, init.error().message());
        return wrap_state(new_tpx<PyContribution>(std::move(a.eos), std::move(a.x), *init, a.temperature, a.second));
    });
}

PyObject* tdx(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        static const Signature signature{"State.tdx", {"eos", "temperature", "density", "x"}, 4};
        StateArguments a;
        if (!parse_state_arguments(signature, args, nargs, kwnames, a)) return nullptr;
        // Density is given, so nothing is solved and no phase choice applies.
        return wrap_state(PyState::new_trx(std::move(a.eos), std::move(a.x), a.temperature, a.second));
    });
}

PyObject* pure_tp(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        static const Signature signature{"State.pure_tp", {"eos", "temperature", "pressure", "phase"}, 3};
        StateArguments a;
        if (!parse_state_arguments(signature, args, nargs, kwnames, a)) return nullptr;
        // The component count is checked after the arguments are converted. An eos of three
        // components raises ValueError mentioning "3 components".
        if (const std::size_t n = a.eos->components(); n != 1)
            return raise(PyExc_ValueError, "pure_tp needs an equation of state of one component, but it has " +
                                               std::to_string(n) + " components; use State.tpx");
        const auto init = parse_phase(a.phase);
        if (!init) return raise(PyExc_RuntimeError, init.error().message());
        // No composition argument is passed; the pure-component builder is used instead.
        return wrap_state(new_tp<PyContribution>(std::move(a.eos), *init, a.temperature, a.second));
    });
}

// Assumes `self` is a State; the handle is dereferenced with no null check.
const PyState& state_of(PyObject* self) { return *Class<StateHandle>::self(self); }

/// A method without arguments that evaluates one property at the state's own point.
template <class F>
PyObject* no_arguments(const char* function, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, F compute) {
    // Any positional or keyword argument is rejected before `compute` runs.
    return guarded([&]() -> PyObject* {
        if (!parse_no_arguments(function, args, nargs, kwnames)) return nullptr;
        return compute();
    });
}

/// The method of each property that `State` offers (properties.hpp): the property of the state's
/// equation of state at the state's own point.
#define OZRA_STATE_METHOD(NAME, RESULT, ON, KEYWORDS, ...)                                                        \
    OZRA_ON_STATE_##ON(PyObject* NAME(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) { \
        static_assert(keywords_##KEYWORDS.empty(), "State methods take no arguments: " #NAME " is for EOS only");  \
        return no_arguments("State." #NAME, args, nargs, kwnames, [&] {                                           \
            const PyState& s = state_of(self);                                                                    \
            const OZRA_RESULT_TYPE_##RESULT value = s.eos()->NAME(s.temperature(), s.density(), s.composition()); \
            return to_python(value);                                                                              \
        });                                                                                                       \
    })
// With these rows, this expands to `helmholtz`, `tv_entropy`, `tp_entropy`, `compressibility`,
// `lnphi` and `gibbs`. The RESULT type chooses the `to_python` overload, float or NumPy array, and
// the `static_assert` stops a row with integer keywords from gaining a State method.
OZRA_PROPERTIES(OZRA_STATE_METHOD)
#undef OZRA_STATE_METHOD

PyObject* max_density(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return no_arguments("State.max_density", args, nargs, kwnames,
                        [&] { return PyFloat_FromDouble(state_of(self).max_density()); });
}
PyObject* get_properties(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return no_arguments("State.get_properties", args, nargs, kwnames, [&] {
        // Uses the residual model's properties, the same source as the `mass_density` and
        // `molar_weight` attributes.
        return Class<Properties>::wrap(state_of(self).eos()->residual().properties()).release();
    });
}

// The plain getters run outside `guarded`; each only reads a stored value and builds a float.
PyObject* get_temperature(PyObject* self, void*) { return PyFloat_FromDouble(state_of(self).temperature()); }
PyObject* get_pressure(PyObject* self, void*) { return PyFloat_FromDouble(state_of(self).pressure()); }
PyObject* get_density(PyObject* self, void*) { return PyFloat_FromDouble(state_of(self).density()); }
// Computed as the reciprocal of the density, not stored. A density of 55848.932409 mol/m³ gives
// about 1.7905e-5 m³/mol.
PyObject* get_volume(PyObject* self, void*) { return PyFloat_FromDouble(1.0 / state_of(self).density()); }
PyObject* get_mass_density(PyObject* self, void*) {
    const PyState& s = state_of(self);
    const auto& weights = s.eos()->residual().properties().molar_weight;
    const auto x = s.composition();
    double mean = 0.0;
    // Stops at the shorter of the two arrays, so a length mismatch never reads past either. For x
    // = [0.5, 0.5], weights [16.04, 30.07] and density 100, the mean is 23.055 and the result is
    // 2305.5.
    for (std::size_t i = 0; i < x.size() && i < weights.size(); ++i) mean += weights[i] * x[i];
    return PyFloat_FromDouble(s.density() * mean);
}
PyObject* get_composition(PyObject* self, void*) {
    return guarded([&]() -> PyObject* { return new_array(state_of(self).composition()).release(); });
}
PyObject* get_molar_weight(PyObject* self, void*) {
    return guarded([&]() -> PyObject* {
        return new_array(state_of(self).eos()->residual().properties().molar_weight).release();
    });
}

/// `State.tdx(eos, temperature, density, x)` with the state's own equation-of-state object: a state pickles with
/// its equation of state, and gives back the same pressure, which is the model pressure at rho.
PyObject* reduce(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return no_arguments("State.__reduce__", args, nargs, kwnames, [&]() -> PyObject* {
        const PyState& s = state_of(self);
        // `tdx` is looked up on the object's actual type, not on a fixed class.
        Ref factory = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(self)), "tdx"));
        Ref eos = python_eos(s.eos());
        Ref t = new_float(s.temperature());
        Ref rho = new_float(s.density());
        Ref x = new_array(s.composition());
        // All five conversions run before the single null check. On a failure the Refs release
        // whatever was already created, and the Python error from the failing call stands.
        if (!factory || !eos || !t || !rho || !x) return nullptr;
        Ref call_args = Ref::steal(PyTuple_Pack(4, eos.get(), t.get(), rho.get(), x.get()));
        if (!call_args) return nullptr;
        // Loading calls `tdx(eos, t, rho, x)`. Because the density is passed rather than the
        // pressure, loading solves nothing and needs no phase.
        return reduce_value(factory.get(), call_args.get()).release();
    });
}

PyObject* to_dict(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return no_arguments("State.to_dict", args, nargs, kwnames, [&]() -> PyObject* {
        const StateHandle& state = Class<StateHandle>::self(self);
        // Builds a table from a span of just this one handle, then returns its dict.
        return Table().add_states({&state, 1}).dict().release();
    });
}

PyObject* state_repr(PyObject* self) {
    // The repr text is the core's display of the state.
    return guarded([&]() -> PyObject* { return new_string(state_of(self).display()).release(); });
}

// The property entries generated below are spliced into the middle of this table, each carrying
// its own trailing comma. Rows whose ON is EOS expand to nothing.
PyMethodDef methods[] = {
    {"tpx", fastcall<tpx>(), static_flags,
     "tpx(eos, temperature, pressure, x, phase = None)\n--\n\n"
     "Create a State at temperature, pressure and composition, solving for the density.\n\n"
     "Parameters\n----------\n"
     "eos : EquationOfState\n    The equation of state.\n"
     "temperature : float\n    Temperature [K].\n"
     "pressure : float\n    Pressure [Pa].\n"
     "x : numpy.ndarray[float]\n    Mole fractions, one per component.\n"
     "phase : str, optional\n"
     "    'stable' (the default): solve from a vapor-like and a liquid-like start and keep the root\n"
     "    of lower residual Gibbs energy, the stable phase;\n"
     "    'liquid': solve from a liquid-like density;\n"
     "    'vapor': solve from a vapor-like density.\n\n"
     "Returns\n-------\nState\n\n"
     "Raises\n------\nRuntimeError\n    For an unknown phase name or when the density solver fails.\n\n"
     "Example\n-------\n"
     "```python\n"
     "state = State.tpx(eos, 298.15, 1e5, np.array([1.0]))\n"
     "print(state)\n"
     "# State(t = 298.150 K, p = 100000.000000 Pa, ρ = 55848.932409 mol/m³)\n"
     "```\n"},
    {"tdx", fastcall<tdx>(), static_flags,
     "tdx(eos, temperature, density, x)\n--\n\n"
     "Create a State at temperature, density and composition.\n\n"
     "Parameters\n----------\n"
     "eos : EquationOfState\n    The equation of state.\n"
     "temperature : float\n    Temperature [K].\n"
     "density : float\n    Molar density [mol/m3].\n"
     "x : numpy.ndarray[float]\n    Mole fractions, one per component.\n\n"
     "Returns\n-------\nState\n"},
    {"pure_tp", fastcall<pure_tp>(), static_flags,
     "pure_tp(eos, temperature, pressure, phase=None)\n--\n\n"
     "Create a State of a pure component at temperature and pressure, solving for the density as\n"
     "`State.tpx` does with the composition [1.0].\n\n"
     "Parameters\n----------\n"
     "eos : EquationOfState\n    The equation of state, of one component.\n"
     "temperature : float\n    Temperature [K].\n"
     "pressure : float\n    Pressure [Pa].\n"
     "phase : str, optional\n    'stable' (the default), 'liquid' or 'vapor', as for `State.tpx`.\n\n"
     "Returns\n-------\nState\n\n"
     "Raises\n------\n"
     "ValueError\n    For an equation of state of more than one component.\n"
     "RuntimeError\n    For an unknown phase name or when the density solver fails.\n"},
    {"lnphi_derivatives", fastcall<state_lnphi_derivatives>(), instance_flags,
     "lnphi_derivatives($self)\n--\n\n"
     "Derivatives of the natural logarithm of the fugacity coefficients, exact (closed form or\n"
     "automatic differentiation; no finite differences).\n\n"
     "Returns\n-------\ndict[str, numpy.ndarray[float]]\n"
     "    \"t\": ∂ln(ϕᵢ)/∂T at constant P and n [1/K]; \"p\": ∂ln(ϕᵢ)/∂P at constant T and n [1/Pa];\n"
     "    \"n\": ∂ln(ϕᵢ)/∂nⱼ at constant T and P for one mole of mixture (n × n, symmetric).\n"},
    {"max_density", fastcall<max_density>(), instance_flags,
     "max_density($self)\n--\n\nComputes the max-density of the mixture. Unit: mol/m³.\n\n" OZRA_RETURNS_FLOAT},
/// The table entry and docstring of each property's method (properties.hpp).
#define OZRA_STATE_ENTRY(NAME, RESULT, ON, KEYWORDS, DESCRIPTION, FORMULA, STATE_DESCRIPTION, ...)              \
    OZRA_ON_STATE_##ON({#NAME, fastcall<NAME>(), instance_flags,                                                  \
                        #NAME "($self)\n--\n\n" STATE_DESCRIPTION ", defined as:\n\n`" FORMULA "`\n\n"            \
                            OZRA_RETURNS_##RESULT},)
    OZRA_PROPERTIES(OZRA_STATE_ENTRY)
#undef OZRA_STATE_ENTRY
    {"get_properties", fastcall<get_properties>(), instance_flags,
     "get_properties($self)\n--\n\n"
     "The component names and molar weights of the state's equation of state.\n\n"
     "Returns\n-------\nProperties\n"},
    {"min_tpd", fastcall<state_min_tpd>(), instance_flags, state_min_tpd_doc},
    {"tp_flash", fastcall<state_tp_flash>(), static_flags, state_tp_flash_doc},
    {"ph_flash", fastcall<state_ph_flash>(), static_flags, state_ph_flash_doc},
    {"ps_flash", fastcall<state_ps_flash>(), static_flags, state_ps_flash_doc},
    {"uv_flash", fastcall<state_uv_flash>(), static_flags, state_uv_flash_doc},
    {"bubble_point", fastcall<state_bubble_point>(), static_flags, state_bubble_point_doc},
    {"dew_point", fastcall<state_dew_point>(), static_flags, state_dew_point_doc},
    {"critical_point", fastcall<state_critical_point>(), static_flags, state_critical_point_doc},
    {"phase_envelope", fastcall<state_phase_envelope>(), static_flags, state_phase_envelope_doc},
    {"_phase_envelope_from_pickle", fastcall<state_envelope_from_pickle>(), static_flags, state_envelope_from_pickle_doc},
    {"_phase_equilibrium_from_pickle", fastcall<state_equilibrium_from_pickle>(), static_flags,
     state_equilibrium_from_pickle_doc},
    {"_min_tpd_from_pickle", fastcall<state_min_tpd_from_pickle>(), static_flags, state_min_tpd_from_pickle_doc},
    {"binary_diagram", fastcall<state_binary_diagram>(), static_flags, state_binary_diagram_doc},
    {"_phase_diagram_from_pickle", fastcall<state_diagram_from_pickle>(), static_flags, state_diagram_from_pickle_doc},
    {"to_dict", fastcall<to_dict>(), instance_flags,
     "to_dict($self)\n--\n\n"
     "The state as a table of one row, in plain data: `pandas.DataFrame(state.to_dict())` reads it\n"
     "(ozra does not need pandas). Join the rows of many states with `pandas.concat`.\n\n"
     "Returns\n-------\ndict[str, list[float]]\n"
     "    Lists of one value each: \"temperature\" [K], \"pressure\" [Pa], \"density\" [mol/m³], and the mole\n"
     "    fraction of each component, keyed `x_` and its name (`x_methane`; `x_0`, `x_1`, ... by index\n"
     "    where a name is empty or repeated), all equal to the state's properties.\n"},
    {"__reduce__", fastcall<reduce>(), instance_flags,
     "__reduce__($self)\n--\n\n"
     "Pickling and copying: `State.tdx` with the state's equation of state, temperature, density and\n"
     "composition. States that share an equation of state still share one after loading.\n"},
    {nullptr, nullptr, 0, nullptr},
};

// Every attribute has a null setter, so all are read-only.
PyGetSetDef getset[] = {
    {"temperature", get_temperature, nullptr, "Temperature. Unit: K.\n\n" OZRA_RETURNS_FLOAT, nullptr},
    {"pressure", get_pressure, nullptr, "Pressure `[Pa]`, defined as:\n\n`P(T,ρ,x) = ZρRT`\n\n" OZRA_RETURNS_FLOAT, nullptr},
    {"density", get_density, nullptr, "Gets the density. Unit: mol/m³ (molar density).\n\n" OZRA_RETURNS_FLOAT,
     nullptr},
    {"volume", get_volume, nullptr, "Gets the volume. Unit: m³/mol (molar volume).\n\n" OZRA_RETURNS_FLOAT, nullptr},
    {"mass_density", get_mass_density, nullptr,
     "Gets the mass density.\n\n`d = ρ * M, M = <MW, x>`\n\n"
     "In g/m3 when the molar weights are in g/mol, as in the bundled files (divide by 1000 for kg/m3).\n\n"
     OZRA_RETURNS_FLOAT,
     nullptr},
    {"composition", get_composition, nullptr,
     "Gets the composition z of the State. Unit: mole fractions (dimensionless).\n\n" OZRA_RETURNS_ARRAY, nullptr},
    {"molar_weight", get_molar_weight, nullptr,
     "Gets the molar weight of the components. Unit: g/mol, as the records give them.\n\n" OZRA_RETURNS_ARRAY,
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// An extra method table, `caloric_state_methods`, is passed to the ClassDef alongside `methods`.
PyMethodDef* const more_state_methods[] = {caloric_state_methods};

}  // namespace

// The constructor slot is null, so a State is created only through the static methods or by
// unpickling through `tdx`.
template <>
const ClassDef Class<StateHandle>::def{"ozra.state.State",
                                       "A thermodynamic state: temperature, pressure, molar density and composition\n"
                                       "of a fluid described by an equation of state.",
                                       methods, getset, state_repr, nullptr, more_state_methods};

}  // namespace ozra::py
