#pragma once

#include <array>
#include <optional>
#include <string>
#include <variant>

#include "parameters/record_reader.hpp"
#include "parameters/record_writer.hpp"

namespace ozra::cubic {

/// a and b from the critical point: a = (R Tc)^2 Omega_a / pc, b = R Omega_b Tc / pc.
struct Classic {
    double pc;  // Pa

    static constexpr std::array<NumberField<Classic>, 1> fields{{{"pc", &Classic::pc}}};
};
/// a [Pa m6/mol2] and b [m3/mol] given directly.
struct Regressed {
    double a;
    double b;

    static constexpr std::array<NumberField<Regressed>, 2> fields{{{"a", &Regressed::a, "a0"}, {"b", &Regressed::b}}};
};
/// Alternatives in the order they are tried: a record with "pc" is classic, whatever else it has.
using PureParameters = std::variant<Classic, Regressed>;

/// Soave alpha with kappa from the model's kappa(omega) correlation.
struct SoaveRecord {
    double w;

    static constexpr std::array<NumberField<SoaveRecord>, 1> fields{{{"w", &SoaveRecord::w}}};
};
/// Soave alpha with kappa given directly.
struct SoaveRegressedRecord {
    double c1;

    static constexpr std::array<NumberField<SoaveRegressedRecord>, 1> fields{{{"c1", &SoaveRegressedRecord::c1}}};
};
/// Twu et al. (1991) alpha parameters L, M, N.
struct Twu91Record {
    double l, m, n;

    static constexpr std::array<NumberField<Twu91Record>, 3> fields{
        {{"l", &Twu91Record::l}, {"m", &Twu91Record::m}, {"n", &Twu91Record::n}}};
};
/// Alternatives in the order they are tried.
using AlphaRecord = std::variant<SoaveRecord, SoaveRegressedRecord, Twu91Record>;

/// Cubic parameters of one component.
struct CubicPureRecord {
    double tc = 0.0;              // K
    std::optional<double> c;      // volume shift, m3/mol
    PureParameters parameters = Classic{0.0};
    AlphaRecord alpha = SoaveRecord{0.0};

    /// "tc" (required), "c" (optional, null = absent), then the first matching variant of
    /// PureParameters ("pc" | "a"/"a0", "b") and of AlphaRecord ("w" | "c1" | "l", "m", "n").
    static Read<CubicPureRecord> read(const Fields& fields);
    /// The keys `read` takes: "tc", "c" when given, and those of the two alternatives held.
    void write(Members& out) const;
    /// "CubicPureRecord(tc=647.14 K, a=0.12277, b=0.0000145, c1=0.6736)"; the shift is not shown.
    [[nodiscard]] std::string display() const;
};

/// kij(T) = a + b T (b in 1/K).
struct Kij {
    double a = 0.0;
    double b = 0.0;

    [[nodiscard]] double at(double t) const noexcept { return b * t + a; }
    /// "(a,b)"
    [[nodiscard]] std::string display() const;
};

/// Cubic parameters of one pair of components.
struct CubicBinaryRecord {
    Kij kij;

    /// "kij" (required): a map with optional "a" and "b" and no other key, or a list [a, b] of at
    /// most two numbers.
    static Read<CubicBinaryRecord> read(const Fields& fields);
    /// "kij" as a map {"a": a, "b": b}.
    void write(Members& out) const;
    /// "kij(a,b)"
    [[nodiscard]] std::string display() const { return "kij" + kij.display(); }
};

}  // namespace ozra::cubic
