#pragma once

#include <string>
#include <utility>

namespace ozra {

/// Failure of the thermodynamic core: an unknown phase name, or a solver that did not converge.
class EosError {
public:
    enum class Kind { InvalidPhase, SolverFailure };

    static EosError invalid_phase() { return EosError(Kind::InvalidPhase, {}); }
    static EosError solver_failure(std::string text) { return EosError(Kind::SolverFailure, std::move(text)); }

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] std::string message() const {
        return kind_ == Kind::InvalidPhase ? "Phase must be 'liquid', 'vapor' or 'stable'" : text_;
    }

private:
    EosError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
};

}  // namespace ozra
