#pragma once

// The `to_dict()` of the result classes: a dict of equal-length columns (lists of floats or str),
// one row per phase, point or result, that `pandas.DataFrame` reads as a table.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "objects.hpp"
#include "util/ref.hpp"

namespace ozra::py {

/// Columns added step by step. The first step that fails (out of memory) leaves the table null with
/// the Python error set, and the later steps do nothing.
class Table {
public:
    Table();

    /// A column of floats.
    Table& add(const char* key, std::span<const double> values);
    /// A column of texts.
    Table& add(const char* key, std::span<const std::string> values);
    /// One column per component of the row-major matrix `values` (rows x names.size()), keyed
    /// "x_<prefix><name>": "x_methane", or "x_liquid_methane" for the prefix "liquid_". Where a name is
    /// empty or two keys would be equal, every component is keyed by its index instead ("x_0", "x_1").
    Table& add_compositions(std::string_view prefix, std::span<const std::string> names,
                            std::span<const double> values);

    /// The rows of the states: "temperature" [K], "pressure" [Pa] (the model pressure at the state's
    /// density) and "density" [mol/m³] of each, and their mole fractions ("x_<name>").
    Table& add_states(std::span<const StateHandle> states);

    /// The dict, or null with the Python error set where a step failed.
    [[nodiscard]] Ref dict() noexcept { return std::move(dict_); }

private:
    Table& add(PyObject* key, Ref column);
    Ref dict_;
};

/// The values of the states in columns: temperatures, pressures, densities, and the compositions
/// row by row.
struct StateColumns {
    std::vector<double> t, p, rho, x;
    explicit StateColumns(std::span<const StateHandle> states);
};

/// The component names of an equation of state, in component order.
const std::vector<std::string>& component_names(const Eos& eos);

}  // namespace ozra::py
