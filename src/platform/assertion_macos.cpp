#include "platform/assertion.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace morvane::platform {
namespace {

std::atomic<AssertionHandler> assertion_handler{nullptr};

} // namespace

void set_assertion_handler(AssertionHandler handler) {
    assertion_handler.store(handler);
}

} // namespace morvane::platform

// The macOS C library's assert() reports through this function. Defined here, it takes the
// place of the C library's for all the code linked into the program.
extern "C" [[noreturn]] void __assert_rtn(const char* function, const char* file, int line,
                                          const char* expression) {
    if (const auto handler = morvane::platform::assertion_handler.load()) {
        handler(expression, file, static_cast<unsigned>(line), function);
    } else {
        std::fprintf(stderr, "Assertion failed: (%s), function %s, file %s, line %d.\n", expression,
                     function, file, line);
    }
    std::abort();
}
