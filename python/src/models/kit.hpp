#pragma once

// The Python classes every model has: a pure-record class, a binary-record class and a parameter
// class with its three constructors, plus the EquationOfState constructor from those parameters.
// A model file instantiates `ModelClasses` with its parameter type and class names, and writes only
// its docstrings and what is its own.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "objects.hpp"
#include "parameters/reader.hpp"
#include "util/args.hpp"
#include "util/convert.hpp"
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
    if (!keywords) {
        out.data = Value::Object{};
        return true;
    }
    return to_value(keywords.get(), out);
}

/// `repr()` of a class whose value has a `display()` text form.
template <class T>
PyObject* display_repr(PyObject* self) {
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

/// Model options read from a keyword mapping (or a dict); a record error raises Exception with its message.
template <class Options>
std::optional<Options> to_options(const Ref& keywords) {
    Value value;
    if (!keywords_to_value(keywords, value)) return std::nullopt;
    auto options = read_options<Options>(value);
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
    if constexpr (requires { record.model_record.warnings(record.id1, record.id2); }) {
        for (const auto& message : record.model_record.warnings(record.id1, record.id2))
            if (!warn(message)) return false;
    }
    return true;
}

/// Passes on the warnings of an assembly from parameter files (parameters with `warnings`).
template <class P>
bool warn_about_assembly(const P& parameters) {
    if constexpr (requires { parameters.warnings; }) {
        for (const auto& message : parameters.warnings)
            if (!warn(message)) return false;
    }
    return true;
}

template <Parameters P, const ModelNames& Names>
struct ModelClasses {
    using Pure = PureRecord<typename P::PureModelRecord>;
    using Binary = BinaryRecord<typename P::BinaryModelRecord>;

    /// `new(**data)` of a record class: the keyword mapping read by the shared record reader.
    template <class Record, class ReadRecord>
    static PyObject* new_record(const char* function, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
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
            if (!warn_about(*record)) return nullptr;
            return Class<Record>::wrap(std::move(*record)).release();
        });
    }

    static PyObject* pure_new(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        static const std::string function = std::string(Names.pure) + ".new";
        return new_record<Pure>(function.c_str(), args, nargs, kwnames, read_pure_record<typename P::PureModelRecord>);
    }

    static PyObject* binary_new(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        static const std::string function = std::string(Names.binary) + ".new";
        return new_record<Binary>(function.c_str(), args, nargs, kwnames,
                                  read_binary_record<typename P::BinaryModelRecord>);
    }

    /// Records from keywords were warned about when they were made; those from files are, here.
    static PyObject* wrap_parameters(std::expected<P, ParameterError> parameters, bool from_files) {
        if (!parameters) return raise(PyExc_Exception, parameters.error().text);
        if (from_files && !warn_about_assembly(*parameters)) return nullptr;
        return Class<P>::wrap(std::move(*parameters)).release();
    }

    static PyObject* from_records(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        return guarded([&]() -> PyObject* {
            static const std::string function = std::string(Names.parameters) + ".from_records";
            const Signature signature{function.c_str(), {"pure_records", "binary_records"}, 1, true};
            PyObject* a[2];
            Ref opt;
            if (!parse_arguments(signature, args, nargs, kwnames, a, &opt)) return nullptr;
            std::vector<Pure> pure;
            if (!to_records(a[0], "pure_records", Names.pure, pure)) return nullptr;
            std::vector<Binary> binary;
            if (a[1] && !to_records(a[1], "binary_records", Names.binary, binary)) return nullptr;
            auto options = to_options<typename P::Options>(opt);
            if (!options) return nullptr;
            return wrap_parameters(new_parameters<P>(std::move(pure), std::move(binary), std::move(*options)), false);
        });
    }

    static PyObject* from_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        return guarded([&]() -> PyObject* {
            static const std::string function = std::string(Names.parameters) + ".from_json";
            const Signature signature{function.c_str(), {"names", "ppath", "bpath"}, 2, true};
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
            auto options = to_options<typename P::Options>(opt);
            if (!options) return nullptr;
            auto parameters = read_unlocked([&](const reader::FileReading& reading) {
                return ozra::from_json<P>(names, ppath, bpath, std::move(*options), reading);
            });
            if (!parameters) return nullptr;
            return wrap_parameters(std::move(*parameters), true);
        });
    }

    static PyObject* from_multiple_jsons(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        return guarded([&]() -> PyObject* {
            static const std::string function = std::string(Names.parameters) + ".from_multiple_jsons";
            const Signature signature{function.c_str(), {"sets", "ppaths", "bpaths", "opt"}, 2};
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
            auto options = to_options<typename P::Options>(opt);
            if (!options) return nullptr;
            auto parameters = read_unlocked([&](const reader::FileReading& reading) {
                return ozra::from_multiple_jsons<P>(sets, ppaths, bpaths, std::move(*options), reading);
            });
            if (!parameters) return nullptr;
            if (!*parameters) return raise(PyExc_Exception, reader::debug_list(parameters->error()));
            return wrap_parameters(std::move(**parameters), true);
        });
    }

    /// `EquationOfState.<model>(parameters)`: a new equation of state holding a copy of the parameters
    /// in the residual model `Model`.
    template <class Model>
    static PyObject* new_eos(const char* function, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        return guarded([&]() -> PyObject* {
            const Signature signature{function, {"parameters"}, 1};
            PyObject* a[1];
            if (!parse_arguments(signature, args, nargs, kwnames, a)) return nullptr;
            const P* parameters = Class<P>::get(a[0]);
            if (!parameters) return raise_conversion(a[0], "parameters", Names.parameters);
            auto eos = std::make_shared<const Eos>(PyContribution(Model(*parameters)));
            return Class<EosHandle>::wrap(std::move(eos)).release();
        });
    }
};

}  // namespace ozra::py
