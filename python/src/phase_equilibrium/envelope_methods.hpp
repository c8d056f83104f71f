#pragma once

#include <span>
#include <vector>

#include "objects.hpp"
#include "util/ref.hpp"

namespace ozra::py {

/// The value behind a Python `PhaseEnvelope`: the points of a traced envelope (the incipient
/// compositions row by row), its critical points and extremes as states of the feed.
struct PhaseEnvelopeValue {
    std::size_t components = 0;
    std::vector<double> t, p, rho_bulk, rho_incipient, incipient;
    std::vector<char> bubble;
    std::vector<StateHandle> critical_points;
    StateHandle cricondenbar, cricondentherm;
};

/// A state of the equation of state at (T, rho, z).
StateHandle state_at(const EosHandle& eos, std::span<const double> z, double t, double rho);

/// A new read-only float64 array of `rows` x `columns` of the values (one dimension for columns = 0).
Ref read_only(const std::vector<double>& values, std::size_t columns = 0);

/// A float64 array of up to two dimensions in pickle data, copied flat into `out`; false with the error set.
bool pickled_array(PyObject* object, std::vector<double>& out);

/// `State.critical_point(eos, z, temperature_guess=None)` and `State.phase_envelope(eos, z, pressure_start=1e5,
/// pressure_max=None, step=None)`: static methods of State, with their docstrings, and the loader of pickled
/// envelopes, for the State method table.
PyObject* state_critical_point(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* state_phase_envelope(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* state_envelope_from_pickle(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
extern const char state_critical_point_doc[];
extern const char state_phase_envelope_doc[];
extern const char state_envelope_from_pickle_doc[];

}  // namespace ozra::py

template <> const ozra::py::ClassDef ozra::py::Class<ozra::py::PhaseEnvelopeValue>::def;
