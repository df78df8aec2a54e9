// A global allocator for one test binary that fails a chosen allocation, so that every
// out-of-memory path can be reached in turn. It also counts live allocations to show leaks.
#ifndef PELVAR_TESTS_FAILINGALLOCATOR_H
#define PELVAR_TESTS_FAILINGALLOCATOR_H

namespace pelvar_test {

// The allocation after `succeeding` more successful ones fails (once).
void FailAfter(long succeeding);
// Stops failing; true if the armed failure happened.
bool Disarm();
long LiveAllocations();

}  // namespace pelvar_test

#endif
