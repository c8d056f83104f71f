/*
 * Binds the cubic model in the same way as CPA, but without association. `ModelClasses` builds the
 * pure-record, binary-record and parameters classes from the three names below.
 * `cubic_eos_methods` adds only the `EquationOfState.cubic` constructor, and `reduce_eos` gives
 * "cubic" with the parameters, so pickle rebuilds the equation of state through that constructor.
 */
#include "eos/model_methods.hpp"
#include "models/cubic/mod.hpp"
#include "models/kit.hpp"
#include "util/docs.hpp"

namespace ozra::py {
namespace {

using cubic::CubicParameters;

// Names of the pure, binary and parameters classes, in that order, as given to `ModelClasses`.
constexpr ModelNames names{"CubicPureRecord", "CubicBinaryRecord", "CubicParameters"};
using Classes = ModelClasses<CubicParameters, names>;

// A static method, so the first argument is unused. The string names the method in argument
// errors, and `cubic::Cubic` selects the model built.
PyObject* new_cubic_eos(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return Classes::new_eos<cubic::Cubic>("EquationOfState.cubic", args, nargs, kwnames);
}

// Option docs shared by the two JSON constructors. Unlike the CPA options, they have no
// `rdf_model`.
#define OZRA_JSON_OPTIONS                                                                                   \
    "cubic_model : str\n    Cubic model: 'srk', 'pr76' or 'pr78'.\n"                                         \
    "alpha_model : str, optional\n    Alpha function: 'soave' (default) or 'twu91'.\n"

// Only a static `new`, which takes every field as a keyword and delegates to `ModelClasses`. Its
// docstring says `a` and `a0` are both accepted.
PyMethodDef pure_methods[] = {
    {"new", fastcall<Classes::pure_new>(), static_flags,
     "new(**data)\n--\n\n"
     "Cubic Pure Record Initializer\n\n"
     "Parameters are received as keyword arguments.\n\n"
     "Parameters\n----------\n"
     "name : str\n    Component's name.\n"
     "molar_weight : float\n    Component's molar weight. Unit: g/mol.\n"
     "tc : float\n    Critical temperature [K].\n"
     "pc : float, optional\n    Critical pressure [Pa].\n"
     "a : float, optional\n    Attractive parameter [Pa m6 / mol2] (also accepted as `a0`).\n"
     "b : float, optional\n    Volumetric parameter [m3 / mol].\n"
     "c : float, optional\n    Volume shift [m3 / mol].\n"
     "w : float, optional\n    Acentric factor, for the Soave alpha function.\n"
     "c1 : float, optional\n    Soave alpha function parameter.\n"
     "l, m, n : float, optional\n    Twu91 alpha function parameters.\n"
     "ideal_gas : dict, optional\n    Ideal-gas heat capacity Cp° [J/(mol K)]: {\"model\": \"polynomial\" | \"dippr107\" |\n"
     "    \"constant\", \"coefficients\": [...], \"t_min\": ..., \"t_max\": ...} (bounds optional, K).\n\n"
     "Give either `pc` or `a` and `b`, and either `w`, `c1` or `l`, `m` and `n`.\n\n"
     "Example\n-------\n"
     "```python\n"
     "from ozra.cubic import CubicPureRecord\n"
     "water = CubicPureRecord.new(name=\"water\", molar_weight=18.01528,\n"
     "                            a0=0.12277, b=0.0145e-3, c1=0.6736, tc=647.14)\n"
     "methane = CubicPureRecord.new(name=\"methane\", molar_weight=16.043,\n"
     "                              tc=190.56, pc=4599000.0, w=0.0115)\n"
     "```\n"},
    {nullptr, nullptr, 0, nullptr},
};

// The binary record's static `new`. Per its docstring, an omitted `a` or `b` of kij defaults to 0,
// so kij = 0.05 + 0·T for the example.
PyMethodDef binary_methods[] = {
    {"new", fastcall<Classes::binary_new>(), static_flags,
     "new(**data)\n--\n\n"
     "Cubic Binary Record Initializer\n\n"
     "Parameters are received as keyword arguments.\n\n"
     "Parameters\n----------\n"
     "id1 : str\n    First component's name.\n"
     "id2 : str\n    Second component's name.\n"
     "kij : dict\n    Binary interaction parameter with fields `a` and `b`, such that kij = a + bT\n"
     "    (either may be omitted and defaults to 0).\n\n"
     "Example\n-------\n"
     "```python\n"
     "from ozra.cubic import CubicBinaryRecord\n"
     "kij = CubicBinaryRecord.new(id1=\"water\", id2=\"methane\", kij={\"a\": 0.05, \"b\": 0.0})\n"
     "```\n"},
    {nullptr, nullptr, 0, nullptr},
};

// All three constructors are static, and there are no instance methods.
PyMethodDef parameters_methods[] = {
    {"from_records", fastcall<Classes::from_records>(), static_flags,
     "from_records(pure_records, binary_records = [], **opt)\n--\n\n"
     "Cubic Equation of State Parameters Initializer\n\n"
     "Parameters\n----------\n"
     "pure_records : list[CubicPureRecord]\n    One record per component, in component order.\n"
     "binary_records : list[CubicBinaryRecord], optional\n    Binary interaction records.\n"
     "cubic_model : str\n    Cubic model: 'srk', 'pr76' or 'pr78'.\n"
     "alpha_model : str, optional\n"
     "    'soave' (default), using α(Tr) = [1 + c1(1 − √Tr)]², or\n"
     "    'twu91', using α(Tr) = Tr^(N(M−1))·exp[L(1 − Tr^(MN))].\n\n"
     "Returns\n-------\nCubicParameters\n"},
    {"from_json", fastcall<Classes::from_json>(), static_flags, OZRA_FROM_JSON_DOC(OZRA_JSON_OPTIONS, "CubicParameters")},
    {"from_multiple_jsons", fastcall<Classes::from_multiple_jsons>(), static_flags,
     OZRA_FROM_MULTIPLE_JSONS_DOC(OZRA_JSON_OPTIONS, "CubicParameters")},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// "cubic" matches the static method in `cubic_eos_methods`, so unpickling calls it again with
// these parameters.
Ref reduce_eos(const cubic::Cubic& model) { return Classes::reduce_eos("cubic", model.parameters()); }

// Reaches `EquationOfState` through `model_methods` in eos/mod.cpp. It has a single static
// constructor.
PyMethodDef cubic_eos_methods[] = {
    {"cubic", fastcall<new_cubic_eos>(), static_flags,
     "cubic(parameters)\n--\n\n"
     "Cubic equation of state initializer.\n\n"
     "The implementation derives from the generic form of a cubic equation of state (Martin, 1979):\n\n"
     "`P = RT/(v + c - b) - a/((v + c + δ1 b)(v + c + δ2 b))`\n\n"
     "The specific cubic model (srk, pr76, pr78), the alpha function and the other model options are\n"
     "chosen when the parameters are built.\n\n"
     "Parameters\n----------\nparameters : CubicParameters\n    Cubic parameters.\n\n"
     "Returns\n-------\nEquationOfState\n"},
    {nullptr, nullptr, 0, nullptr},
};

// The repr comes from `display_repr`, and the extra tables come from `ModelClasses`. The same
// layout is used for the binary and parameters classes below.
template <>
const ClassDef Class<CubicPure>::def{"ozra.cubic.CubicPureRecord",
                                     "Pure-component record of the cubic equation of state.",
                                     pure_methods,
                                     nullptr,
                                     display_repr<CubicPure>,
                                     nullptr,
                                     Classes::pure_tables};
template <>
const ClassDef Class<CubicBinary>::def{"ozra.cubic.CubicBinaryRecord",
                                       "Binary interaction record of the cubic equation of state.",
                                       binary_methods,
                                       nullptr,
                                       display_repr<CubicBinary>,
                                       nullptr,
                                       Classes::binary_tables};
template <>
const ClassDef Class<CubicParameters>::def{"ozra.cubic.CubicParameters",
                                           "Assembled parameters of the cubic equation of state.",
                                           parameters_methods,
                                           nullptr,
                                           display_repr<CubicParameters>,
                                           nullptr,
                                           Classes::parameters_tables};

}  // namespace ozra::py
