#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "models/associative/parameters.hpp"
#include "util/matrix.hpp"
#include "util/small_buffer.hpp"

namespace ozra::associative {

/// The temperature factor of every interaction's strength, in interaction order (at most one per
/// pair of up to 64 sites inline).
using StrengthFactors = SmallVector<double, Matrix::inline_rows*(Matrix::inline_rows + 1) / 2>;

/// How the temperature factors of the interactions are evaluated at each T with few exponentials.
/// Where a pair's energy is the mean of its sites' energies (cr1, mcr1), exp(eps_jl/RT) =
/// exp(eps_j/2RT) exp(eps_l/2RT), so one exponential per distinct site energy serves every pair;
/// the factor kappa (exp(eps_jl/RT) - 1) is then formed from it where exp(eps_jl/RT) >= 2, so that the
/// subtraction loses at most one bit, and from expm1 below (weak association). Elliott's rule takes the
/// geometric mean of the sites' own factors, each evaluated once. Other pairs (energies set for the
/// pair) evaluate their own (from exp where it is at least 2, else expm1); pairs with the same
/// parameters as an earlier one copy its factor.
class FactorPlan {
public:
    static FactorPlan from(const AssociativeParameters& p);

    [[nodiscard]] StrengthFactors at(double t) const;
    /// The factor of the first interaction alone, as `at(t)[0]`: the one pair of a closed form.
    [[nodiscard]] double first_at(double t) const;

private:
    /// A pair whose factor equals an earlier one's (the same parameters).
    struct Copy {
        std::size_t k;
        std::size_t first;
    };
    /// A pair of energy eps_jl = (eps_j + eps_l)/2 (cr1, mcr1): from the slots of its sites' energies.
    struct Mean {
        std::size_t k;
        std::size_t first, second;  // the slots of the sites j and l
        double epsilon;             // the pair's energy [J/mol] and volume
        double kappa;
    };
    /// A pair of Elliott's rule: from the slots of its sites' own factors.
    struct Elliott {
        std::size_t k;
        std::size_t first, second;
    };
    /// A pair that evaluates its own factor.
    struct Direct {
        std::size_t k;
        double epsilon;
        double kappa;
    };
    struct EcrSite {
        double epsilon;
        double kappa;
    };
    std::size_t size_ = 0;              // interactions
    std::vector<Copy> copies_;          // evaluated last: each copies a pair of another kind
    std::vector<Mean> means_;
    std::vector<Elliott> elliotts_;
    std::vector<Direct> directs_;
    std::vector<double> half_energies_;  // per slot of Mean: a distinct site energy over 2 [J/mol]
    std::vector<EcrSite> ecr_sites_;     // per slot of Elliott: a distinct site's energy and volume
};

}  // namespace ozra::associative
