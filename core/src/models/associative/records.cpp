#include "models/associative/records.hpp"

#include "util/text.hpp"

namespace ozra::associative {

Read<AssociationPureRecord> AssociationPureRecord::read(const Fields& fields) {
    AssociationPureRecord record;
    for (auto [key, target] : {std::pair{"epsilon", &record.epsilon}, std::pair{"kappa", &record.kappa}}) {
        const auto number = fields.optional_number(key);
        if (!number) return std::unexpected(number.error());
        *target = number->value_or(0.0);
    }
    for (auto [key, target] : {std::pair{"na", &record.na}, std::pair{"nb", &record.nb}, std::pair{"nc", &record.nc}}) {
        const auto count = fields.optional_count(key);
        if (!count) return std::unexpected(count.error());
        *target = count->value_or(0u);
    }
    return record;
}

std::string AssociationPureRecord::display() const {
    return "AssociationPureRecord(epsilon=" + text::plain(epsilon) + ", kappa=" + text::plain(kappa) +
           ", na=" + std::to_string(na) + ", nb=" + std::to_string(nb) + ", nc=" + std::to_string(nc) + ")";
}

namespace {

Read<AssociationBinaryRecord> read_entry(const Member& member) {
    if (member.key == "set") {
        const auto values = read_numbers<2>(member.value, {"epsilon", "kappa"}, "struct Set", true);
        if (!values) return std::unexpected(values.error());
        return AssociationBinaryRecord{SetParameters{(*values)[0], (*values)[1]}};
    }
    auto rule = read_combining_rule(member.value);
    if (!rule) return std::unexpected(rule.error());
    return AssociationBinaryRecord{*rule};
}

}  // namespace

std::optional<AssociationBinaryRecord> AssociationBinaryRecord::read_lenient(const Fields& fields,
                                                                             std::vector<IgnoredEntry>& ignored) {
    const Member* first = fields.first_of({"set", "assoc_rule"});
    if (!first) return std::nullopt;
    for (const Member& member : fields.members()) {
        if (&member == first || (member.key != "set" && member.key != "assoc_rule")) continue;
        ignored.push_back({member.key, "`" + first->key + "` comes first and is used"});
    }
    auto entry = read_entry(*first);
    if (!entry) {
        ignored.push_back({first->key, entry.error().message});
        return std::nullopt;
    }
    return std::move(*entry);
}

std::string AssociationBinaryRecord::display() const {
    if (const auto* set = std::get_if<SetParameters>(&value))
        return "AssociationBinaryRecord(epsilon=" + text::plain(set->epsilon) + ", kappa=" + text::plain(set->kappa) + ")";
    return "AssociationBinaryRecord(" + associative::display(std::get<CombiningRuleOption>(value)) + ")";
}

}  // namespace ozra::associative
