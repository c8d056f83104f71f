/*
 * Binds the CPA model: `ModelClasses` builds the pure-record, binary-record and parameters classes
 * from the three names below. `cpa_eos_methods` adds the `EquationOfState.cpa` constructor and the
 * `get_assoc_calcs` query to `EquationOfState`, and `reduce_eos` supplies the pickling form.
 * `get_sites` reads the site list of assembled parameters. `get_assoc_calcs` first converts its
 * point, then requires that the equation of state holds a CPA model, and computes every
 * association quantity before it builds any Python object.
 */
#include "eos/model_methods.hpp"
#include "models/cpa/mod.hpp"
#include "models/kit.hpp"
#include "util/docs.hpp"

namespace ozra::py {
namespace {

using cpa::CPAParameters;

// Names of the pure, binary and parameters classes, in that order, as given to `ModelClasses`.
constexpr ModelNames names{"CPAPureRecord", "CPABinaryRecord", "CPAParameters"};
using Classes = ModelClasses<CPAParameters, names>;

// A static method, so the first argument is unused. The string names the method in argument
// errors.
PyObject* new_cpa_eos(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return Classes::new_eos<cpa::CPA>("EquationOfState.cpa", args, nargs, kwnames);
}

PyObject* get_sites(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        // Takes no arguments, so any argument raises.
        static const Signature signature{"CPAParameters.get_sites", {}, 0};
        if (!parse_arguments(signature, args, nargs, kwnames, nullptr)) return nullptr;
        const auto& sites = Class<CPAParameters>::self(self).assoc.sites;
        // One dict per site, in the order the parameters store them.
        return new_list(std::span<const associative::Site>(sites), [](const associative::Site& site) {
                   // The site's type letter followed by a terminating NUL, forming a one-character
                   // C string such as "A".
                   const char type[2] = {associative::letter(site.type), '\0'};
                   // `Ref::steal` takes over the new references from the CPython constructors.
                   // Floats go through `new_float`.
                   return new_dict({{"type", Ref::steal(PyUnicode_FromString(type))},
                                    {"idx", Ref::steal(PyLong_FromSize_t(site.idx))},
                                    {"owner", Ref::steal(PyLong_FromSize_t(site.owner))},
                                    {"mul", new_float(site.mul)},
                                    {"epsilon", new_float(site.epsilon)},
                                    {"kappa", new_float(site.kappa)}});
               }).release();
    });
}

PyObject* get_assoc_calcs(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        // The parameters are named `temperature` and `density`, unlike the t and d of the property
        // methods, and keyword calls must use these names.
        static const Signature signature{"EquationOfState.get_assoc_calcs", {"temperature", "density", "x"}, 3};
        PyObject* a[3];
        if (!parse_arguments(signature, args, nargs, kwnames, a)) return nullptr;
        const Eos& eos = *Class<EosHandle>::self(self);
        PointArguments point;
        // Conversion errors name the same parameters, and the density arrives as `point.rho`.
        if (!to_point(a, {"temperature", "density"}, eos.components(), point)) return nullptr;
        // A residual model that is not CPA, such as a cubic one, gives null here and raises
        // TypeError. Bad arguments raise their conversion error first, even on a non-CPA equation
        // of state.
        const auto* model = std::get_if<cpa::CPA>(&eos.residual().model());
        if (!model) return raise(PyExc_TypeError, "Only eos with `Association` contribution have this method");
        const auto& assoc = model->association();
        // Every value is computed before the first Python object is made: x may be a view of the
        // caller's array, which code run by an allocation (a finalizer) could change.
        const auto solution = assoc.at(point.t, point.x).solve(point.rho);
        // Association strengths between every pair of sites, computed from the same t, rho and x
        // as the solution.
        const Matrix delta = model->delta_assoc(point.t, point.rho, point.x);
        // Per site, the mole fraction of its owning component, taken from the site parameters and
        // x.
        const DVec m = associative::sites_mole_frac(assoc.parameters(), point.x);
        // Each value is converted to a NumPy matrix or array under the keys `Delta`, `X`, `K` and
        // `m`.
        return new_dict({{"Delta", new_matrix(delta)},
                         {"X", new_array(solution.x_unbonded)},
                         {"K", new_matrix(solution.k)},
                         {"m", new_array(m)}})
            .release();
    });
}

// Option docs shared by the `from_json` and `from_multiple_jsons` docstrings. They add `rdf_model`
// to the cubic options.
#define OZRA_CPA_OPTIONS                                                                                    \
    "rdf_model : str\n    Radial distribution function: 'cs' (Carnahan-Starling) or 'kg' (simplified).\n" \
    "cubic_model : str\n    Cubic model: 'srk', 'pr76' or 'pr78'.\n"                                          \
    "alpha_model : str, optional\n    Alpha function: 'soave' (default) or 'twu91'.\n"

// Only a static `new`, which takes every field as a keyword and delegates to `ModelClasses`.
PyMethodDef pure_methods[] = {
    {"new", fastcall<Classes::pure_new>(), static_flags,
     "new(**data)\n--\n\n"
     "CPA Pure Record Initializer\n\n"
     "Parameters are received as keyword arguments: the cubic parameters of the component and its\n"
     "association parameters.\n\n"
     "Parameters\n----------\n"
     "name : str\n    Component's name.\n"
     "molar_weight : float\n    Component's molar weight. Unit: g/mol.\n"
     "tc : float\n    Critical temperature [K].\n"
     "pc : float, optional\n    Critical pressure [Pa].\n"
     "a0 : float, optional\n    Attractive parameter [Pa m6 / mol2] (also accepted as `a`).\n"
     "b : float, optional\n    Volumetric parameter [m3 / mol].\n"
     "c : float, optional\n    Volume shift [m3 / mol].\n"
     "w : float, optional\n    Acentric factor, for the Soave alpha function.\n"
     "c1 : float, optional\n    Soave alpha function parameter.\n"
     "l, m, n : float, optional\n    Twu91 alpha function parameters.\n"
     "ideal_gas : dict, optional\n    Ideal-gas heat capacity Cp° [J/(mol K)]: {\"model\": \"polynomial\" | \"dippr107\" |\n"
     "    \"constant\", \"coefficients\": [...], \"t_min\": ..., \"t_max\": ...} (bounds optional, K).\n"
     "epsilon : float, optional\n    Association energy [J / mol] (default 0).\n"
     "kappa : float, optional\n    Association volume [-] (default 0).\n"
     "na, nb, nc : int, optional\n"
     "    Number of sites of type A, B and C (default 0). A bonds with B and C, B with A and C, and\n"
     "    C with every type. A component with na = 2 and nb = 2 (water, the 4C scheme) has two\n"
     "    electron donors and two acceptors; one with nb = 1 and no epsilon or kappa is solvated\n"
     "    by associating components without associating itself.\n\n"
     "Example\n-------\n"
     "```python\n"
     "from ozra.cpa import CPAPureRecord\n"
     "water = CPAPureRecord.new(name=\"water\", molar_weight=18.01528, a0=0.12277, b=0.0145e-3,\n"
     "                          c1=0.6736, tc=647.14, epsilon=16655.0, kappa=0.0692, na=2, nb=2)\n"
     "co2 = CPAPureRecord.new(name=\"carbon dioxide\", molar_weight=44.0095, tc=304.21,\n"
     "                        pc=7383000.0, w=0.223621, nb=1)\n"
     "```\n"},
    {nullptr, nullptr, 0, nullptr},
};

// The binary record's static `new`. According to its docstring, malformed optional fields are
// dropped with a UserWarning rather than raising.
PyMethodDef binary_methods[] = {
    {"new", fastcall<Classes::binary_new>(), static_flags,
     "new(**data)\n--\n\n"
     "CPA Binary Record Initializer\n\n"
     "Parameters are received as keyword arguments.\n\n"
     "Parameters\n----------\n"
     "id1 : str\n    First component's name.\n"
     "id2 : str\n    Second component's name.\n"
     "kij : dict, optional\n    Binary interaction parameter of the cubic part, with fields `a` and `b`,\n"
     "    such that kij = a + bT.\n"
     "set : dict, optional\n    Explicit cross-association parameters {\"epsilon\": ..., \"kappa\": ...}.\n"
     "assoc_rule : str or dict, optional\n"
     "    Cross-association rule: 'cr1', 'ecr', or {\"mcr1\": {\"kappa\": ...}}.\n\n"
     "The association parameters act on every site pair of the two components that can bond.\n"
     "A malformed `kij`, `set` or `assoc_rule` is ignored with a UserWarning that names it.\n\n"
     "Example\n-------\n"
     "```python\n"
     "from ozra.cpa import CPABinaryRecord\n"
     "b1 = CPABinaryRecord.new(id1=\"water\", id2=\"ethanol\", kij={\"a\": -0.11}, assoc_rule=\"cr1\")\n"
     "b2 = CPABinaryRecord.new(id1=\"water\", id2=\"carbon dioxide\", assoc_rule={\"mcr1\": {\"kappa\": 0.0162}})\n"
     "```\n"},
    {nullptr, nullptr, 0, nullptr},
};

// The three constructors are static. `get_sites` is the only instance method.
PyMethodDef parameters_methods[] = {
    {"from_records", fastcall<Classes::from_records>(), static_flags,
     "from_records(pure_records, binary_records = [], **opt)\n--\n\n"
     "CPA Parameters Initializer\n\n"
     "Parameters\n----------\n"
     "pure_records : list[CPAPureRecord]\n    One record per component, in component order.\n"
     "binary_records : list[CPABinaryRecord], optional\n    Binary records.\n"
     "rdf_model : str\n"
     "    Radial distribution function: 'cs', g = (1 - η/2)/(1 - η)³, or 'kg', g = 1/(1 - 1.9η),\n"
     "    with η = ρb/4.\n"
     "cubic_model : str\n    Cubic model: 'srk', 'pr76' or 'pr78'.\n"
     "alpha_model : str, optional\n    Alpha function: 'soave' (default) or 'twu91'.\n\n"
     "Returns\n-------\nCPAParameters\n"},
    {"from_json", fastcall<Classes::from_json>(), static_flags, OZRA_FROM_JSON_DOC(OZRA_CPA_OPTIONS, "CPAParameters")},
    {"from_multiple_jsons", fastcall<Classes::from_multiple_jsons>(), static_flags,
     OZRA_FROM_MULTIPLE_JSONS_DOC(OZRA_CPA_OPTIONS, "CPAParameters")},
    {"get_sites", fastcall<get_sites>(), instance_flags,
     "get_sites($self)\n--\n\n"
     "The association sites, in site order.\n\n"
     "Returns\n-------\nlist[dict]\n"
     "    One dict per site with the keys `type` ('A', 'B' or 'C'), `idx` (site index), `owner`\n"
     "    (component index), `mul` (multiplicity), `epsilon` [J / mol] and `kappa`.\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// The factory name "cpa" is the `EquationOfState` static method defined in `cpa_eos_methods`, so
// unpickling calls it again with these parameters.
Ref reduce_eos(const cpa::CPA& model) { return Classes::reduce_eos("cpa", model.parameters()); }

// Reaches `EquationOfState` through `model_methods` in eos/mod.cpp. `cpa` is static, while
// `get_assoc_calcs` needs an instance.
PyMethodDef cpa_eos_methods[] = {
    {"cpa", fastcall<new_cpa_eos>(), static_flags,
     "cpa(parameters)\n--\n\n"
     "CPA equation of state initializer.\n\n"
     "The cubic plus association model of Kontogeorgis et al. (1999): a cubic equation of state\n"
     "plus Wertheim's association term, with the association strengths on the co-volume times a\n"
     "radial distribution function. The cubic model, alpha function, radial distribution function\n"
     "and combining rules are chosen when the parameters are built.\n\n"
     "Parameters\n----------\nparameters : CPAParameters\n    CPA parameters.\n\n"
     "Returns\n-------\nEquationOfState\n"},
    {"get_assoc_calcs", fastcall<get_assoc_calcs>(), instance_flags,
     "get_assoc_calcs($self, temperature, density, x)\n--\n\n"
     "Association quantities of a CPA equation of state.\n\n"
     "Parameters\n----------\n"
     "temperature : float\n    Temperature [K].\n"
     "density : float\n    Molar density [mol/m3].\n"
     "x : numpy.ndarray[float]\n    Mole fractions, one per component.\n\n"
     "Returns\n-------\ndict[str, numpy.ndarray]\n"
     "    `Delta`: association strengths Δ [m3/mol] (n_sites × n_sites, with the radial\n"
     "    distribution function); `X`: unbonded site fractions; `K`: association constants\n"
     "    K_jl = ρ m_j m_l Δ_jl; `m`: site mole fractions (the mole fraction of each site's owner).\n\n"
     "Raises\n------\nTypeError\n    For an equation of state without association.\n"},
    {nullptr, nullptr, 0, nullptr},
};

// The repr comes from `display_repr`, and the extra tables come from `ModelClasses`. The same
// layout is used for the binary and parameters classes below.
template <>
const ClassDef Class<CPAPure>::def{"ozra.cpa.CPAPureRecord", "Pure-component record of the CPA equation of state.",
                                   pure_methods,           nullptr,
                                   display_repr<CPAPure>,  nullptr,
                                   Classes::pure_tables};
template <>
const ClassDef Class<CPABinary>::def{"ozra.cpa.CPABinaryRecord", "Binary record of the CPA equation of state.",
                                     binary_methods,          nullptr,
                                     display_repr<CPABinary>, nullptr,
                                     Classes::binary_tables};
template <>
const ClassDef Class<CPAParameters>::def{"ozra.cpa.CPAParameters",
                                         "Assembled parameters of the CPA equation of state.",
                                         parameters_methods,
                                         nullptr,
                                         display_repr<CPAParameters>,
                                         nullptr,
                                         Classes::parameters_tables};

}  // namespace ozra::py
