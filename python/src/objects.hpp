/*
 * Names the C++ values that the Python classes wrap. Equation-of-state and state handles are
 * shared pointers to const objects, and the record, tangent-plane and scaling types are
 * instantiated on PyContribution. The header also declares the explicit specializations of
 * Class<T>::def for each wrapped type.
 */
#pragma once

#include <memory>

#include "contribution/contribution.hpp"
#include "models/cpa/parameters.hpp"
#include "models/cubic/parameters.hpp"
#include "models/cubic/records.hpp"
#include "parameters/records.hpp"
#include "phase_equilibrium/tpd.hpp"
#include "scaling/dehlouz.hpp"
#include "state/density_solver.hpp"
#include "state/state.hpp"
#include "util/classes.hpp"

namespace ozra::py {

/// The C++ values behind the Python classes.
using Eos = EquationOfState<PyContribution>;
using EosHandle = std::shared_ptr<const Eos>;
using PyState = State<PyContribution>;
using StateHandle = std::shared_ptr<const PyState>;
using CubicPure = PureRecord<cubic::CubicPureRecord>;
using CubicBinary = BinaryRecord<cubic::CubicBinaryRecord>;
using CPAPure = PureRecord<cpa::CPAPureRecord>;
using CPABinary = BinaryRecord<cpa::CPABinaryRecord>;
using PyMinTPD = MinTPD<PyContribution>;
using PyScaling = Scaling<PyContribution>;

/// Marker for the class without instances.
struct ConstsTag {};

}  // namespace ozra::py

// Declaring each specialization before use lets every file that includes this header refer to the
// one explicit specialization, instead of implicitly instantiating the primary template's def.
// ConstsTag, though only a marker, gets a class definition too.
template <> const ozra::py::ClassDef ozra::py::Class<ozra::py::ConstsTag>::def;
template <> const ozra::py::ClassDef ozra::py::Class<ozra::py::EosHandle>::def;
template <> const ozra::py::ClassDef ozra::py::Class<ozra::Properties>::def;
template <> const ozra::py::ClassDef ozra::py::Class<ozra::py::StateHandle>::def;
template <> const ozra::py::ClassDef ozra::py::Class<ozra::py::CubicPure>::def;
template <> const ozra::py::ClassDef ozra::py::Class<ozra::py::CubicBinary>::def;
template <> const ozra::py::ClassDef ozra::py::Class<ozra::cubic::CubicParameters>::def;
template <> const ozra::py::ClassDef ozra::py::Class<ozra::py::CPAPure>::def;
template <> const ozra::py::ClassDef ozra::py::Class<ozra::py::CPABinary>::def;
template <> const ozra::py::ClassDef ozra::py::Class<ozra::cpa::CPAParameters>::def;
template <> const ozra::py::ClassDef ozra::py::Class<ozra::py::PyMinTPD>::def;
template <> const ozra::py::ClassDef ozra::py::Class<ozra::py::PyScaling>::def;
