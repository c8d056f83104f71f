/*
 * Reads and writes the cubic model's options as named fields. The model and alpha values map to
 * enumerators by their position in the `models` and `alphas` arrays. The combining and mixing
 * rules are checked against their one allowed value and then dropped. Every key is validated
 * before a missing model is reported.
 */
#include "models/cubic/options.hpp"

#include <array>
#include <string>

namespace ozra::cubic {
namespace {

constexpr std::string_view model_key = "cubic_model";
constexpr std::string_view alpha_key = "alpha_model";
// Option values by enumerator, in enumerator order.
constexpr std::array<std::string_view, 3> models{"srk", "pr76", "pr78"};
constexpr std::array<std::string_view, 2> alphas{"soave", "twu91"};

}  // namespace

std::string_view display_name(CubicModelOption model) {
    switch (model) {
        case CubicModelOption::Srk: return "SRK";
        case CubicModelOption::Pr76: return "PR76";
        // Pr78 and any other value cast to the enum fall here.
        default: return "PR78";
    }
}

Read<CubicOptions> CubicOptions::read(const Fields& fields) {
    static constexpr std::array<std::string_view, 1> combining{"classic"};
    static constexpr std::array<std::string_view, 1> mixing{"quadratic"};

    CubicOptions options;
    const auto model = fields.optional_name(model_key, models, "one of `srk`, `pr76`, `pr78`");
    if (!model) return std::unexpected(model.error());
    const auto alpha = fields.optional_name(alpha_key, alphas, "`soave` or `twu91`");
    if (!alpha) return std::unexpected(alpha.error());
    if (const auto rule = fields.optional_name("combining_rule", combining, "`classic`"); !rule)
        return std::unexpected(rule.error());
    if (const auto rule = fields.optional_name("mixing_rule", mixing, "`quadratic`"); !rule)
        return std::unexpected(rule.error());
    // The missing-model check comes after all four keys are checked, so a bad value under any key
    // is reported ahead of an absent `cubic_model`.
    if (!*model) return std::unexpected(fields.missing(model_key));
    // The matched position indexes the enum, so array order must equal enumerator order: "pr76" is
    // position 1, which gives Pr76.
    options.model = static_cast<CubicModelOption>(**model);
    options.alpha = alpha->has_value() ? static_cast<AlphaOption>(**alpha) : AlphaOption::Soave;
    return options;
}

void CubicOptions::write(Members& out) const {
    // Writing indexes the same arrays by enumerator, so `read` of the written text gives back the
    // same model and alpha.
    write_text(out, model_key, std::string(models[static_cast<std::size_t>(model)]));
    write_text(out, alpha_key, std::string(alphas[static_cast<std::size_t>(alpha)]));
}

}  // namespace ozra::cubic
