#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ideal_gas/ideal_gas.hpp"
#include "util/text.hpp"

namespace ozra {

/// Keys of the generic part of the records, beside which the model's keys stand.
namespace record_keys {
inline constexpr std::string_view name = "name";
inline constexpr std::string_view molar_weight = "molar_weight";
inline constexpr std::string_view ideal_gas = "ideal_gas";
inline constexpr std::string_view id1 = "id1";
inline constexpr std::string_view id2 = "id2";
}  // namespace record_keys

/// Component names, molar weights (as given in the records, g/mol in the examples) and ideal-gas heat
/// capacities (absent for a record without them), in component order.
struct Properties {
    std::vector<std::string> names;
    std::vector<double> molar_weight;
    std::vector<std::optional<ideal_gas::IdealGas>> ideal_gas;
};

/// One component: the generic part (name, molar weight, ideal gas) and the model's own record.
template <class M>
struct PureRecord {
    std::string name;
    double molar_weight = 0.0;
    M model_record;
    std::optional<ideal_gas::IdealGas> ideal_gas;

    [[nodiscard]] std::string display() const {
        return "PureRecord(name=" + name + ", molar_weight=" + text::plain(molar_weight) +
               ", model_record=" + model_record.display() +
               (ideal_gas ? ", ideal_gas=" + ideal_gas->display() : std::string()) + ")";
    }
};

/// One pair of components and the model's record for it.
template <class M>
struct BinaryRecord {
    std::string id1;
    std::string id2;
    M model_record;

    [[nodiscard]] std::string display() const {
        return "BinaryRecord(id1=" + id1 + ", id2=" + id2 + ", model_record=" + model_record.display() + ")";
    }
};

/// Component index pair (i, j) with i < j.
using ComponentPair = std::pair<std::size_t, std::size_t>;

/// Binary model records by component index pair (i < j); pairs without a record are absent.
template <class M>
using BinaryMap = std::map<ComponentPair, M>;

}  // namespace ozra
