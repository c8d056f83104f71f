#include "models/cubic/records.hpp"

#include "util/text.hpp"

namespace ozra::cubic {
namespace {

/// "invalid value: floating point `-0.1`, expected `a` >= 0"
ReadError invalid_value(const Value& value, std::string_view expected) {
    return {"invalid value: " + describe(value) + ", expected " + std::string(expected), value.offset};
}

Read<PureParameters> read_pure_parameters(const Fields& fields) {
    if (fields.has_numbers({{"pc"}})) return Classic{*fields.required_number("pc")};
    if (fields.has_numbers({{"a", "a0"}, {"b"}})) {
        // a is the attraction of the pure component and b its co-volume: the mixing rule takes
        // sqrt(a_i a_j), which would turn a negative a into |a|, and b <= 0 leaves no fluid.
        const Value& a_value = **fields.find({"a", "a0"});
        const Value& b_value = **fields.find({"b"});
        const double a = *read_number(a_value), b = *read_number(b_value);
        if (!(a >= 0.0)) return std::unexpected(invalid_value(a_value, "`a` >= 0"));
        if (!(b > 0.0)) return std::unexpected(invalid_value(b_value, "`b` > 0"));
        return Regressed{a, b};
    }
    return std::unexpected(fields.error("data did not match any variant of untagged enum PureParameters"));
}

Read<AlphaRecord> read_alpha_record(const Fields& fields) {
    if (fields.has_numbers({{"w"}})) return SoaveRecord{*fields.required_number("w")};
    if (fields.has_numbers({{"c1"}})) return SoaveRegressedRecord{*fields.required_number("c1")};
    if (fields.has_numbers({{"l"}, {"m"}, {"n"}}))
        return Twu91Record{*fields.required_number("l"), *fields.required_number("m"), *fields.required_number("n")};
    return std::unexpected(fields.error("data did not match any variant of untagged enum AlphaRecord"));
}

Read<Kij> read_kij(const Value& value) {
    const auto ab = read_numbers<2>(value, {"a", "b"}, "struct Kij", false);
    if (!ab) return std::unexpected(ab.error());
    return Kij{(*ab)[0], (*ab)[1]};
}

}  // namespace

Read<CubicPureRecord> CubicPureRecord::read(const Fields& fields) {
    CubicPureRecord record;
    const auto tc = fields.required_number("tc");
    if (!tc) return std::unexpected(tc.error());
    record.tc = *tc;
    const auto c = fields.optional_number("c");
    if (!c) return std::unexpected(c.error());
    record.c = *c;
    auto parameters = read_pure_parameters(fields);
    if (!parameters) return std::unexpected(parameters.error());
    record.parameters = *parameters;
    auto alpha = read_alpha_record(fields);
    if (!alpha) return std::unexpected(alpha.error());
    record.alpha = *alpha;
    return record;
}

std::string CubicPureRecord::display() const {
    using text::plain;
    std::string out = "CubicPureRecord(tc=" + plain(tc) + " K, ";
    if (const auto* classic = std::get_if<Classic>(&parameters)) {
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
    const auto found = fields.find({"kij"});
    if (!found) return std::unexpected(found.error());
    if (!*found) return std::unexpected(fields.missing("kij"));
    auto kij = read_kij(**found);
    if (!kij) return std::unexpected(kij.error());
    return CubicBinaryRecord{*kij};
}

}  // namespace ozra::cubic
