/*
 * Builds, for one model, the Python-side functions of its record classes and its parameter class,
 * as static members of ModelClasses chosen by the parameter type P and the class names in Names.
 * Records come in as a document read by the shared record reader, through wrap_record, both from
 * new(**data) and from a pickle. They go out through write_record as a dict, as JSON text or as a
 * pickle reduction. Parameters are assembled from record instances, from parameter files or from a
 * pickle; each of these paths ends in wrap_parameters, and parameters go out through
 * write_parameters or as parameter files. reduce_eos and new_eos connect the parameters to
 * EquationOfState, and failures raise a Python exception and come back as nullptr or an empty Ref.
 */
#pragma once

// The Python classes every model has: a pure-record class, a binary-record class and a parameter
// class with its three constructors, plus the EquationOfState constructor from those parameters.
// A model file instantiates `ModelClasses` with its parameter type and class names, and writes only
// its docstrings and what is its own.

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "objects.hpp"
#include "parameters/document.hpp"
#include "parameters/reader.hpp"
#include "util/args.hpp"
#include "util/convert.hpp"
#include "util/pickle.hpp"
#include "util/unlocked.hpp"

namespace ozra::py {

/// The Python names of a model's classes, without module ("CubicPureRecord").
struct ModelNames {
    const char* pure;
    const char* binary;
    const char* parameters;
};

/// Keyword arguments (possibly none) as one flat record document.
inline bool keywords_to_value(const Ref& keywords, Value& out) {
    // A null reference means no keywords were passed. It becomes an empty object, so a call
    // without keywords reads as an empty document instead of failing.
    if (!keywords) {
        out.data = Value::Object{};
        return true;
    }
    // Otherwise the whole mapping is converted. A false result is passed on, and the callers
    // return nullptr without raising anything of their own.
    return to_value(keywords.get(), out);
}

/// `repr()` of a class whose value has a `display()` text form.
template <class T>
PyObject* display_repr(PyObject* self) {
    // The display text is wrapped in a Python string, and release() hands that reference to the
    // caller as the result of repr().
    return guarded([&]() -> PyObject* { return new_string(Class<T>::self(self).display()).release(); });
}

/// A sequence of instances of one record class, copied.
template <class T>
bool to_records(PyObject* object, const char* name, const char* class_name, std::vector<T>& out) {
    // Items are appended to out in the iterable's order. out is not cleared first, so any records
    // already in it stay ahead of the new ones.
    return for_each_item(object, name, [&](PyObject* item) {
        const T* record = Class<T>::get(item);
        // An item that is not an instance of the class wrapping T raises a conversion error naming
        // the argument and the expected class. The comma expression then yields false as the
        // callback's answer.
        if (!record) return raise_conversion(item, name, class_name), false;
        // The vector receives a copy of the wrapped record, so it holds its own values apart from
        // the Python objects.
        out.push_back(*record);
        return true;
    });
}

/// Model options read from a keyword mapping (or a dict); a record error raises Exception with its message.
template <class Options>
std::optional<Options> to_options(const Ref& keywords) {
    Value value;
    // If the keyword mapping cannot be turned into a document, the call ends here and the
    // conversion's error stays in place.
    if (!keywords_to_value(keywords, value)) return std::nullopt;
    auto options = read_options<Options>(value);
    // A failed read_options result carries a message, which becomes the whole text of a plain
    // Exception.
    if (!options) {
        raise(PyExc_Exception, options.error().message);
        return std::nullopt;
    }
    return std::move(*options);
}

/// Passes on the warnings a binary record collected while it was read leniently (a model record with
/// `warnings(id1, id2)`); false when a warning was turned into an exception.
template <class Record>
bool warn_about(const Record& record) {
    // The requires-expression admits only record types whose model record offers warnings(id1,
    // id2). For any other type the loop is not compiled and the function returns true. Messages
    // are warned in list order, and the first one that warn() turns into an exception ends the
    // loop.
    if constexpr (requires { record.model_record.warnings(record.id1, record.id2); }) {
        for (const auto& message : record.model_record.warnings(record.id1, record.id2))
            if (!warn(message)) return false;
    }
    return true;
}

/// Passes on the warnings of an assembly from parameter files (parameters with `warnings`).
template <class P>
bool warn_about_assembly(const P& parameters) {
    // Works like warn_about: only parameter types with a warnings member report anything, and the
    // first failing warn() ends the loop.
    if constexpr (requires { parameters.warnings; }) {
        for (const auto& message : parameters.warnings)
            if (!warn(message)) return false;
    }
    return true;
}

// Names is a reference template parameter, so it must name a ModelNames object with static
// storage. Its strings serve both as class names in conversion errors and as prefixes of the
// function names below.
template <WritableParameters P, const ModelNames& Names>
struct ModelClasses {
    using Pure = PureRecord<typename P::PureModelRecord>;
    using Binary = BinaryRecord<typename P::BinaryModelRecord>;

    // Gives Names.pure for the Pure type and Names.binary for every other type, so Binary gets the
    // binary name.
    template <class Record>
    static const char* class_name() {
        if constexpr (std::is_same_v<Record, Pure>) return Names.pure;
        else return Names.binary;
    }

    // Uses the same test to choose the pure or binary reader, so each instantiation returns a Read
    // of its own record type.
    template <class Record>
    static Read<Record> read_record(const Value& value) {
        if constexpr (std::is_same_v<Record, Pure>) return read_pure_record<typename P::PureModelRecord>(value);
        else return read_binary_record<typename P::BinaryModelRecord>(value);
    }

    /// A record from its document; a record error raises Exception with its message.
    template <class Record>
    static PyObject* wrap_record(PyObject* data) {
        // Shared by new(**data) and _from_pickle. A record rebuilt from a pickle therefore passes
        // through the same reader and the same warnings as one made from keywords.
        Value value;
        if (!to_value(data, value)) return nullptr;
        auto record = read_record<Record>(value);
        // The reader's error message becomes the whole text of a plain Exception.
        if (!record) return raise(PyExc_Exception, record.error().message);
        // Warnings are issued before the Python object is created, so a warning turned into an
        // exception leaves no instance behind.
        if (!warn_about(*record)) return nullptr;
        return Class<Record>::wrap(std::move(*record)).release();
    }

    /// `new(**data)` of a record class: the keyword mapping read by the shared record reader.
    template <class Record>
    static PyObject* new_record(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        return guarded([&]() -> PyObject* {
            // This string is static for each Record instantiation, so a name such as
            // "CubicPureRecord.new" is built once. The pointer returned by c_str() and stored in
            // the Signature then stays valid for every call.
            static const std::string function = std::string(class_name<Record>()) + ".new";
            // There are no named parameters and none required. The trailing true goes with the
            // &data out-argument below, through which the keywords arrive.
            const Signature signature{function.c_str(), {}, 0, true};
            Ref data;
            if (!parse_arguments(signature, args, nargs, kwnames, nullptr, &data)) return nullptr;
            // Both a missing mapping and an empty dict are refused before reading. So new() with
            // no arguments raises TypeError instead of a reader error.
            if (!data || PyDict_GET_SIZE(data.get()) == 0) return raise(PyExc_TypeError, "empty data");
            return wrap_record<Record>(data.get());
        });
    }

    // Non-template entry points for the new function of each record class, with Record fixed to
    // Pure or to Binary.
    static PyObject* pure_new(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        return new_record<Pure>(cls, args, nargs, kwnames);
    }

    static PyObject* binary_new(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        return new_record<Binary>(cls, args, nargs, kwnames);
    }

    // Writing back and pickling: records and parameters as the documents the record reader takes.

    /// The body of a method without arguments; `function` names it in argument errors ("Class.method").
    template <class F>
    static PyObject* without_arguments(const std::string& function, PyObject* const* args, Py_ssize_t nargs,
                                       PyObject* kwnames, F body) {
        // Serves the methods that take no arguments. A Signature with no names and nothing
        // required makes parse_arguments reject any positional or keyword argument before body
        // runs.
        return guarded([&]() -> PyObject* {
            const Signature signature{function.c_str(), {}, 0};
            if (!parse_arguments(signature, args, nargs, kwnames, nullptr)) return nullptr;
            return body();
        });
    }

    template <class Record>
    static PyObject* record_to_dict(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        // Static for each Record, like the name in new_record, so "CubicBinaryRecord.to_dict" and
        // the other names are built once per class.
        static const std::string function = std::string(class_name<Record>()) + ".to_dict";
        return without_arguments(function, args, nargs, kwnames,
                                 [&] { return from_value(write_record(Class<Record>::self(self))).release(); });
    }

    template <class Record>
    static PyObject* record_to_json(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        static const std::string function = std::string(class_name<Record>()) + ".to_json";
        return without_arguments(function, args, nargs, kwnames, [&]() -> PyObject* {
            // The document from write_record is turned into text by json_text, and any error
            // string from it is raised unchanged as ValueError.
            const auto text = json_text(write_record(Class<Record>::self(self)));
            if (!text) return raise(PyExc_ValueError, text.error());
            return new_string(*text).release();
        });
    }

    template <class Record>
    static PyObject* record_reduce(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        static const std::string function = std::string(class_name<Record>()) + ".__reduce__";
        // The data handed to reduce_to_loader is the same document that to_dict returns, converted
        // by from_value.
        return without_arguments(function, args, nargs, kwnames, [&] {
            return reduce_to_loader(self, from_value(write_record(Class<Record>::self(self)))).release();
        });
    }

    /// `_from_pickle(version, data)` of a class whose objects are rebuilt by `build(data)`.
    template <class Build>
    static PyObject* from_pickle(const char* name, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                                 Build build) {
        return guarded([&]() -> PyObject* {
            // This name is not static, unlike the others: name changes from call to call, because
            // record and parameter classes share this function.
            const std::string function = std::string(name) + "._from_pickle";
            // Two parameters, both required, each accepted by position or by keyword.
            const Signature signature{function.c_str(), {"version", "data"}, 2};
            PyObject* a[2];
            if (!parse_arguments(signature, args, nargs, kwnames, a)) return nullptr;
            // The version argument is checked before data is touched, so a pickle in a format this
            // code does not read fails without its data being read.
            if (!check_pickle_format(a[0], name)) return nullptr;
            return build(a[1]);
        });
    }

    template <class Record>
    static PyObject* record_from_pickle(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        // The record's class name is both the prefix of the function name and the name given to
        // check_pickle_format.
        return from_pickle(class_name<Record>(), args, nargs, kwnames, wrap_record<Record>);
    }

    // There is one method table per Record instantiation, and it ends with the all-null entry that
    // terminates a PyMethodDef array. to_dict, to_json and __reduce__ take instance_flags;
    // _from_pickle takes static_flags.
    template <class Record>
    static inline PyMethodDef record_methods[] = {
        {"to_dict", fastcall<record_to_dict<Record>>(), instance_flags,
         "to_dict($self)\n--\n\n"
         "The record as a dict of its keys: the keys of a parameter file and of `new(**data)`, so\n"
         "`new(**record.to_dict())` gives the same record.\n\n"
         "Returns\n-------\ndict\n"},
        {"to_json", fastcall<record_to_json<Record>>(), instance_flags,
         "to_json($self)\n--\n\n"
         "The record as JSON text: one object as in a parameter file, floats written in the shortest\n"
         "form that reads back to the same value.\n\n"
         "Returns\n-------\nstr\n\n"
         "Raises\n------\nValueError\n    For a number that is not finite, which JSON cannot hold.\n"},
        {"__reduce__", fastcall<record_reduce<Record>>(), instance_flags,
         "__reduce__($self)\n--\n\n"
         "Pickling and copying: the record's keys (`to_dict`) with the number of their data format.\n"},
        {"_from_pickle", fastcall<record_from_pickle<Record>>(), static_flags,
         "_from_pickle(version, data)\n--\n\n"
         "The record a pickle holds; ValueError for a data format this version of ozra does not read.\n"},
        {nullptr, nullptr, 0, nullptr},
    };
    // Arrays of table pointers, each holding the single record table of the pure or of the binary
    // record class.
    static inline PyMethodDef* const pure_tables[] = {record_methods<Pure>};
    static inline PyMethodDef* const binary_tables[] = {record_methods<Binary>};

    /// Records from keywords were warned about when they were made; those from files are, here.
    static PyObject* wrap_parameters(std::expected<P, ParameterError> parameters, bool from_files) {
        // An assembly error becomes a plain Exception carrying the error's text.
        if (!parameters) return raise(PyExc_Exception, parameters.error().text);
        // from_files is true for from_json, from_multiple_jsons and parameters_from_pickle.
        if (from_files && !warn_about_assembly(*parameters)) return nullptr;
        return Class<P>::wrap(std::move(*parameters)).release();
    }

    static PyObject* from_records(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        return guarded([&]() -> PyObject* {
            static const std::string function = std::string(Names.parameters) + ".from_records";
            // pure_records is required and binary_records is optional. The trailing true with &opt
            // collects the remaining keywords as the model options.
            const Signature signature{function.c_str(), {"pure_records", "binary_records"}, 1, true};
            PyObject* a[2];
            Ref opt;
            if (!parse_arguments(signature, args, nargs, kwnames, a, &opt)) return nullptr;
            std::vector<Pure> pure;
            if (!to_records(a[0], "pure_records", Names.pure, pure)) return nullptr;
            std::vector<Binary> binary;
            // a[1] is null when binary_records is omitted, which leaves binary empty.
            if (a[1] && !to_records(a[1], "binary_records", Names.binary, binary)) return nullptr;
            // Options are read after both record lists, so a bad record is reported before a bad
            // option.
            auto options = to_options<typename P::Options>(opt);
            if (!options) return nullptr;
            return wrap_parameters(new_parameters<P>(std::move(pure), std::move(binary), std::move(*options)), false);
        });
    }

    static PyObject* from_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        return guarded([&]() -> PyObject* {
            static const std::string function = std::string(Names.parameters) + ".from_json";
            // names and ppath are required and bpath is optional. Keywords beyond these three
            // become the model options.
            const Signature signature{function.c_str(), {"names", "ppath", "bpath"}, 2, true};
            PyObject* a[3];
            Ref opt;
            if (!parse_arguments(signature, args, nargs, kwnames, a, &opt)) return nullptr;
            std::vector<std::string> names;
            if (!to_strings(a[0], "names", names)) return nullptr;
            std::string ppath;
            if (!to_path(a[1], "ppath", ppath)) return nullptr;
            std::optional<std::string> bpath;
            // bpath stays empty when it is omitted or None. Otherwise emplace() creates the string
            // that to_path fills in.
            if (a[2] && a[2] != Py_None) {
                if (!to_path(a[2], "bpath", bpath.emplace())) return nullptr;
            }
            auto options = to_options<typename P::Options>(opt);
            if (!options) return nullptr;
            // The callback receives the FileReading and moves the options into ozra::from_json.
            auto parameters = read_unlocked([&](const reader::FileReading& reading) {
                return ozra::from_json<P>(names, ppath, bpath, std::move(*options), reading);
            });
            // An empty outer result ends the call with nullptr and raises nothing here. A
            // non-empty one still holds an expected, which wrap_parameters checks.
            if (!parameters) return nullptr;
            return wrap_parameters(std::move(*parameters), true);
        });
    }

    static PyObject* from_multiple_jsons(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        return guarded([&]() -> PyObject* {
            static const std::string function = std::string(Names.parameters) + ".from_multiple_jsons";
            // Unlike from_json, the options come as a fourth parameter, opt, not as extra
            // keywords. Only sets and ppaths are required.
            const Signature signature{function.c_str(), {"sets", "ppaths", "bpaths", "opt"}, 2};
            PyObject* a[4];
            if (!parse_arguments(signature, args, nargs, kwnames, a)) return nullptr;
            std::vector<std::vector<std::string>> sets;
            // Each item of sets must itself be a sequence of names. emplace_back adds its vector
            // before the conversion, so sets keeps the items in their order.
            if (!for_each_item(a[0], "sets", [&](PyObject* set) { return to_strings(set, "sets", sets.emplace_back()); }))
                return nullptr;
            std::vector<std::string> ppaths, bpaths;
            if (!to_paths(a[1], "ppaths", ppaths)) return nullptr;
            // bpaths stays empty when it is omitted or None.
            if (a[2] && a[2] != Py_None && !to_paths(a[2], "bpaths", bpaths)) return nullptr;
            Ref opt;
            if (a[3] && a[3] != Py_None) {
                // When given, opt must be a dict. It is borrowed, not copied, and to_options reads
                // it as it reads keywords.
                if (!PyDict_Check(a[3])) return raise_conversion(a[3], "opt", "PyDict");
                opt = Ref::borrow(a[3]);
            }
            auto options = to_options<typename P::Options>(opt);
            if (!options) return nullptr;
            auto parameters = read_unlocked([&](const reader::FileReading& reading) {
                return ozra::from_multiple_jsons<P>(sets, ppaths, bpaths, std::move(*options), reading);
            });
            if (!parameters) return nullptr;
            // This reading result carries a list of errors, and debug_list turns them into the
            // text of one Exception. An error of the assembly itself is left for wrap_parameters
            // to raise.
            if (!*parameters) return raise(PyExc_Exception, reader::debug_list(parameters->error()));
            return wrap_parameters(std::move(**parameters), true);
        });
    }

    static PyObject* parameters_to_dict(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        static const std::string function = std::string(Names.parameters) + ".to_dict";
        return without_arguments(function, args, nargs, kwnames,
                                 [&] { return from_value(write_parameters(Class<P>::self(self))).release(); });
    }

    static PyObject* parameters_to_json(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        return guarded([&]() -> PyObject* {
            static const std::string function = std::string(Names.parameters) + ".to_json";
            const Signature signature{function.c_str(), {"ppath", "bpath"}, 1};
            PyObject* a[2];
            if (!parse_arguments(signature, args, nargs, kwnames, a)) return nullptr;
            std::string ppath;
            if (!to_path(a[0], "ppath", ppath)) return nullptr;
            std::optional<std::string> bpath;
            if (a[1] && a[1] != Py_None) {
                if (!to_path(a[1], "bpath", bpath.emplace())) return nullptr;
            }
            const P& parameters = Class<P>::self(self);
            // Checked before any file is made. With n binary records and no bpath the call fails:
            // n = 1 gives "1 binary record", n = 3 gives "3 binary records". With no binary
            // records, bpath may be left out.
            if (const std::size_t n = parameters.binary_records().size(); n > 0 && !bpath)
                return raise(PyExc_ValueError, "the parameters hold " + std::to_string(n) + " binary record" +
                                                   (n == 1 ? "" : "s") + ": give bpath to write them");
            // Both file texts are produced before anything is written, so a ValueError here leaves
            // ppath and bpath untouched.
            const auto files = write_parameter_files(parameters);
            if (!files) return raise(PyExc_ValueError, files.error());
            // ppath is written first. If writing bpath then fails, the OSError names bpath and the
            // pure file is already written.
            if (const auto written = write_file(ppath, files->pure); !written) return raise_os_error(written.error(), ppath);
            // Whenever bpath is given, files->binary is written to it, even when the parameters
            // hold no binary records.
            if (bpath) {
                if (const auto written = write_file(*bpath, files->binary); !written)
                    return raise_os_error(written.error(), *bpath);
            }
            Py_RETURN_NONE;
        });
    }

    static PyObject* parameters_reduce(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        static const std::string function = std::string(Names.parameters) + ".__reduce__";
        // The pickled data is the document from write_parameters, the same dict that to_dict
        // returns.
        return without_arguments(function, args, nargs, kwnames, [&] {
            return reduce_to_loader(self, from_value(write_parameters(Class<P>::self(self)))).release();
        });
    }

    static PyObject* parameters_from_pickle(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        return from_pickle(Names.parameters, args, nargs, kwnames, [](PyObject* data) -> PyObject* {
            Value value;
            if (!to_value(data, value)) return nullptr;
            // read_parameters reads that document back. from_files is true here, so the assembly's
            // warnings are issued again when parameters are unpickled.
            return wrap_parameters(read_parameters<P>(value), true);
        });
    }

    // The parameter class's table of output and pickle methods, ending in the all-null entry.
    static inline PyMethodDef parameters_io_methods[] = {
        {"to_dict", fastcall<parameters_to_dict>(), instance_flags,
         "to_dict($self)\n--\n\n"
         "The records and options the parameters were assembled from, as plain data:\n\n"
         "`{\"pure_records\": [...], \"binary_records\": [...], \"options\": {...}}`\n\n"
         "with one pure record per component, in component order, one binary record per pair that\n"
         "has one, and the options as `from_records` takes them; each record is a dict like the\n"
         "record classes' `to_dict()`. `from_records` with those records and options assembles\n"
         "identical parameters.\n\n"
         "Returns\n-------\ndict\n"},
        {"to_json", fastcall<parameters_to_json>(), instance_flags,
         "to_json($self, ppath, bpath = None)\n--\n\n"
         "Write the parameters as parameter files, the counterpart of `from_json`.\n\n"
         "The pure records, one per component in component order, go to `ppath`; the binary records\n"
         "to `bpath`. `from_json(names, ppath, bpath, **options)`, with the component names in order\n"
         "and the options of `to_dict()`, loads identical parameters. Existing files are replaced.\n\n"
         "Parameters\n----------\n"
         "ppath : str or os.PathLike\n    Path of the JSON file of pure records.\n"
         "bpath : str or os.PathLike, optional\n"
         "    Path of the JSON file of binary records; needed when the parameters hold any.\n\n"
         "Raises\n------\n"
         "ValueError\n"
         "    When the parameters hold binary records and no `bpath` is given, when two components\n"
         "    have the same name (a file finds components by name), or for a number that is not\n"
         "    finite.\n"
         "OSError\n    When a file cannot be written.\n"},
        {"__reduce__", fastcall<parameters_reduce>(), instance_flags,
         "__reduce__($self)\n--\n\n"
         "Pickling and copying: the records and options (`to_dict`) with the number of their data\n"
         "format; loading assembles the parameters again, identical bit for bit.\n"},
        {"_from_pickle", fastcall<parameters_from_pickle>(), static_flags,
         "_from_pickle(version, data)\n--\n\n"
         "The parameters a pickle holds; ValueError for a data format this version of ozra does not\n"
         "read.\n"},
        {nullptr, nullptr, 0, nullptr},
    };
    static inline PyMethodDef* const parameters_tables[] = {parameters_io_methods};

    /// `EquationOfState.__reduce__` for an equation of state of this model: the factory
    /// `EquationOfState.<factory>` with a copy of the parameters, which pickle as plain data.
    static Ref reduce_eos(const char* factory, const P& parameters) {
        // Class<EosHandle>::type() may give null, in which case an empty Ref reports the failure
        // to the caller.
        PyTypeObject* eos_type = Class<EosHandle>::type();
        if (!eos_type) return {};
        // The factory is looked up by name on the EquationOfState type. PyObject_GetAttrString
        // returns a new reference, or null with an exception set.
        Ref callable = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(eos_type), factory));
        // P(parameters) is an explicit copy, so the pickled parameter object is a new instance
        // apart from the equation of state.
        Ref wrapped = Class<P>::wrap(P(parameters));
        if (!callable || !wrapped) return {};
        // A one-element tuple holding the wrapped parameters; PyTuple_Pack takes its own reference
        // to the element.
        Ref args = Ref::steal(PyTuple_Pack(1, wrapped.get()));
        if (!args) return {};
        // The factory and the one-tuple are the callable and arguments that a reduction hands to
        // pickle for loading.
        return reduce_value(callable.get(), args.get());
    }

    /// `EquationOfState.<model>(parameters)`: a new equation of state holding a copy of the parameters
    /// in the residual model `Model`.
    template <class Model>
    static PyObject* new_eos(const char* function, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        return guarded([&]() -> PyObject* {
            // The caller supplies the function name shown in argument errors, and there is one
            // required parameter.
            const Signature signature{function, {"parameters"}, 1};
            PyObject* a[1];
            if (!parse_arguments(signature, args, nargs, kwnames, a)) return nullptr;
            // The argument must be an instance of this model's parameter class. Anything else
            // raises a conversion error naming Names.parameters.
            const P* parameters = Class<P>::get(a[0]);
            if (!parameters) return raise_conversion(a[0], "parameters", Names.parameters);
            // Model is built from the parameters and wrapped in PyContribution. The Eos is then
            // held through a shared pointer to const, the EosHandle that the Python class stores.
            auto eos = std::make_shared<const Eos>(PyContribution(Model(*parameters)));
            return Class<EosHandle>::wrap(std::move(eos)).release();
        });
    }
};

}  // namespace ozra::py
