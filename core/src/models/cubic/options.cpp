#include "models/cubic/options.hpp"

#include <array>
#include <optional>
#include <string>

namespace ozra::cubic {
namespace {

/// Reads an enumeration given by its lower-case name; `index` is the position in `names` found.
Read<std::optional<std::size_t>> read_variant(const Fields& fields, std::string_view key,
                                              std::span<const std::string_view> names, std::string_view expected) {
    const auto found = fields.find({key});
    if (!found) return std::unexpected(found.error());
    if (!*found) return std::optional<std::size_t>{};
    const auto* text = std::get_if<std::string>(&(*found)->data);
    if (!text) return std::unexpected(invalid_type(**found, "string or map"));
    for (std::size_t i = 0; i < names.size(); ++i)
        if (*text == names[i]) return std::optional<std::size_t>{i};
    return std::unexpected(
        ReadError{"unknown variant `" + *text + "`, expected " + std::string(expected), (*found)->offset});
}

}  // namespace

std::string_view display_name(CubicModelOption model) {
    switch (model) {
        case CubicModelOption::Srk: return "SRK";
        case CubicModelOption::Pr76: return "PR76";
        default: return "PR78";
    }
}

Read<CubicOptions> CubicOptions::read(const Fields& fields) {
    static constexpr std::array<std::string_view, 3> models{"srk", "pr76", "pr78"};
    static constexpr std::array<std::string_view, 2> alphas{"soave", "twu91"};
    static constexpr std::array<std::string_view, 1> combining{"classic"};
    static constexpr std::array<std::string_view, 1> mixing{"quadratic"};

    CubicOptions options;
    const auto model = read_variant(fields, "cubic_model", models, "one of `srk`, `pr76`, `pr78`");
    if (!model) return std::unexpected(model.error());
    const auto alpha = read_variant(fields, "alpha_model", alphas, "`soave` or `twu91`");
    if (!alpha) return std::unexpected(alpha.error());
    if (const auto rule = read_variant(fields, "combining_rule", combining, "`classic`"); !rule)
        return std::unexpected(rule.error());
    if (const auto rule = read_variant(fields, "mixing_rule", mixing, "`quadratic`"); !rule)
        return std::unexpected(rule.error());
    if (!*model) return std::unexpected(fields.missing("cubic_model"));
    options.model = static_cast<CubicModelOption>(**model);
    options.alpha = alpha->has_value() ? static_cast<AlphaOption>(**alpha) : AlphaOption::Soave;
    return options;
}

}  // namespace ozra::cubic
