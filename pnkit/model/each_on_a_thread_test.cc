/*
 * Runs each_on_a_thread and look_for on real threads with small numbers of pieces. Most tests give
 * a piece its own atomic slot in a Tally, raise it as the piece runs and read it after the call
 * has returned, when no piece is still at work. The pool outlives a single test, so workers
 * started by one may serve the next; the checks on workers_started are therefore bounds and not
 * exact numbers.
 */
#include "pnkit/model/each_on_a_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "driver/file_system.h"

namespace pnkit {
namespace {

// Counts how often each piece ran and on which threads.
struct Tally {
  // The length is fixed here: an atomic can be neither copied nor moved, so the vector could not
  // grow later.
  explicit Tally(std::size_t n) : runs(n) {
    for (std::atomic<int>& r : runs) r = 0;
  }
  std::vector<std::atomic<int>> runs;
};

void expect_each_once(const Tally& tally) {
  for (std::size_t k = 0; k < tally.runs.size(); ++k) EXPECT_EQ(tally.runs[k].load(), 1) << "piece " << k;
}

TEST(EachOnAThread, EveryPieceRunsOnceAndTheFirstOnTheCaller) {
  for (const std::size_t n : {0u, 1u, 2u, 3u, 8u, 40u}) {
    SCOPED_TRACE(n);
    Tally tally(n);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> first_here{false};
    std::atomic<bool> own_flag_right{true};
    each_on_a_thread(n, [&](std::size_t k, bool on_own_thread) {
      ++tally.runs[k];
      const bool here = std::this_thread::get_id() == caller;
      if (k == 0) first_here = here && !on_own_thread;
      // The two must differ: a worker's piece has `here` false and the flag true, the caller's the
      // reverse. Pieces store nothing but false, so one running later cannot hide another's
      // failure.
      if (here == on_own_thread) own_flag_right = false;
    });
    expect_each_once(tally);
    if (n > 0) {
      EXPECT_TRUE(first_here);
    }
    EXPECT_TRUE(own_flag_right);
  }
}

TEST(EachOnAThread, PiecesRunAtTheSameTimeWhereThereAreProcessors) {
  if (processor_count() < 2) GTEST_SKIP() << "one processor";
  // Piece 0 waits, within reason, for piece 1 to have started: that
  // happens only if a worker runs it meanwhile.
  std::atomic<bool> second_started{false};
  std::atomic<bool> met{false};
  each_on_a_thread(2, [&](std::size_t k, bool) {
    if (k == 1) {
      second_started = true;
      return;
    }
    // The limit turns a missing worker into a failed check instead of a hang: the caller would get
    // to piece 1 itself only after piece 0 returns.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!second_started && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    met = second_started.load();
  });
  EXPECT_TRUE(met);
  EXPECT_GE(work_pool::workers_started(), 1u);
  EXPECT_LT(work_pool::workers_started(), processor_count());
}

TEST(EachOnAThread, WorkersAreKeptForTheNextWork) {
  for (int round = 0; round < 200; ++round) {
    Tally tally(4);
    each_on_a_thread(4, [&](std::size_t k, bool) { ++tally.runs[k]; });
    expect_each_once(tally);
  }
  // Never more workers than processors besides the caller's, however
  // often work is shared out.
  EXPECT_LE(work_pool::workers_started(), std::max(1u, processor_count()) - 1);
}

TEST(EachOnAThread, PiecesMayShareOutWorkOfTheirOwn) {
  constexpr std::size_t OUTER = 6;
  constexpr std::size_t INNER = 5;
  Tally tally(OUTER * INNER);
  // A worker that runs an outer piece is the caller of its inner batch and takes the inner pieces
  // nobody else has, so nesting cannot stall with all workers busy. Piece i = 2, j = 3 counts in
  // slot 13 of 30.
  each_on_a_thread(OUTER, [&](std::size_t i, bool) {
    each_on_a_thread(INNER, [&](std::size_t j, bool) { ++tally.runs[i * INNER + j]; });
  });
  expect_each_once(tally);
}

TEST(EachOnAThread, CallersOnSeveralThreadsAtOnce) {
  constexpr std::size_t CALLERS = 4;
  constexpr std::size_t N = 7;
  constexpr int ROUNDS = 50;
  std::vector<Tally> tallies;
  tallies.reserve(CALLERS);
  for (std::size_t c = 0; c < CALLERS; ++c) tallies.emplace_back(N * ROUNDS);
  std::vector<std::thread> callers;
  for (std::size_t c = 0; c < CALLERS; ++c) {
    callers.emplace_back([&tallies, c] {
      for (int round = 0; round < ROUNDS; ++round)
        each_on_a_thread(N, [&](std::size_t k, bool) { ++tallies[c].runs[round * N + k]; });
    });
  }
  for (std::thread& caller : callers) caller.join();
  for (const Tally& tally : tallies) expect_each_once(tally);
}

TEST(EachOnAThread, APieceThatThrowsIsThrownToTheCallerOnceAllAreDone) {
  // Piece 0 throws on the calling thread, piece 3 on whichever thread took it. Both are caught in
  // run_piece and rethrown after finish, which is why the tally is complete even so.
  for (const std::size_t thrower : {0u, 3u}) {
    SCOPED_TRACE(thrower);
    Tally tally(6);
    try {
      each_on_a_thread(6, [&](std::size_t k, bool) {
        ++tally.runs[k];
        if (k == thrower) throw std::runtime_error("piece failed");
      });
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "piece failed");
    }
    expect_each_once(tally);
  }
}

TEST(LookFor, ReadyAtOnceLaterOrNotWithinTheTime) {
  // With no time at all the answer is still true, as look_for asks `ready` before it reads the
  // clock.
  EXPECT_TRUE(look_for([] { return true; }, std::chrono::microseconds(0)));
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(look_for([] { return false; }, std::chrono::microseconds(2000)));
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::microseconds(2000));
  std::atomic<bool> set{false};
  std::thread setter([&set] { set = true; });
  EXPECT_TRUE(look_for([&set] { return set.load(); }, std::chrono::seconds(30)));
  setter.join();
}

}  // namespace
}  // namespace pnkit
