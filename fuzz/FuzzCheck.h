#pragma once
// FUZZ_CHECK(condition): a property of a fuzz target. When it does not hold, the condition and its
// line go to stderr and the process aborts, which libFuzzer reports as a crash with the input.
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: property does not hold: %s\n", __FILE__, __LINE__,        \
                         #condition);                                                              \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

// FUZZ_TRACE(format, ...): printed only when TARVEX_FUZZ_TRACE is set, to see what a target made of
// an input when it is run again on a crash file.
#define FUZZ_TRACE(...)                                                                            \
    do {                                                                                           \
        if (std::getenv("TARVEX_FUZZ_TRACE")) {                                                    \
            std::fprintf(stderr, __VA_ARGS__);                                                     \
        }                                                                                          \
    } while (0)
