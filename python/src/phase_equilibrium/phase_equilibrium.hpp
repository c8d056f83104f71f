#pragma once

#include <span>

#include <optional>
#include <vector>

#include "objects.hpp"
#include "phase_equilibrium/equilibrium.hpp"

namespace ozra::py {

/// The value behind a Python `PhaseEquilibrium`: the phases as states (ordered by density), their
/// amounts per mole of feed, and the temperature and pressure of the equilibrium.
struct PhaseEquilibriumValue {
    double t;
    double p;
    std::vector<StateHandle> phases;
    std::vector<double> fractions;
};

/// `State.tp_flash(eos, t, p, z)`, `State.bubble_point(eos, x, t=None, p=None)` and
/// `State.dew_point(eos, y, t=None, p=None)`: static methods of State, with their docstrings, for the
/// State method table.
PyObject* state_tp_flash(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* state_bubble_point(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* state_dew_point(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
extern const char state_tp_flash_doc[];
extern const char state_bubble_point_doc[];
extern const char state_dew_point_doc[];

/// The `temperature` and `pressure` arguments of `function`, exactly one of them given (not None) and
/// positive; false with TypeError "<function>() takes exactly one of 'temperature' and 'pressure', ..."
/// or the value's ValueError.
bool temperature_or_pressure(const char* function, PyObject* temperature, PyObject* pressure, std::optional<double>& t,
                             std::optional<double>& p);

/// A feed or composition argument: one amount per component, finite and non-negative with a positive
/// sum; false with ValueError naming the argument otherwise.
bool to_amounts(PyObject* object, const char* name, std::size_t components, DVec& out);

/// The Python `PhaseEquilibrium` of a core equilibrium (its phases in the core's order).
PyObject* wrap_equilibrium(const EosHandle& eos, const Equilibrium& eq);

/// A new list of the States.
Ref state_list(std::span<const StateHandle> states);

/// `PhaseEquilibrium.__reduce__` and its loader `State._phase_equilibrium_from_pickle`.
PyObject* equilibrium_reduce(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* state_equilibrium_from_pickle(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
extern const char state_equilibrium_from_pickle_doc[];

/// `State.ph_flash`, `State.ps_flash` and `State.uv_flash` (caloric_flash.cpp).
PyObject* state_ph_flash(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* state_ps_flash(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
extern const char state_ph_flash_doc[];
PyObject* state_uv_flash(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
extern const char state_ps_flash_doc[];
extern const char state_uv_flash_doc[];

}  // namespace ozra::py

template <> const ozra::py::ClassDef ozra::py::Class<ozra::py::PhaseEquilibriumValue>::def;
