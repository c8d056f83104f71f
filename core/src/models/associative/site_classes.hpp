#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "models/associative/parameters.hpp"
#include "util/matrix.hpp"

namespace ozra::associative {

/// The sites grouped into classes of equal unbonded fraction, so that the mass-action equations are
/// solved for one unknown per class. Exchanging the A and the B site of every component maps the
/// equations onto themselves when every component has as many A as B sites (or none of either) and
/// every interaction has a mirror with the same parameters (so with cr1, ecr and mcr1 alike, whose
/// strengths depend on the owners only); their solution being unique (Michelsen & Hendriks, 2001),
/// X_A = X_B on every component then. Otherwise each site is a class of its own.
///
/// With the representative r(c) of each class, the equations of the classes read
///   1/X_c = 1 + sum_e M_ce X_e,  M_ce = rho sum_{l in e} Delta_{r(c) l} m_l n_l,
/// built from the `entries`: each adds rho Delta_k x_(other) n_other of interaction k to M_{row col}.
struct SiteClasses {
    struct Entry {
        std::size_t interaction;  // index into the interactions
        std::size_t row;          // class of the representative site
        std::size_t col;          // class of the partner site
        std::size_t owner;        // owner of the partner site
        double mul;               // multiplicity of the partner site
    };

    /// Where the class equations have a closed form: one class (1/X = 1 + M X), or two classes that
    /// bond only with each other (1/X_0 = 1 + M_01 X_1, 1/X_1 = 1 + M_10 X_0); otherwise Newton.
    enum class Form { One, Pair, General };

    std::vector<std::size_t> class_of;        // per site
    std::vector<std::size_t> representative;  // per class
    // per class, the owner of its sites (a class holds sites of one component) and their multiplicities'
    // sum
    std::vector<std::size_t> owner;
    std::vector<double> multiplicity;
    std::vector<Entry> entries;
    Form form = Form::General;

    static SiteClasses from(const AssociativeParameters& p);

    [[nodiscard]] std::size_t size() const noexcept { return representative.size(); }
    /// W_c = sum_{j in c} x_(j) n_j = x_(c) sum_{j in c} n_j: the weight of each class in F_assoc and its
    /// derivatives (the same bits as the sum over the sites: a class holds one site, or two of equal
    /// multiplicity, and doubling is exact).
    [[nodiscard]] DVec weights(std::span<const double> x) const;
};

}  // namespace ozra::associative
