#pragma once

#include <string>
#include <variant>

#include "parameters/record_reader.hpp"
#include "parameters/record_writer.hpp"

namespace ozra::associative {

/// epsilon_jl = (epsilon_j + epsilon_l)/2, kappa_jl = sqrt(kappa_j kappa_l).
struct Cr1 {};
/// Elliott's combining rule: Delta_jl = sqrt(Delta_jj Delta_ll).
struct Ecr {};
/// epsilon_jl = (epsilon_j + epsilon_l)/2 with a given cross volume kappa_jl (modified CR-1).
struct Mcr1 {
    double kappa = 0.0;
};

/// The rule a binary record names for the cross association of its two components.
using CombiningRuleOption = std::variant<Cr1, Ecr, Mcr1>;

/// "cr1", "ecr" or "mcr1(kappa=0.05)"
std::string display(const CombiningRuleOption& rule);

/// "cr1", "ecr", or {"mcr1": {"kappa": k}} (also {"mcr1": [k]}).
Read<CombiningRuleOption> read_combining_rule(const Value& value);
/// The rule as `read_combining_rule` reads it: "cr1", "ecr" or {"mcr1": {"kappa": k}}.
Value write_combining_rule(const CombiningRuleOption& rule);

}  // namespace ozra::associative
