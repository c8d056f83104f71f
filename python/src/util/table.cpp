/*
 * Collects named columns into a Python dict for to_dict(). Every public add funnels into the
 * private add(PyObject*, Ref), which sets the dict to null on the first failure, so later calls do
 * nothing and dict() returns null with the error set. add_states gathers per-quantity columns
 * through StateColumns. It then splits the row-major mole fractions into one column per component,
 * keyed by composition_keys.
 */
#include "util/table.hpp"

#include <string>

#include "util/convert.hpp"

namespace ozra::py {

namespace {

/// "x_<prefix><name>" for each name, or "x_<prefix><index>" for all where a name is empty or two keys
/// are equal (compared as the Python texts they become: two names may decode to one). Empty on failure.
std::vector<Ref> composition_keys(std::string_view prefix, std::span<const std::string> names) {
    // Builds every key by name, or every key by index. A failed string conversion returns an empty
    // vector, which callers detect as a size mismatch.
    const auto keys_of = [&](bool by_index) {
        std::vector<Ref> keys;
        for (std::size_t i = 0; i < names.size(); ++i) {
            keys.push_back(new_string("x_" + std::string(prefix) + (by_index ? std::to_string(i) : names[i])));
            if (!keys.back()) return std::vector<Ref>{};
        }
        return keys;
    };
    std::vector<Ref> keys = keys_of(false);
    Ref seen = Ref::steal(PySet_New(nullptr));
    if (!seen || keys.size() != names.size()) return {};
    bool by_index = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (PySet_Add(seen.get(), keys[i].get()) < 0) return {};
        by_index = by_index || names[i].empty();
    }
    // The set shrinks when two keys are equal, e.g. names {a, a} give a set of size 1, so the keys
    // become x_0 and x_1.
    if (by_index || PySet_GET_SIZE(seen.get()) != static_cast<Py_ssize_t>(names.size())) keys = keys_of(true);
    return keys;
}

}  // namespace

Table::Table() : dict_(Ref::steal(PyDict_New())) {}

Table& Table::add(PyObject* key, Ref column) {
    // A null key or column means its conversion failed with the error set. Dropping the dict
    // records that failure for every later step.
    if (dict_ && (!key || !column || PyDict_SetItem(dict_.get(), key, column.get()) < 0)) dict_ = Ref{};
    return *this;
}

Table& Table::add(const char* key, std::span<const double> values) {
    // Returning early avoids building Python objects once the table has failed.
    if (!dict_) return *this;
    return add(new_string(key).get(), new_float_list(values));
}

Table& Table::add(const char* key, std::span<const std::string> values) {
    if (!dict_) return *this;
    return add(new_string(key).get(), new_string_list(values));
}

Table& Table::add_compositions(std::string_view prefix, std::span<const std::string> names,
                               std::span<const double> values) {
    if (!dict_ || names.empty()) return *this;
    const std::vector<Ref> keys = composition_keys(prefix, names);
    // Fewer keys than names means composition_keys failed with the error set.
    if (keys.size() != names.size()) return dict_ = Ref{}, *this;
    // Integer division ignores values short of a full row, e.g. 7 values for 3 names give 2 rows.
    const std::size_t n = names.size(), rows = values.size() / n;
    std::vector<double> column(rows);
    for (std::size_t i = 0; i < n; ++i) {
        // Component i of row r sits at r*n+i, e.g. with n=2, values {a0,a1,b0,b1} give column 0
        // {a0,b0}.
        for (std::size_t r = 0; r < rows; ++r) column[r] = values[r * n + i];
        add(keys[i].get(), new_float_list(column));
    }
    return *this;
}

StateColumns::StateColumns(std::span<const StateHandle> states) {
    for (const StateHandle& s : states) {
        t.push_back(s->temperature());
        p.push_back(s->pressure());
        rho.push_back(s->density());
        const auto composition = s->composition();
        x.insert(x.end(), composition.begin(), composition.end());
    }
}

Table& Table::add_states(std::span<const StateHandle> states) {
    // With no states there are no rows, and front() below would have nothing to read the component
    // names from.
    if (states.empty()) return *this;
    const StateColumns columns(states);
    return add("temperature", columns.t)
        .add("pressure", columns.p)
        .add("density", columns.rho)
        .add_compositions("", component_names(*states.front()->eos()), columns.x);
}

const std::vector<std::string>& component_names(const Eos& eos) { return eos.residual().properties().names; }

}  // namespace ozra::py
