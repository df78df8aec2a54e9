/*
 * Runs worker threads that increment a shared counter, whose value after the joins tells how many
 * routines ran. Starts must be refused while a worker is unjoined or when a failure has been
 * requested.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/Threads.h"

namespace {

// The counter is atomic because three workers may increment it at once.
void Increment(void* counter) {
    ++*static_cast<std::atomic<int>*>(counter);
}

TEST(WorkerThread, RunsTheRoutineAndJoinWaitsForIt) {
    std::atomic<int> counter{0};
    pelvar::WorkerThread workers[3];
    for (pelvar::WorkerThread& worker : workers) ASSERT_TRUE(worker.Start(&Increment, &counter));
    // Holds even if the routine has already returned: only the join frees the worker for another
    // start.
    EXPECT_FALSE(workers[0].Start(&Increment, &counter)) << "already running";
    for (pelvar::WorkerThread& worker : workers) worker.Join();
    EXPECT_EQ(counter.load(), 3);
    EXPECT_FALSE(workers[0].IsRunning());

    // A joined worker can be started again; destroying a running one joins it.
    {
        pelvar::WorkerThread again;
        ASSERT_TRUE(again.Start(&Increment, &counter));
    }
    EXPECT_EQ(counter.load(), 4);
}

TEST(WorkerThread, RefusedStartRunsNothing) {
    std::atomic<int> counter{0};
    pelvar::FailNextThreadStartsForTesting(1);
    pelvar::WorkerThread refused, accepted;
    EXPECT_FALSE(refused.Start(&Increment, &counter));
    EXPECT_FALSE(refused.IsRunning());
    EXPECT_TRUE(accepted.Start(&Increment, &counter)) << "only the next start fails";
    refused.Join();  // no effect on a worker that never started
    accepted.Join();
    EXPECT_EQ(counter.load(), 1);
}

}  // namespace
