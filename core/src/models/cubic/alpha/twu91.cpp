/*
 * Twu (1991) alpha from one (L, M, N) triple per component: build collects the triples and rejects
 * each non-Twu91 record by name, while alpha, its square root and its T derivative evaluate alpha
 * = Tr^(N(M-1)) exp(L(1 - Tr^(NM))).
 */
#include <cmath>

#include "models/cubic/alpha.hpp"

namespace ozra::cubic {

std::expected<Twu91, AlphaError> Twu91::build(std::span<const std::string> names, std::span<const AlphaRecord> records,
                                              CubicModelOption) {
    Twu91 twu;
    std::string offending;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (const auto* r = std::get_if<Twu91Record>(&records[i])) {
            twu.lmn.push_back({r->l, r->m, r->n});
        } else {
            if (!offending.empty()) offending += ",";
            // A record beyond the names list adds an empty name, so the list still has one
            // comma-separated slot per offending component.
            offending += i < names.size() ? names[i] : std::string();
        }
    }
    if (!offending.empty()) return std::unexpected(AlphaError{offending});
    return twu;
}

void Twu91::alpha(std::span<const double> tc, double t, double* out) const {
    for (std::size_t i = 0; i < lmn.size(); ++i) {
        const auto [l, m, n] = lmn[i];
        const double tr = t / tc[i];
        const double p1 = std::pow(tr, (m - 1.0) * n);
        const double p2 = std::pow(tr, m * n);
        out[i] = std::exp((1.0 - p2) * l) * p1;
    }
}

void Twu91::sqrt_alpha(std::span<const double> tc, double t, double* out) const {
    alpha(tc, t, out);
    for (std::size_t i = 0; i < lmn.size(); ++i) out[i] = std::sqrt(out[i]);
}

void Twu91::dalpha_dt(std::span<const double> tc, double t, double* out) const {
    alpha(tc, t, out);
    for (std::size_t i = 0; i < lmn.size(); ++i) {
        const auto [l, m, n] = lmn[i];
        const double tr = t / tc[i];
        // d ln alpha/dT = N((M-1) - L M Tr^(NM))/T, multiplied by the alpha that was written into
        // out first.
        out[i] = ((m - 1.0) - std::pow(tr, n * m) * (m * l)) * (out[i] * n) / t;
    }
}

}  // namespace ozra::cubic
