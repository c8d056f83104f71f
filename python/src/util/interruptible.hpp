#pragma once

#include <chrono>

#include "util/ref.hpp"

namespace ozra::py {

/// A long computation in the core (a batch of points, a stability search) that Ctrl-C can stop. It
/// runs without the interpreter lock when asked, so that other threads run meanwhile; the lock is
/// taken back when the object is destroyed, on every path (a C++ exception included).
/// `interrupted()`, called once per step, runs the Python signal handlers every 20 ms (taking the
/// lock for that moment) and tells whether one raised (KeyboardInterrupt for Ctrl-C), the exception
/// then staying set. It reads the clock only every `stride` calls, a stride that adapts to the cost
/// of a step, so that cheap steps do not pay for the clock.
class Interruptible {
public:
    explicit Interruptible(bool unlock) noexcept : state_(unlock ? PyEval_SaveThread() : nullptr) {}
    Interruptible(const Interruptible&) = delete;
    Interruptible& operator=(const Interruptible&) = delete;
    ~Interruptible() {
        if (state_) PyEval_RestoreThread(state_);
    }

    bool interrupted() noexcept {
        using namespace std::chrono_literals;
        if (raised_) return true;
        if (++calls_ < stride_) return false;
        calls_ = 0;
        const auto now = Clock::now();
        const auto since = now - last_read_;
        if (since < 200us && stride_ < max_stride) {
            stride_ *= 2;
        } else if (since > 2ms && stride_ > 1) {
            stride_ /= 2;
        }
        last_read_ = now;
        if (now - last_check_ < 20ms) return false;
        last_check_ = now;
        if (state_) PyEval_RestoreThread(state_);
        raised_ = PyErr_CheckSignals() < 0;
        if (state_) state_ = PyEval_SaveThread();
        return raised_;
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr unsigned max_stride = 1u << 16;

    PyThreadState* state_;
    Clock::time_point last_read_ = Clock::now();
    Clock::time_point last_check_ = last_read_;
    unsigned calls_ = 0;
    unsigned stride_ = 1;
    bool raised_ = false;
};

}  // namespace ozra::py
