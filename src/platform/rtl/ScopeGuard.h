#pragma once

#include <exception>
#include <utility>

namespace rtl {

// Runs a clean-up when the scope ends, on the normal path and when an
// exception leaves it, like a finally block. An exception out of the
// clean-up is swallowed there, since it may run while another one is on its
// way; RunNow lets it out where no other one can be.
template <class F>
class TScopeGuard {
  public:
    explicit TScopeGuard(F cleanUp) : cleanUp_(std::move(cleanUp)) {}
    ~TScopeGuard() {
        if (!active_) return;
        try {
            cleanUp_();
        } catch (...) {
        }
    }
    TScopeGuard(const TScopeGuard&) = delete;
    TScopeGuard& operator=(const TScopeGuard&) = delete;

    // The clean-up is no longer needed (a clean-up for the failure path
    // alone, dismissed once the scope's work has succeeded).
    void Dismiss() noexcept { active_ = false; }

    // Runs the clean-up now, at the end of the normal path, where an
    // exception out of it is the caller's to see; the guard is then done.
    void RunNow() {
        active_ = false;
        cleanUp_();
    }

  private:
    F cleanUp_;
    bool active_ = true;
};

}  // namespace rtl
