#include "objects.hpp"
#include "util/convert.hpp"

namespace ozra::py {
namespace {

PyModuleDef module_def{PyModuleDef_HEAD_INIT, "ozra", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};

/// Sets `module.<name> = value` and appends the name to `module.__all__` (created if absent).
bool add_to_module(PyObject* module, const char* name, PyObject* value) {
    Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
    if (!all) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
        PyErr_Clear();
        all = Ref::steal(PyList_New(0));
        if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return false;
    }
    Ref text = Ref::steal(PyUnicode_FromString(name));
    return text && PyList_Append(all.get(), text.get()) == 0 && PyObject_SetAttrString(module, name, value) == 0;
}

template <class T>
bool add_class(PyObject* module, const char* name) {
    PyTypeObject* type = Class<T>::type();
    return type && add_to_module(module, name, reinterpret_cast<PyObject*>(type));
}

using AddClasses = bool (*)(PyObject*);

struct Submodule {
    const char* name;
    AddClasses add_classes;
};

const Submodule submodules[] = {
    {"consts", [](PyObject* m) { return add_class<ConstsTag>(m, "Consts"); }},
    {"state", [](PyObject* m) { return add_class<StateHandle>(m, "State"); }},
    {"cubic",
     [](PyObject* m) {
         return add_class<CubicPure>(m, "CubicPureRecord") && add_class<CubicBinary>(m, "CubicBinaryRecord") &&
                add_class<cubic::CubicParameters>(m, "CubicParameters");
     }},
    {"cpa",
     [](PyObject* m) {
         return add_class<CPAPure>(m, "CPAPureRecord") && add_class<CPABinary>(m, "CPABinaryRecord") &&
                add_class<cpa::CPAParameters>(m, "CPAParameters");
     }},
    {"eos", [](PyObject* m) { return add_class<EosHandle>(m, "EquationOfState"); }},
    {"scaling", [](PyObject* m) { return add_class<PyScaling>(m, "Dehlouz"); }},
};

Ref build_module() {
    Ref module = Ref::steal(PyModule_Create(&module_def));
    if (!module) return {};
    Ref sys = Ref::steal(PyImport_ImportModule("sys"));
    if (!sys) return {};
    for (const Submodule& submodule : submodules) {
        Ref child = Ref::steal(PyModule_New(submodule.name));
        if (!child || !submodule.add_classes(child.get()) || !add_to_module(module.get(), submodule.name, child.get()))
            return {};
        Ref modules = Ref::steal(PyObject_GetAttrString(sys.get(), "modules"));
        const std::string key = std::string("ozra.") + submodule.name;
        if (!modules || PyMapping_SetItemString(modules.get(), key.c_str(), child.get()) < 0) return {};
    }
    return module;
}

}  // namespace

/// The module is built once per process, in the main interpreter; sub-interpreters are refused,
/// since the class types are shared by the whole process.
PyObject* init_module() {
    static PyObject* module = nullptr;  // kept for the life of the process
    if (PyInterpreterState_Get() != PyInterpreterState_Main())
        return raise(PyExc_ImportError, "ozra does not support sub-interpreters: import it in the main interpreter only");
    if (module) return Py_NewRef(module);
    if (!import_numpy()) return nullptr;
    Ref built = build_module();
    if (!built) return nullptr;
    module = Py_NewRef(built.get());
    return built.release();
}

}  // namespace ozra::py

PyMODINIT_FUNC PyInit_ozra() { return ozra::py::guarded([] { return ozra::py::init_module(); }); }
