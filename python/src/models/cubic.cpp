#include "models/cubic/parameters.hpp"

#include "objects.hpp"
#include "parameters/reader.hpp"
#include "util/args.hpp"
#include "util/convert.hpp"
#include "util/unlocked.hpp"

namespace ozra::py {
namespace {

using cubic::CubicOptions;
using cubic::CubicParameters;

/// Keyword arguments (possibly none) as one flat record document.
bool keywords_to_value(const Ref& keywords, Value& out) {
    if (!keywords) {
        out.data = Value::Object{};
        return true;
    }
    return to_value(keywords.get(), out);
}

/// `new(**data)` of a record class: the keyword mapping read by the shared record reader.
template <class Record, class ReadRecord>
PyObject* new_record(const char* function, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                     ReadRecord read_record) {
    return guarded([&]() -> PyObject* {
        const Signature signature{function, {}, 0, true};
        Ref data;
        if (!parse_arguments(signature, args, nargs, kwnames, nullptr, &data)) return nullptr;
        if (!data || PyDict_GET_SIZE(data.get()) == 0) return raise(PyExc_TypeError, "empty data");
        Value value;
        if (!to_value(data.get(), value)) return nullptr;
        auto record = read_record(value);
        if (!record) return raise(PyExc_Exception, record.error().message);
        return Class<Record>::wrap(std::move(*record)).release();
    });
}

PyObject* pure_new(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return new_record<CubicPure>("CubicPureRecord.new", args, nargs, kwnames, read_pure_record<cubic::CubicPureRecord>);
}

PyObject* binary_new(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return new_record<CubicBinary>("CubicBinaryRecord.new", args, nargs, kwnames,
                                   read_binary_record<cubic::CubicBinaryRecord>);
}

template <class T>
PyObject* record_repr(PyObject* self) {
    return guarded([&]() -> PyObject* { return new_string(Class<T>::self(self).display()).release(); });
}

/// A sequence of instances of one record class, copied.
template <class T>
bool to_records(PyObject* object, const char* name, const char* class_name, std::vector<T>& out) {
    return for_each_item(object, name, [&](PyObject* item) {
        const T* record = Class<T>::get(item);
        if (!record) return raise_conversion(item, name, class_name), false;
        out.push_back(*record);
        return true;
    });
}

/// Options read from a keyword mapping; a record error raises Exception with its message.
std::optional<CubicOptions> read_cubic_options(const Ref& keywords) {
    Value value;
    if (!keywords_to_value(keywords, value)) return std::nullopt;
    auto options = read_options<CubicOptions>(value);
    if (!options) {
        raise(PyExc_Exception, options.error().message);
        return std::nullopt;
    }
    return *options;
}

PyObject* wrap_parameters(std::expected<CubicParameters, ParameterError> parameters) {
    if (!parameters) return raise(PyExc_Exception, parameters.error().text);
    return Class<CubicParameters>::wrap(std::move(*parameters)).release();
}

PyObject* from_records(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        static const Signature signature{"CubicParameters.from_records", {"pure_records", "binary_records"}, 1, true};
        PyObject* a[2];
        Ref opt;
        if (!parse_arguments(signature, args, nargs, kwnames, a, &opt)) return nullptr;
        std::vector<CubicPure> pure;
        if (!to_records(a[0], "pure_records", "CubicPureRecord", pure)) return nullptr;
        std::vector<CubicBinary> binary;
        if (a[1] && !to_records(a[1], "binary_records", "CubicBinaryRecord", binary)) return nullptr;
        auto options = read_cubic_options(opt);
        if (!options) return nullptr;
        return wrap_parameters(new_parameters<CubicParameters>(std::move(pure), std::move(binary), *options));
    });
}

PyObject* from_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        static const Signature signature{"CubicParameters.from_json", {"names", "ppath", "bpath"}, 2, true};
        PyObject* a[3];
        Ref opt;
        if (!parse_arguments(signature, args, nargs, kwnames, a, &opt)) return nullptr;
        std::vector<std::string> names;
        if (!to_strings(a[0], "names", names)) return nullptr;
        std::string ppath;
        if (!to_path(a[1], "ppath", ppath)) return nullptr;
        std::optional<std::string> bpath;
        if (a[2] && a[2] != Py_None) {
            if (!to_path(a[2], "bpath", bpath.emplace())) return nullptr;
        }
        auto options = read_cubic_options(opt);
        if (!options) return nullptr;
        auto parameters = read_unlocked([&](const reader::FileReading& reading) {
            return ozra::from_json<CubicParameters>(names, ppath, bpath, *options, reading);
        });
        if (!parameters) return nullptr;
        return wrap_parameters(std::move(*parameters));
    });
}

PyObject* from_multiple_jsons(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        static const Signature signature{"CubicParameters.from_multiple_jsons", {"sets", "ppaths", "bpaths", "opt"}, 2};
        PyObject* a[4];
        if (!parse_arguments(signature, args, nargs, kwnames, a)) return nullptr;
        std::vector<std::vector<std::string>> sets;
        if (!for_each_item(a[0], "sets", [&](PyObject* set) { return to_strings(set, "sets", sets.emplace_back()); }))
            return nullptr;
        std::vector<std::string> ppaths, bpaths;
        if (!to_paths(a[1], "ppaths", ppaths)) return nullptr;
        if (a[2] && a[2] != Py_None && !to_paths(a[2], "bpaths", bpaths)) return nullptr;
        Ref opt;
        if (a[3] && a[3] != Py_None) {
            if (!PyDict_Check(a[3])) return raise_conversion(a[3], "opt", "PyDict");
            opt = Ref::borrow(a[3]);
        }
        auto options = read_cubic_options(opt);
        if (!options) return nullptr;
        auto parameters = read_unlocked([&](const reader::FileReading& reading) {
            return ozra::from_multiple_jsons<CubicParameters>(sets, ppaths, bpaths, *options, reading);
        });
        if (!parameters) return nullptr;
        if (!*parameters) return raise(PyExc_Exception, reader::debug_list(parameters->error()));
        return Class<CubicParameters>::wrap(std::move(**parameters)).release();
    });
}

#define OZRA_JSON_OPTIONS                                                                                   \
    "cubic_model : str\n    Cubic model: 'srk', 'pr76' or 'pr78'.\n"                                         \
    "alpha_model : str, optional\n    Alpha function: 'soave' (default) or 'twu91'.\n"

PyMethodDef pure_methods[] = {
    {"new", fastcall<pure_new>(), static_flags,
     "new(**data)\n--\n\n"
     "Cubic Pure Record Initializer\n\n"
     "Parameters are received as keyword arguments.\n\n"
     "Parameters\n----------\n"
     "name : str\n    Component's name.\n"
     "molar_weight : float\n    Component's molar weight.\n"
     "tc : float\n    Critical temperature [K].\n"
     "pc : float, optional\n    Critical pressure [Pa].\n"
     "a : float, optional\n    Attractive parameter [Pa m6 / mol2] (also accepted as `a0`).\n"
     "b : float, optional\n    Volumetric parameter [m3 / mol].\n"
     "c : float, optional\n    Volume shift [m3 / mol].\n"
     "w : float, optional\n    Acentric factor, for the Soave alpha function.\n"
     "c1 : float, optional\n    Soave alpha function parameter.\n"
     "l, m, n : float, optional\n    Twu91 alpha function parameters.\n\n"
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

PyMethodDef binary_methods[] = {
    {"new", fastcall<binary_new>(), static_flags,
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

PyMethodDef parameters_methods[] = {
    {"from_records", fastcall<from_records>(), static_flags,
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
    {"from_json", fastcall<from_json>(), static_flags,
     "from_json(names, ppath, bpath = None)\n--\n\n"
     "Initialize parameters from JSON files.\n\n"
     "Parameters\n----------\n"
     "names : list[str]\n    Component names, in component order.\n"
     "ppath : str\n    Path of the JSON file of pure records.\n"
     "bpath : str, optional\n    Path of the JSON file of binary records.\n"
     "opt : keyword arguments\n    Model options:\n" OZRA_JSON_OPTIONS "\n"
     "Returns\n-------\nCubicParameters\n"},
    {"from_multiple_jsons", fastcall<from_multiple_jsons>(), static_flags,
     "from_multiple_jsons(sets = [names1, names2, ...], ppaths = [ppath1, ppath2, ...], bpaths = None, opt = None)\n"
     "--\n\n"
     "Initialize parameters from several JSON files.\n\n"
     "Parameters\n----------\n"
     "sets : list[list[str]]\n    Sets of component names; components are ordered set after set.\n"
     "ppaths : list[str]\n    One path of a pure-record file per set.\n"
     "bpaths : list[str], optional\n"
     "    None for no binary records, one path for all sets (pairs across sets are found), or one\n"
     "    path per set. If its size is different from sets, an error is raised.\n"
     "opt : dict, optional\n    Model options:\n" OZRA_JSON_OPTIONS "\n"
     "Returns\n-------\nCubicParameters\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

template <>
const ClassDef Class<CubicPure>::def{"ozra.cubic.CubicPureRecord", "Pure-component record of the cubic equation of state.",
                                     pure_methods, nullptr, record_repr<CubicPure>};
template <>
const ClassDef Class<CubicBinary>::def{"ozra.cubic.CubicBinaryRecord",
                                       "Binary interaction record of the cubic equation of state.", binary_methods,
                                       nullptr, record_repr<CubicBinary>};
template <>
const ClassDef Class<CubicParameters>::def{"ozra.cubic.CubicParameters",
                                           "Assembled parameters of the cubic equation of state.", parameters_methods,
                                           nullptr, record_repr<CubicParameters>};

}  // namespace ozra::py
