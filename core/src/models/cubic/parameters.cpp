#include "models/cubic/parameters.hpp"

#include "consts.hpp"
#include "models/cubic/combining_rule.hpp"
#include "util/text.hpp"

namespace ozra::cubic {
namespace {

/// The model's Omega_a and R Omega_b, which turn a component's critical point into its a and b.
struct OmegaConstants {
    double omega_a;
    double r_omega_b;  // R Omega_b, the stored product
};

OmegaConstants omega_constants(CubicModelOption model) {
    if (model == CubicModelOption::Srk) return {0.42748, 0.7203650412367967};
    return {0.4572355289213822, 0.6468325483129673};
}

/// Matrices of this many components or more are written in short form: the first and the last
/// `edge_items` rows, each with its first and last `edge_items` entries, and "..." for the rest, so
/// that the text of thousands of components stays a few lines long.
constexpr std::size_t elided_from = 500;
constexpr std::size_t edge_items = 3;
constexpr std::size_t elided = static_cast<std::size_t>(-1);  // the place of "..." among the indices

/// The indices of the rows (and entries in a row) that are written, `elided` standing for "...".
std::vector<std::size_t> shown(std::size_t n) {
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < n; ++i) {
        if (n >= elided_from && i == edge_items) {
            indices.push_back(elided);
            i = n - edge_items;
        }
        indices.push_back(i);
    }
    return indices;
}

/// Rows of an n x n table, each as "[a, b, c]", joined by ",\n\t    ", in short form from `elided_from`
/// components on; `item(i, j)` writes one entry.
template <class F>
std::string rows(std::size_t n, F item) {
    const std::vector<std::size_t> indices = shown(n);
    return text::join(indices, ",\n\t    ", [&](std::size_t i) {
        if (i == elided) return std::string("...");
        return text::bracketed(indices, [&](std::size_t j) { return j == elided ? std::string("...") : item(i, j); });
    });
}

template <class Model>
std::expected<Alpha, AlphaError> build_as(std::span<const std::string> names, std::span<const AlphaRecord> records,
                                          CubicModelOption model) {
    auto built = Model::build(names, records, model);
    if (!built) return std::unexpected(built.error());
    return Alpha(std::move(*built));
}

std::expected<Alpha, AlphaError> build_alpha(const CubicOptions& options, std::span<const std::string> names,
                                             std::span<const AlphaRecord> records) {
    if (options.alpha == AlphaOption::Soave) return build_as<Soave>(names, records, options.model);
    return build_as<Twu91>(names, records, options.model);
}

}  // namespace

std::expected<CubicParameters, AlphaError> CubicParameters::from_raw(std::vector<CubicPureRecord> pure,
                                                                     BinaryMap<CubicBinaryRecord> binary,
                                                                     std::optional<Properties> properties,
                                                                     CubicOptions options) {
    const std::size_t n = pure.size();
    const auto [omega_a, r_omega_b] = omega_constants(options.model);
    std::vector<double> a(n), b(n), c(n), tc(n);
    std::vector<AlphaRecord> alpha_records;
    alpha_records.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const CubicPureRecord& r = pure[i];
        if (const auto* classic = std::get_if<Classic>(&r.parameters)) {
            const double rtc = gas_constant * r.tc;
            a[i] = rtc * rtc * omega_a / classic->pc;
            b[i] = r_omega_b * r.tc / classic->pc;
        } else {
            const auto& regressed = std::get<Regressed>(r.parameters);
            a[i] = regressed.a;
            b[i] = regressed.b;
        }
        c[i] = r.c.value_or(0.0);
        tc[i] = r.tc;
        alpha_records.push_back(r.alpha);
    }

    KijTable kij(n, binary);

    Properties props = properties ? std::move(*properties) : Properties{};
    auto alpha = build_alpha(options, props.names, alpha_records);
    if (!alpha) return std::unexpected(alpha.error());

    return CubicParameters{std::move(*alpha), std::move(tc),  std::move(props), std::move(a),    std::move(b),
                           std::move(c),      std::move(kij), options.model,    std::move(pure), std::move(binary)};
}

std::vector<PureRecord<CubicPureRecord>> CubicParameters::pure_records() const {
    std::vector<PureRecord<CubicPureRecord>> records;
    records.reserve(pure_sources.size());
    for (std::size_t i = 0; i < pure_sources.size(); ++i) {
        // Parameters assembled without properties have no names: their records are unnamed.
        records.push_back({i < properties.names.size() ? properties.names[i] : std::string(),
                           i < properties.molar_weight.size() ? properties.molar_weight[i] : 0.0, pure_sources[i],
                           i < properties.ideal_gas.size() ? properties.ideal_gas[i] : std::nullopt});
    }
    return records;
}

std::vector<BinaryRecord<CubicBinaryRecord>> CubicParameters::binary_records() const {
    std::vector<BinaryRecord<CubicBinaryRecord>> records;
    const auto name = [&](std::size_t i) { return i < properties.names.size() ? properties.names[i] : std::string(); };
    for (const auto& [pair, record] : binary_sources) records.push_back({name(pair.first), name(pair.second), record});
    return records;
}

CubicOptions CubicParameters::options() const {
    return {model, std::holds_alternative<Twu91>(alpha) ? AlphaOption::Twu91 : AlphaOption::Soave};
}

std::string display(const Alpha& model) {
    if (const auto* soave = std::get_if<Soave>(&model)) return "kappa=" + text::debug_list(soave->kappa);
    const auto& twu = std::get<Twu91>(model);
    return "[L,M,N]=" + text::bracketed(twu.lmn, [](const std::array<double, 3>& t) { return text::debug_list(t); });
}

std::string CubicParameters::display() const {
    const std::string model_name = "\"" + std::string(display_name(model)) + "\"";
    if (components() == 1) {
        return "CubicParameters(\n\tmodel=" + model_name + ",\n\ta=" + text::debug(a[0]) +
               ",\n\tb=" + text::debug(b[0]) + ",\n\ttc=" + text::debug(tc[0]) + ",\n\t" +
               cubic::display(alpha) + ")";
    }
    using combining::Classic;
    const auto aij = [&](std::size_t i, std::size_t j) { return text::plain(Classic::a(a[i], a[j])); };
    const auto bij = [&](std::size_t i, std::size_t j) { return text::plain(Classic::b(b[i], b[j])); };
    const auto kij_text = [&](std::size_t i, std::size_t j) { return kij_at(i, j).display(); };
    const std::size_t n = components();
    return "CubicParameters(\n\tmodel=" + model_name + ", mixing_rule=\"Quadratic\", combining_rule=\"Classic\",\n\ttc=" +
           text::debug_list(tc) + ",\n\t" + cubic::display(alpha) + ",\n\taij=[" + rows(n, aij) +
           "],\n\tbij=[" + rows(n, bij) + "],\n\tkij=[" + rows(n, kij_text) + "]\n)";
}

}  // namespace ozra::cubic
