#pragma once

#include <expected>
#include <string_view>
#include <variant>

#include "state/eos_error.hpp"

namespace ozra {

/// Where a density search starts.
struct Vapor {};
struct Liquid {};
struct Stable {};
struct InitialDensity {
    double density;  // mol/m3
};
using DensityInitialization = std::variant<Vapor, Liquid, Stable, InitialDensity>;

/// "vapor", "liquid" or "stable" in any letter case, nothing else (no trimming). Lower-casing ASCII
/// letters suffices: no non-ASCII character lower-cases to one of the ASCII letters of these words.
inline std::expected<DensityInitialization, EosError> density_initialization_from_str(std::string_view text) {
    auto equals = [text](std::string_view word) {
        if (text.size() != word.size()) return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != word[i]) return false;
        }
        return true;
    };
    if (equals("vapor")) return Vapor{};
    if (equals("liquid")) return Liquid{};
    if (equals("stable")) return Stable{};
    return std::unexpected(EosError::invalid_phase());
}

/// Phase label of a stability result; its third value is displayed "unkown".
enum class Phase { Vapor, Liquid, Unknown };

inline std::string_view to_string(Phase phase) {
    switch (phase) {
        case Phase::Vapor: return "vapor";
        case Phase::Liquid: return "liquid";
        default: return "unkown";
    }
}

}  // namespace ozra
