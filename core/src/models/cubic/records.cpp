/*
 * Reads, writes and displays the cubic model's pure-component and pair records. A pure record
 * takes the required tc, an optional volume shift, then the first matching alternative for the a,
 * b parameters and for alpha. Regressed a and b are range-checked, and the error points at the
 * value as written. A pair record needs a "kij" entry read as two numbers. `write` emits only keys
 * that `read` accepts, and only the alternatives held.
 */
#include "models/cubic/records.hpp"

#include "util/text.hpp"

namespace ozra::cubic {
namespace {

constexpr std::string_view tc_key = "tc";
constexpr std::string_view shift_key = "c";
constexpr std::string_view kij_key = "kij";
constexpr std::array<std::string_view, 2> kij_keys{"a", "b"};

/// a is the attraction of a pure component and b its co-volume: the mixing rule takes sqrt(a_i a_j),
/// which would turn a negative a into |a|, and b <= 0 leaves no fluid. The error names the field:
/// "invalid value: floating point `-0.1`, expected `a` >= 0".
std::optional<ReadError> unphysical(const Fields& fields, const Regressed& regressed) {
    // The field is looked up by key, or by key and alias ("a0" for a), so the message quotes the
    // value and offset found in the input.
    const auto invalid = [&](const NumberField<Regressed>& field, std::string_view expected) {
        const Value& value = **(field.alias.empty() ? fields.find({field.key}) : fields.find({field.key, field.alias}));
        return ReadError{"invalid value: " + describe(value) + ", expected `" + std::string(field.key) + "` " +
                             std::string(expected),
                         value.offset};
    };
    // The negated comparisons also reject NaN, because any comparison with NaN is false. a = 0
    // passes, while b = 0 fails.
    if (!(regressed.a >= 0.0)) return invalid(Regressed::fields[0], ">= 0");
    if (!(regressed.b > 0.0)) return invalid(Regressed::fields[1], "> 0");
    return std::nullopt;
}

Read<Kij> read_kij(const Value& value) {
    const auto ab = read_numbers<2>(value, kij_keys, "struct Kij", false);
    if (!ab) return std::unexpected(ab.error());
    // The two numbers follow `kij_keys` order: first a, then b.
    return Kij{(*ab)[0], (*ab)[1]};
}

}  // namespace

Read<CubicPureRecord> CubicPureRecord::read(const Fields& fields) {
    CubicPureRecord record;
    const auto tc = fields.required_number(tc_key);
    if (!tc) return std::unexpected(tc.error());
    record.tc = *tc;
    const auto c = fields.optional_number(shift_key);
    if (!c) return std::unexpected(c.error());
    record.c = *c;
    auto parameters = read_untagged<PureParameters>(fields, "PureParameters");
    if (!parameters) return std::unexpected(parameters.error());
    // Only the regressed alternative is range-checked here; a classic record's pc is taken as
    // read.
    if (const auto* regressed = std::get_if<Regressed>(&*parameters)) {
        if (auto error = unphysical(fields, *regressed)) return std::unexpected(std::move(*error));
    }
    record.parameters = *parameters;
    auto alpha = read_untagged<AlphaRecord>(fields, "AlphaRecord");
    if (!alpha) return std::unexpected(alpha.error());
    record.alpha = *alpha;
    return record;
}

void CubicPureRecord::write(Members& out) const {
    write_number(out, tc_key, tc);
    // An absent shift writes no "c" key, so reading it back gives an empty optional again rather
    // than 0.
    if (c) write_number(out, shift_key, *c);
    write_untagged(parameters, out);
    write_untagged(alpha, out);
}

std::string CubicPureRecord::display() const {
    using text::plain;
    std::string out = "CubicPureRecord(tc=" + plain(tc) + " K, ";
    if (const auto* classic = std::get_if<Classic>(&parameters)) {
        // A classic record shows its pc with no label, for example "tc=190.6 K, 4599000 Pa".
        out += plain(classic->pc) + " Pa";
    } else {
        const auto& regressed = std::get<Regressed>(parameters);
        out += "a=" + plain(regressed.a) + ", b=" + plain(regressed.b);
    }
    out += ", ";
    if (const auto* soave = std::get_if<SoaveRecord>(&alpha)) {
        out += "w=" + plain(soave->w);
    } else if (const auto* regressed = std::get_if<SoaveRegressedRecord>(&alpha)) {
        out += "c1=" + plain(regressed->c1);
    } else {
        const auto& twu = std::get<Twu91Record>(alpha);
        out += "L=" + plain(twu.l) + ", M=" + plain(twu.m) + ", N=" + plain(twu.n);
    }
    return out + ")";
}

std::string Kij::display() const { return "(" + text::plain(a) + "," + text::plain(b) + ")"; }

Read<CubicBinaryRecord> CubicBinaryRecord::read(const Fields& fields) {
    const auto found = fields.find({kij_key});
    if (!found) return std::unexpected(found.error());
    // A failed lookup passes its own error on; a successful lookup that finds nothing is reported
    // as the missing "kij" key.
    if (!*found) return std::unexpected(fields.missing(kij_key));
    auto kij = read_kij(**found);
    if (!kij) return std::unexpected(kij.error());
    return CubicBinaryRecord{*kij};
}

// Both a and b are written, zeros included, as a map under "kij".
void CubicBinaryRecord::write(Members& out) const { write_member(out, kij_key, write_numbers(kij_keys, {kij.a, kij.b})); }

}  // namespace ozra::cubic
