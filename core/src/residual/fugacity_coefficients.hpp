#pragma once

#include <cmath>
#include <concepts>

#include "consts.hpp"
#include "residual/residual.hpp"
#include "util/small_buffer.hpp"

namespace ozra {

/// A residual at fixed (T, x) that gives ln phi against a pressure itself (`lnphi_against`).
template <class E>
concept LnPhiAgainstPressure = requires(const E& e, double t, double rho, double p) {
    { e.lnphi_against(t, rho, p) } -> std::same_as<DVec>;
};

/// ln phi_i at (T, rho) against the pressure P: d(nF)/dn_i + ln(rho R T / P), from the residual's own
/// form where it has one.
template <TxResidual E>
DVec lnphi_against(const E& tx, double t, double rho, double p) {
    if constexpr (LnPhiAgainstPressure<E>) {
        return tx.lnphi_against(t, rho, p);
    } else {
        DVec lnphi = tx.df_dn(rho);
        const double ln_ideal = std::log(rho * gas_constant * t / p);
        for (double& v : lnphi) v += ln_ideal;
        return lnphi;
    }
}

}  // namespace ozra
