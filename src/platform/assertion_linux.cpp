#include "platform/assertion.h"

#include <assert.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

// glibc's assert() reports through this function. Defined here, it takes the place of the C
// library's for all the code linked into the program.
extern "C" void __assert_fail(const char* expression, const char* file, unsigned int line,
                              const char* function) noexcept {
    if (const auto handler = morvane::platform::assertion_handler()) {
        handler(expression, file, line, function);
    } else {
        std::fprintf(stderr, "%s: %s:%u: %s: Assertion `%s' failed.\n",
                     program_invocation_short_name, file, line, function, expression);
    }
    std::abort();
}
