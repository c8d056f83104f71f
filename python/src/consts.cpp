/*
 * Makes the gas constant available to Python as the argument-free static method ideal_gas_const of
 * the class ozra.consts.Consts.
 */
#include "consts.hpp"

#include "objects.hpp"
#include "util/args.hpp"
#include "util/convert.hpp"

namespace ozra::py {
namespace {

PyObject* ideal_gas_const(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const Signature signature{"Consts.ideal_gas_const", {}, 0};
    // Any positional or keyword argument fails parsing and returns nullptr.
    if (!parse_arguments(signature, args, nargs, kwnames, nullptr)) return nullptr;
    return PyFloat_FromDouble(gas_constant);
}

PyMethodDef methods[] = {
    {"ideal_gas_const", fastcall<ideal_gas_const>(), static_flags,
     "ideal_gas_const()\n--\n\nIdeal gas constant [J/(mol K)]"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// Binds the class's Python name, docstring and the method table above.
template <>
const ClassDef Class<ConstsTag>::def{"ozra.consts.Consts", "Physical constants used by ozra.", methods};

}  // namespace ozra::py
