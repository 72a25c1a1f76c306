#include "platform/assertion.h"

#include <cstdio>
#include <cstdlib>

// The macOS C library's assert() reports through this function. Defined here, it takes the
// place of the C library's for all the code linked into the program.
extern "C" [[noreturn]] void __assert_rtn(const char* function, const char* file, int line,
                                          const char* expression) {
    if (const auto handler = morvane::platform::assertion_handler()) {
        handler(expression, file, static_cast<unsigned>(line), function);
    } else {
        std::fprintf(stderr, "Assertion failed: (%s), function %s, file %s, line %d.\n", expression,
                     function, file, line);
    }
    std::abort();
}
