// Counts every global operator new in the test binary that links this file, so a test can
// assert that a stretch of work allocated nothing. Counting is process-wide and thread-safe.
#ifndef PELVAR_TESTS_ALLOCATIONCOUNTER_H
#define PELVAR_TESTS_ALLOCATIONCOUNTER_H

namespace pelvar_test {

long AllocationCount();

}  // namespace pelvar_test

#endif
