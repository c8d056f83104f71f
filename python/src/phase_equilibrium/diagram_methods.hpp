#pragma once

#include <string>
#include <vector>

#include "objects.hpp"

namespace ozra::py {

/// The value behind a Python `PhaseDiagram`: a binary's coexisting liquid and vapour compositions (mole
/// fraction of the first component) with their temperatures, pressures and densities, at the given temperature
/// or pressure, and the mixture critical points where the diagram ends at one; the names of the two
/// components label its table.
struct PhaseDiagramValue {
    bool at_temperature = true;  // Pxy: the temperature given; Txy: the pressure
    double given = 0.0;
    std::vector<double> liquid, vapor, t, p, density_liquid, density_vapor;
    std::vector<StateHandle> critical_points;
    std::vector<std::string> components;
};

/// `State.binary_diagram(eos, temperature=None, pressure=None)`, a static method of State, with its
/// docstring, and the loader of pickled diagrams, for the State method table.
PyObject* state_binary_diagram(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* state_diagram_from_pickle(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
extern const char state_binary_diagram_doc[];
extern const char state_diagram_from_pickle_doc[];

}  // namespace ozra::py

template <> const ozra::py::ClassDef ozra::py::Class<ozra::py::PhaseDiagramValue>::def;
