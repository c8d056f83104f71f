/*
 * Creates the ozra extension module: a top-level module with __version__ and one child module per
 * entry of submodules, each carrying that entry's classes. Each child becomes an attribute of ozra
 * and is listed in ozra.__all__. It is also registered in sys.modules as "ozra.<name>", so import
 * statements find it there. init_module builds the tree once per process and returns the cached
 * module on later calls.
 */
#include "objects.hpp"
#include "util/convert.hpp"

namespace ozra::py {
namespace {

constexpr const char* module_doc =
    "Thermodynamic properties of fluid mixtures from residual Helmholtz-energy equations of state: the cubic\n"
    "equations srk, pr76 and pr78, and CPA (cubic plus association).\n\n"
    "Sub-modules: `cubic` and `cpa` (records and parameters of each model), `eos` (`EquationOfState`),\n"
    "`state` (`State`: states, phase stability, flashes, saturation points and envelopes), `scaling`\n"
    "(viscosity by entropy scaling) and `consts` (physical constants). The bundled parameter files are\n"
    "found with `ozra_data.path(model, kind)`.";

// A size of 0 and no method table: the module has no per-module state and no functions of its own,
// only the attributes that build_module adds.
PyModuleDef module_def{PyModuleDef_HEAD_INIT, "ozra", module_doc, 0, nullptr, nullptr, nullptr, nullptr, nullptr};

/// Sets `module.<name> = value` and appends the name to `module.__all__` (created if absent).
bool add_to_module(PyObject* module, const char* name, PyObject* value) {
    Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
    // Only a missing __all__ is tolerated. Any other lookup error stays set and ends the call with
    // false.
    if (!all) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
        PyErr_Clear();
        all = Ref::steal(PyList_New(0));
        if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return false;
    }
    Ref text = Ref::steal(PyUnicode_FromString(name));
    // The name is appended to __all__ before the attribute is set, so a name added twice is listed
    // twice.
    return text && PyList_Append(all.get(), text.get()) == 0 && PyObject_SetAttrString(module, name, value) == 0;
}

template <class T>
bool add_class(PyObject* module, const char* name) {
    PyTypeObject* type = Class<T>::type();
    // A null type from Class<T>::type() ends the call with false, and no attribute is set.
    return type && add_to_module(module, name, reinterpret_cast<PyObject*>(type));
}

using AddClasses = bool (*)(PyObject*);

struct Submodule {
    const char* name;
    const char* doc;
    AddClasses add_classes;
};

// The order of this table is the order in which child modules are created and added to __all__.
const Submodule submodules[] = {
    {"consts",
     "Physical constants: `Consts` (the gas constant).",
     [](PyObject* m) { return add_class<ConstsTag>(m, "Consts"); }},
    {"state",
     "`State`: a state of an equation of state at (T, P, x) or (T, rho, x) and its properties; phase\n"
     "stability, flashes, saturation points, phase envelopes, critical points and binary diagrams.",
     [](PyObject* m) { return add_class<StateHandle>(m, "State"); }},
    {"cubic",
     "Cubic equations of state (srk, pr76, pr78): pure and binary records and their assembled parameters.",
     [](PyObject* m) {
         return add_class<CubicPure>(m, "CubicPureRecord") && add_class<CubicBinary>(m, "CubicBinaryRecord") &&
                add_class<cubic::CubicParameters>(m, "CubicParameters");
     }},
    {"cpa",
     "CPA (cubic plus association): pure records with association sites, binary records and their\n"
     "assembled parameters.",
     [](PyObject* m) {
         return add_class<CPAPure>(m, "CPAPureRecord") && add_class<CPABinary>(m, "CPABinaryRecord") &&
                add_class<cpa::CPAParameters>(m, "CPAParameters");
     }},
    {"eos",
     "`EquationOfState`: properties and Helmholtz-energy derivatives at (T, rho, x), at one point or over\n"
     "arrays of points.",
     [](PyObject* m) { return add_class<EosHandle>(m, "EquationOfState"); }},
    {"scaling",
     "Viscosity by entropy scaling: `Dehlouz` (Dehlouz et al., 2021).",
     [](PyObject* m) { return add_class<PyScaling>(m, "Dehlouz"); }},
};

Ref build_module() {
    Ref module = Ref::steal(PyModule_Create(&module_def));
    // The project's version, which the build passes from pyproject.toml (its one source).
    if (!module || PyModule_AddStringConstant(module.get(), "__version__", OZRA_VERSION) < 0) return {};
    Ref sys = Ref::steal(PyImport_ImportModule("sys"));
    if (!sys) return {};
    for (const Submodule& submodule : submodules) {
        Ref child = Ref::steal(PyModule_New(submodule.name));
        // A failure at any step returns an empty Ref, which drops the top-level module built so
        // far.
        if (!child || PyModule_SetDocString(child.get(), submodule.doc) < 0 || !submodule.add_classes(child.get()) ||
            !add_to_module(module.get(), submodule.name, child.get()))
            return {};
        // sys.modules is fetched again for each child.
        Ref modules = Ref::steal(PyObject_GetAttrString(sys.get(), "modules"));
        const std::string key = std::string("ozra.") + submodule.name;
        // Registering the dotted name lets the import system find ozra.<name> in sys.modules.
        if (!modules || PyMapping_SetItemString(modules.get(), key.c_str(), child.get()) < 0) return {};
    }
    return module;
}

}  // namespace

/// The module is built once per process, in the main interpreter; sub-interpreters are refused,
/// since the class types are shared by the whole process.
PyObject* init_module() {
    static PyObject* module = nullptr;  // kept for the life of the process
    // This check comes before the cache, so a sub-interpreter is refused even after the main
    // interpreter has built the module.
    if (PyInterpreterState_Get() != PyInterpreterState_Main())
        return raise(PyExc_ImportError, "ozra does not support sub-interpreters: import it in the main interpreter only");
    // A repeated initialisation returns a new reference to the same module instead of building the
    // classes again.
    if (module) return Py_NewRef(module);
    // NumPy's C API is imported before any class is added.
    if (!import_numpy()) return nullptr;
    Ref built = build_module();
    if (!built) return nullptr;
    // The static pointer keeps a reference of its own, so the cached module stays alive even if it
    // is removed from sys.modules.
    module = Py_NewRef(built.get());
    return built.release();
}

}  // namespace ozra::py

// The initialisation runs inside guarded, like the other entry points.
PyMODINIT_FUNC PyInit_ozra() { return ozra::py::guarded([] { return ozra::py::init_module(); }); }
