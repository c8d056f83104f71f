#pragma once

#include <array>

#include "util/convert.hpp"
#include "util/docs.hpp"
#include "util/keywords.hpp"

// The properties of a fluid at a point (t, d, x) that the Python classes offer, one row each. A row
// makes the `EquationOfState` method, its `_array` form over arrays of points, the `State` method of
// the same name (at the state's own point) and their docstrings (eos/mod.cpp, eos/arrays.cpp,
// state.cpp expand it); tests/test_stubs.py holds the stubs to the methods it makes.
//
//   X(NAME, RESULT, ON, KEYWORDS, DESCRIPTION, FORMULA, STATE_DESCRIPTION, ARRAY_DESCRIPTION)
//
// NAME        the method and the core operation it calls: `eos.NAME(t, rho, x, k...)` for the
//             `EquationOfState` and `State` methods, and `Eos::NAME(r, t, rho, k...)` on the residual r
//             at fixed (T, x) for the `_array` form (the same operations, hence the same bits); k are
//             the values of the integer KEYWORDS, none for most.
// RESULT      FLOAT (a double, returned as a float) or COMPONENTS (a DVec of one value per component,
//             returned as a NumPy array; the `_array` form adds an axis of n components).
// ON          EOS (the `EquationOfState` method and its `_array` form), STATE (the `State` method
//             only) or EOS_AND_STATE (all three).
// KEYWORDS    the integer keyword arguments after (t, d, x): NONE, or a set defined below (for ON = EOS
//             only: `State` methods take no arguments).
// DESCRIPTION the docstring's first line before ", defined as:" (the `EquationOfState` method), and
// FORMULA     the formula line of both docstrings;
// STATE_DESCRIPTION and ARRAY_DESCRIPTION
//             the first lines of the `State` method and of the `_array` form ("" where ON has none).
//
// Adding a property: its core operation in both forms (core/src/state/eos.hpp), one row here, and
// its stub lines in python/ozra-stubs (the stub test names the lines it expects).
#define OZRA_PROPERTIES(X)                                                                                        \
    X(pressure, FLOAT, EOS, NONE, "Pressure `[Pa]`", "P(T,ρ,x) = ZρRT", "", "Pressure `[Pa]`")                    \
    X(helmholtz, FLOAT, EOS_AND_STATE, NONE, "Residual Helmholtz free energy `[J / mol]`", "Aʳ(T,ρ,x) = RT ⋅ F",   \
      "Residual TV Helmholtz free energy `[J / mol]`", "Residual Helmholtz free energy `[J / mol]`")              \
    X(tv_entropy, FLOAT, EOS_AND_STATE, NONE, "Residual TV Entropy `[J / mol / K]`",                               \
      "Sʳ(T,ρ,x) = R(- F - T∂F/∂T)", "Residual TV Entropy `[J / mol / K]`", "Residual TV entropy `[J / mol / K]`") \
    X(tp_entropy, FLOAT, STATE, NONE, "", "Sʳ(T,P,x) =  Sʳ(T,ρ,x) + Rln(Z)", "Residual TP Entropy `[J / mol / K]`", \
      "")                                                                                                         \
    X(compressibility, FLOAT, EOS_AND_STATE, NONE, "Compressibility factor", "Z(T,ρ,x) = Zⁱᵍ + Zʳ = 1 - V∂F/∂V",      \
      "Compressibility factor", "Compressibility factor")                                                         \
    X(lnphi, COMPONENTS, EOS_AND_STATE, NONE, "Natural logarithm of the fugacity coefficient",                    \
      "ln(ϕᵢ) = ∂F/∂nᵢ - ln(Z)", "Natural logarithm of the fugacity coefficient",                                 \
      "Natural logarithm of the fugacity coefficients")                                                           \
    X(chem_pot, COMPONENTS, EOS, NONE, "Residual TP Chemical potential in `[J / mol]`", "μᵢʳ(T,P,x) = RTln(ϕᵢ)", "", \
      "Residual TP chemical potentials in `[J / mol]`")                                                          \
    X(gibbs, FLOAT, EOS_AND_STATE, NONE, "Residual Gibbs energy in `[J / mol]`", "Gʳ(T,P,x) = Aʳ + RTZʳ - RTln(Z)", \
      "Residual TP Gibbs energy in `[J / mol]`", "Residual Gibbs energy in `[J / mol]`")

// Sets of integer keyword arguments, each named by a row's KEYWORDS: OZRA_KEYWORDS_<SET> gives the
// text signature's part after "t, d, x", OZRA_KEYWORDS_NAMES_<SET> the names after "t", "d", "x" in
// the argument parser, OZRA_KEYWORDS_DOC_<SET> their lines of the Parameters section, and the
// array `keywords_<SET>` of `IntKeyword` (util/keywords.hpp) each one's default and allowed range,
// in the same order. A set for the derivative orders of `helmholtz_derivative` would read
//   #define OZRA_KEYWORDS_ORDERS ", nt=0, nd=0"
//   #define OZRA_KEYWORDS_NAMES_ORDERS , "nt", "nd"
//   #define OZRA_KEYWORDS_DOC_ORDERS "nt : int\n    ... (0 by default)\nnd : int\n    ... (0 by default)\n"
//   inline constexpr std::array keywords_ORDERS{IntKeyword{"nt", 0, 0, 2}, IntKeyword{"nd", 0, 0, 3}};
// and its core operations take (t, rho, x, int nt, int nd) and (r, t, rho, int nt, int nd); the stubs
// read `nt: int = 0, nd: int = 0` ("int, optional" in a docstring means that None is accepted).
#define OZRA_KEYWORDS_NONE ""
#define OZRA_KEYWORDS_NAMES_NONE
#define OZRA_KEYWORDS_DOC_NONE ""
namespace ozra::py {
inline constexpr std::array<IntKeyword, 0> keywords_NONE{};
}  // namespace ozra::py

// What each ON makes: OZRA_ON_<WHAT>_<ON>(entry) is the entry where ON makes WHAT, and nothing else.
#define OZRA_ON_EOS_EOS(...) __VA_ARGS__
#define OZRA_ON_EOS_STATE(...)
#define OZRA_ON_EOS_EOS_AND_STATE(...) __VA_ARGS__
#define OZRA_ON_STATE_EOS(...)
#define OZRA_ON_STATE_STATE(...) __VA_ARGS__
#define OZRA_ON_STATE_EOS_AND_STATE(...) __VA_ARGS__

// What each RESULT is: the core operation's C++ result, its Python object, and the docstrings' words
// for it.
#define OZRA_RESULT_TYPE_FLOAT double
#define OZRA_RESULT_TYPE_COMPONENTS DVec
namespace ozra::py {
inline PyObject* to_python(double value) { return PyFloat_FromDouble(value); }
inline PyObject* to_python(const DVec& values) { return new_array(values).release(); }
}  // namespace ozra::py
#define OZRA_RETURNS_COMPONENTS OZRA_RETURNS_ARRAY
#define OZRA_RESULT_PRONOUN_FLOAT "it"
#define OZRA_RESULT_PRONOUN_COMPONENTS "them"
#define OZRA_ARRAY_RETURNS_FLOAT                                                                                 \
    "Returns\n-------\nnumpy.ndarray[float]\n    One value per point, of the broadcast shape; each equals the\n" \
    "    scalar method's result at that point.\n"
#define OZRA_ARRAY_RETURNS_COMPONENTS \
    "Returns\n-------\nnumpy.ndarray[float]\n    Of the broadcast shape followed by one axis of n components.\n"
