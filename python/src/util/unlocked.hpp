#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include "parameters/reader.hpp"
#include "util/ref.hpp"

namespace ozra::py {

/// Runs `read(reading)`, a call into the core that reads parameter files and calls no Python, without
/// the interpreter lock, so that other threads run meanwhile. A signal that interrupts a system call
/// runs the Python signal handlers (with the lock); when one raises, KeyboardInterrupt for Ctrl-C,
/// the reading stops and the result is empty with that exception set. The lock is taken back on
/// every path, a C++ exception included.
template <class F>
auto read_unlocked(F read) -> std::optional<std::invoke_result_t<F, const reader::FileReading&>> {
    class Unlocked {
    public:
        Unlocked() noexcept : state_(PyEval_SaveThread()) {}
        Unlocked(const Unlocked&) = delete;
        Unlocked& operator=(const Unlocked&) = delete;
        ~Unlocked() { PyEval_RestoreThread(state_); }

        /// True when a signal handler raised; the exception stays set for the caller.
        bool signal_raised() noexcept {
            PyEval_RestoreThread(state_);
            raised_ = raised_ || PyErr_CheckSignals() < 0;
            state_ = PyEval_SaveThread();
            return raised_;
        }
        [[nodiscard]] bool raised() const noexcept { return raised_; }

    private:
        PyThreadState* state_;
        bool raised_ = false;
    };

    std::optional<std::invoke_result_t<F, const reader::FileReading&>> result;
    bool raised = false;
    {
        Unlocked unlocked;
        const reader::FileReading reading{.stop_on_signal = [&unlocked] { return unlocked.signal_raised(); }};
        result.emplace(read(reading));
        raised = unlocked.raised();
    }
    if (raised) result.reset();
    return result;
}

}  // namespace ozra::py
