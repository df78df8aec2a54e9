// The fuzz targets' one assertion: a failed check prints where and what, then aborts, which
// libFuzzer and the replay programs report as a finding, in every build type.
#ifndef PELVAR_TESTS_FUZZ_FUZZCHECK_H
#define PELVAR_TESTS_FUZZ_FUZZCHECK_H

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

#endif
