#pragma once

// Failed assertions of the C library's assert(), anywhere in the program (the toolkit's own
// included), handed to a handler of the launcher's instead of being only printed.
namespace morvane::platform {

// Called on the thread whose assertion failed; the process aborts when it returns.
using AssertionHandler = void (*)(const char* expression, const char* file, unsigned line,
                                  const char* function);

// From now on a failed assertion calls `handler`. Without one, it is reported on standard error
// as the C library would, before the process aborts.
void set_assertion_handler(AssertionHandler handler);

// The handler set, or null: for the C library's assertion hook of each system.
AssertionHandler assertion_handler();

} // namespace morvane::platform
