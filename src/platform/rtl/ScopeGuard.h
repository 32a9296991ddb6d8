#pragma once

#include <exception>
#include <utility>

namespace rtl {

// Runs a clean-up when the scope ends, on the normal path and when an
// exception leaves it, like a finally block. The clean-up must not throw:
// an exception out of it is swallowed, since it may run while another one
// is on its way.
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

    // The clean-up is no longer needed.
    void Dismiss() noexcept { active_ = false; }

  private:
    F cleanUp_;
    bool active_ = true;
};

}  // namespace rtl
