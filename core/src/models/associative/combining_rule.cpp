/*
 * Converts the cross-association combining rule between its variant, a display string and a record
 * Value. A plain name selects cr1 or ecr, while mcr1 is accepted only as a one-member object
 * carrying kappa. write_combining_rule produces exactly the forms read_combining_rule accepts.
 */
#include "models/associative/combining_rule.hpp"

#include <array>

#include "util/text.hpp"

namespace ozra::associative {
namespace {

// The index order maps to the variant: 0 Cr1, 1 Ecr, 2 Mcr1.
constexpr std::array<std::string_view, 3> names{"cr1", "ecr", "mcr1"};
constexpr std::array<std::string_view, 1> mcr1_keys{"kappa"};

}  // namespace

std::string display(const CombiningRuleOption& rule) {
    if (std::holds_alternative<Cr1>(rule)) return "cr1";
    if (std::holds_alternative<Ecr>(rule)) return "ecr";
    return "mcr1(kappa=" + text::plain(std::get<Mcr1>(rule).kappa) + ")";
}

Read<CombiningRuleOption> read_combining_rule(const Value& value) {
    if (const auto* object = value.object()) {
        // An object must have exactly one member, keyed "mcr1"; an object such as {"cr1": ...} is
        // rejected.
        if (object->size() != 1 || object->front().key != names[2])
            return std::unexpected(ReadError{"invalid combining rule, expected `cr1`, `ecr` or {\"mcr1\": {\"kappa\": ...}}",
                                             value.offset});
        // Reads the single kappa from the member's value.
        const auto kappa = read_numbers<1>(object->front().value, mcr1_keys, "struct MCR1", true);
        if (!kappa) return std::unexpected(kappa.error());
        return Mcr1{(*kappa)[0]};
    }
    const auto index = read_name(value, names, "one of `cr1`, `ecr`, `mcr1`");
    if (!index) return std::unexpected(index.error());
    if (*index == 0) return Cr1{};
    if (*index == 1) return Ecr{};
    // A bare "mcr1" name fails because it carries no kappa.
    return std::unexpected(ReadError{"the rule `mcr1` needs its kappa: {\"mcr1\": {\"kappa\": ...}}", value.offset});
}

Value write_combining_rule(const CombiningRuleOption& rule) {
    if (const auto* mcr1 = std::get_if<Mcr1>(&rule)) {
        Members members;
        write_member(members, names[2], write_numbers(mcr1_keys, {mcr1->kappa}));
        return Value{std::move(members)};
    }
    // Any rule that is neither Mcr1 nor Cr1 is written as "ecr".
    return Value{std::string(names[std::holds_alternative<Cr1>(rule) ? 0 : 1])};
}

}  // namespace ozra::associative
