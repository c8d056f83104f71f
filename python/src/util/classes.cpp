/*
 * Builds Python heap types from `ClassDef` tables with `PyType_FromSpec`, marking them immutable.
 * A class without a constructor gets a `tp_new` that raises TypeError naming the class by its
 * short name. When further method tables are given, they are joined after the main table into one
 * table that ends with an empty entry.
 */
#include "util/classes.hpp"

#include <cstring>
#include <vector>

namespace ozra::py {
namespace {

// Installed as `tp_new` when the definition has no constructor.
PyObject* refuse_construction(PyTypeObject* type, PyObject*, PyObject*) { return no_constructor(type); }

void append_table(std::vector<PyMethodDef>& out, const PyMethodDef* table) {
    // Copies entries up to the terminating entry, whose `ml_name` is null. A null table adds
    // nothing.
    for (; table && table->ml_name; ++table) out.push_back(*table);
}

}  // namespace

std::nullptr_t no_constructor(PyTypeObject* type) {
    const char* name = type->tp_name;
    // Keeps only the part after the last dot: "ozra.cubic.CubicPureRecord" gives
    // "CubicPureRecord".
    if (const char* dot = std::strrchr(name, '.')) name = dot + 1;
    return raise(PyExc_TypeError, std::string("No constructor defined for ") + name);
}

PyTypeObject* create_type(const ClassDef& def, Py_ssize_t basicsize, destructor dealloc) {
    std::vector<PyType_Slot> slots{
        {Py_tp_doc, const_cast<char*>(def.doc)},
        {Py_tp_dealloc, reinterpret_cast<void*>(dealloc)},
        {Py_tp_new, reinterpret_cast<void*>(def.constructor ? def.constructor : &refuse_construction)},
    };
    if (!def.more_methods.empty()) {
        // The type keeps a pointer to its method table, and types live as long as the process: the
        // joined table is made once and never freed.
        auto* joined = new std::vector<PyMethodDef>;
        for (PyMethodDef* table : {def.methods}) append_table(*joined, table);
        for (PyMethodDef* table : def.more_methods) append_table(*joined, table);
        // The empty entry that marks the end of the joined table.
        joined->push_back({nullptr, nullptr, 0, nullptr});
        slots.push_back({Py_tp_methods, joined->data()});
    } else if (def.methods) {
        slots.push_back({Py_tp_methods, def.methods});
    }
    if (def.getset) slots.push_back({Py_tp_getset, def.getset});
    if (def.repr) slots.push_back({Py_tp_repr, reinterpret_cast<void*>(def.repr)});
    // A zero slot ends the slot list that `PyType_FromSpec` reads.
    slots.push_back({0, nullptr});
    PyType_Spec spec{def.name, static_cast<int>(basicsize), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
                     slots.data()};
    // Returns nullptr with the Python error set if the type cannot be made.
    return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
}

}  // namespace ozra::py
