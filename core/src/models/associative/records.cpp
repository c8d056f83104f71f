/*
 * Reads, writes and displays the association records through tables of member pointers, so that
 * one loop over (key, member) pairs handles every key of the pure record. A pure record takes each
 * key as optional and defaults it to zero. A binary record holds explicit set parameters or a
 * combining rule, chosen by whichever of "set" and "assoc_rule" comes first; any other occurrence
 * of those keys, or a malformed value, is reported in the ignored list instead of failing the
 * read. Writing leaves out zero values, which read back as zero.
 */
#include "models/associative/records.hpp"

#include <array>
#include <cmath>

#include "util/text.hpp"

namespace ozra::associative {
namespace {

using Record = AssociationPureRecord;
// Member pointers let read and write share one key list; the order here is the order in which keys
// are read and written.
constexpr std::array<std::pair<std::string_view, double Record::*>, 2> numbers{
    {{"epsilon", &Record::epsilon}, {"kappa", &Record::kappa}}};
constexpr std::array<std::pair<std::string_view, std::uint32_t Record::*>, 3> multiplicities{
    {{"na", &Record::na}, {"nb", &Record::nb}, {"nc", &Record::nc}}};

constexpr std::string_view set_key = "set";
constexpr std::string_view rule_key = "assoc_rule";
// The keys inside a "set" object, in the order of SetParameters' fields: index 0 is epsilon, index
// 1 is kappa.
constexpr std::array<std::string_view, 2> set_keys{"epsilon", "kappa"};

}  // namespace

Read<AssociationPureRecord> AssociationPureRecord::read(const Fields& fields) {
    AssociationPureRecord record;
    // A present but invalid value returns its error at once, so later keys stay unread; an absent
    // key yields zero.
    for (const auto& [key, member] : numbers) {
        const auto number = fields.optional_number(key);
        if (!number) return std::unexpected(number.error());
        record.*member = number->value_or(0.0);
    }
    for (const auto& [key, member] : multiplicities) {
        const auto count = fields.optional_count(key);
        if (!count) return std::unexpected(count.error());
        record.*member = count->value_or(0u);
    }
    return record;
}

void AssociationPureRecord::write(Members& out) const {
    // A left-out key reads as zero; -0.0 is written, so that it reads back with its sign.
    for (const auto& [key, member] : numbers)
        if (this->*member != 0.0 || std::signbit(this->*member)) write_number(out, key, this->*member);
    // Multiplicities are unsigned, so zero has one form and is simply skipped.
    for (const auto& [key, member] : multiplicities)
        if (this->*member != 0) write_count(out, key, this->*member);
}

std::string AssociationPureRecord::display() const {
    return "AssociationPureRecord(epsilon=" + text::plain(epsilon) + ", kappa=" + text::plain(kappa) +
           ", na=" + std::to_string(na) + ", nb=" + std::to_string(nb) + ", nc=" + std::to_string(nc) + ")";
}

namespace {

// A "set" member is read as two numbers named by set_keys into SetParameters; any other key
// reaching here is parsed as a combining rule.
Read<AssociationBinaryRecord> read_entry(const Member& member) {
    if (member.key == set_key) {
        const auto values = read_numbers<2>(member.value, set_keys, "struct Set", true);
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
    // Null means neither key is present: no entry, and nothing is recorded as ignored.
    const Member* first = fields.first_of({set_key, rule_key});
    if (!first) return std::nullopt;
    // Every other member with one of the two keys, a repeat of the first key included, is
    // recorded; with "assoc_rule" before "set", the rule is kept and "set" is reported.
    for (const Member& member : fields.members()) {
        if (&member == first || (member.key != set_key && member.key != rule_key)) continue;
        ignored.push_back({member.key, "`" + first->key + "` comes first and is used"});
    }
    auto entry = read_entry(*first);
    // A malformed first entry is not an error: it is recorded under its key with the read's
    // message, and the other key is still not tried.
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

// "set" is written as a nested object with the set_keys names; otherwise the rule goes under
// "assoc_rule".
void AssociationBinaryRecord::write(Members& out) const {
    if (const auto* set = std::get_if<SetParameters>(&value)) {
        write_member(out, set_key, write_numbers(set_keys, {set->epsilon, set->kappa}));
    } else {
        write_member(out, rule_key, write_combining_rule(std::get<CombiningRuleOption>(value)));
    }
}

}  // namespace ozra::associative
