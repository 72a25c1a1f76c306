/*
 * Keeps one process-wide assertion handler in an atomic, so a failing thread can read it without a
 * lock.
 */
#include "platform/assertion.h"

#include <atomic>

namespace morvane::platform {
namespace {

std::atomic<AssertionHandler> handler_set{nullptr};

} // namespace

void set_assertion_handler(AssertionHandler handler) {
    handler_set.store(handler);
}

AssertionHandler assertion_handler() {
    return handler_set.load();
}

} // namespace morvane::platform
