/*
 * Keeps one process-wide handler pointer in an atomic, so threads may set and read it
 * concurrently.
 */
#include "platform/rtl/Exception.h"

#include <atomic>

namespace rtl {

namespace {
std::atomic<TCentralExceptionHandler> g_handler{nullptr};
}

void SetCentralExceptionHandler(TCentralExceptionHandler handler) {
    g_handler.store(handler);
}

TCentralExceptionHandler CentralExceptionHandler() {
    return g_handler.load();
}

}  // namespace rtl
