#pragma once

#include <string_view>

#include "parameters/record_reader.hpp"
#include "parameters/record_writer.hpp"

namespace ozra::cubic {

/// The three cubic equations of state: they differ in Omega_a, Omega_b, delta1, delta2 and the Soave
/// kappa(omega) correlation.
enum class CubicModelOption { Srk, Pr76, Pr78 };
enum class AlphaOption { Soave, Twu91 };

/// "SRK", "PR76", "PR78"
std::string_view display_name(CubicModelOption model);

/// Options of the cubic model. The combining rule (classic) and the mixing rule (quadratic) have a
/// single value each and select nothing, so only the model and the alpha function are kept.
struct CubicOptions {
    CubicModelOption model = CubicModelOption::Srk;
    AlphaOption alpha = AlphaOption::Soave;

    /// "cubic_model" (required), "alpha_model" (default soave), "combining_rule" (classic),
    /// "mixing_rule" (quadratic); other keys are ignored.
    static Read<CubicOptions> read(const Fields& fields);
    /// "cubic_model" and "alpha_model"; the single-valued rules are left out.
    void write(Members& out) const;
};

}  // namespace ozra::cubic
