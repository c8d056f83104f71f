/*
 * Computes the CPA contact value g at eta = rho b_m / 4; at_eta gives g and d ln g/d eta, scaled
 * by b_m/4 for rho and by rho b_i/4 per component.
 */
#include "models/cpa/rdf.hpp"

namespace ozra::cpa {

double RDFcpa::mixed_b(std::span<const double> x) const noexcept {
    double bm = 0.0;
    for (std::size_t i = 0; i < b_.size(); ++i) bm += x[i] * b_[i];
    return bm;
}

std::pair<double, double> RDFcpa::at_eta(double eta) const noexcept {
    if (model_ == RDFmodelOption::Kg) {
        const double d = 1.0 - 1.9 * eta;
        return {1.0 / d, 1.9 / d};
    }
    const double d = 1.0 - eta;
    // Carnahan-Starling: d ln g/d eta = 3/(1-eta) - 1/(2-eta); at eta = 0, g = 1 and the slope is
    // 2.5.
    return {(1.0 - eta / 2.0) / (d * d * d), (5.0 - 2.0 * eta) / ((2.0 - eta) * d)};
}

std::pair<double, double> RDFcpa::g_at(double rho, double bm) const noexcept {
    const auto [g, dlngdeta] = at_eta(rho * bm / 4.0);
    return {g, (bm / 4.0) * dlngdeta};
}

DVec RDFcpa::ndlngdni_at(double rho, double bm) const {
    const double dlngdeta = at_eta(rho * bm / 4.0).second;
    DVec n(b_.size(), for_overwrite);
    for (std::size_t i = 0; i < b_.size(); ++i) n[i] = (rho * b_[i] / 4.0) * dlngdeta;
    return n;
}

}  // namespace ozra::cpa
