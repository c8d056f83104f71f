#pragma once

#include <cstddef>
#include <span>

#include "models/cpa/association.hpp"
#include "util/matrix.hpp"
#include "util/small_buffer.hpp"

namespace ozra::cpa {

/// F_assoc(T, V, n) = A_assoc/(RT) of the amounts n [mol] in the volume V [m3], with its first derivatives
/// and the second derivatives in the variables (T, V, n_1, ..., n_c), in that order.
struct AssociationDerivatives {
    // written out, so that making one does not zero the inline storage of the Hessian first
    explicit AssociationDerivatives(std::size_t components) : f_n(components, 0.0), hessian(components + 2, 0.0) {}
    double f = 0.0;
    double f_t = 0.0, f_v = 0.0;
    DVec f_n;
    Matrix hessian;  // (c + 2) x (c + 2): index 0 is T, 1 is V, 2 + k is n_k
};

/// The derivatives above in closed form from the site fractions X converged at the point (Michelsen &
/// Hendriks, 2001): with N_s = n_owner(s) m_s, w_s = N_s X_s, the strengths Delta_st = g(eta) K_st(T)
/// (eta = sum_k n_k b_k / (4V)) and G = g/V,
///   Q(T, V, n, X) = sum_s N_s (ln X_s - X_s + 1) - G P,   P = (1/2) sum_st w_s K_st w_t,
/// equals F_assoc where dQ/dX = 0 (the mass-action equations), so the first derivatives are those of Q at
/// fixed X, and the second ones Q_ab - Q_aX Q_XX^-1 Q_Xb: one linear solve in the sites, with every row of
/// the mass-action Jacobian divided by its N_s, which keeps the rows of absent components.
/// With `composition` false, only the first derivatives and the (T, V) block of the Hessian are
/// formed (what the derivatives at fixed amounts need); the rest of the Hessian is left at zero.
AssociationDerivatives association_derivatives(const AssociativeCPA& model, double t, double v,
                                               std::span<const double> n, std::span<const double> x_unbonded,
                                               bool composition = true);

}  // namespace ozra::cpa
