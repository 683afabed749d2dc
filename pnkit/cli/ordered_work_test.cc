#include "pnkit/cli/ordered_work.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace pnkit {
namespace {

struct NoState {};

// Results arrive in input order whatever the number of workers, though
// later inputs finish first (their work is shorter), and no more than the
// window is ever held done but not taken.
TEST(OrderedWork, ResultsInInputOrderWithinTheWindowWhateverTheWorkers) {
  for (const int jobs : {1, 2, 4, 16}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    const std::size_t count = 200;
    const std::size_t window = 8;
    std::atomic<int> started{0};
    std::atomic<long> done{0};
    std::atomic<long> most_held{0};
    std::atomic<long> taken{0};
    std::vector<std::size_t> order;
    run_in_order<std::size_t, NoState>(
        count, jobs, window,
        [&] {
          ++started;
          return NoState{};
        },
        [&](std::size_t i) {
          std::this_thread::sleep_for(std::chrono::microseconds((count - i) % 7 * 50));
          const long held = ++done - taken;
          long seen = most_held.load();
          while (held > seen && !most_held.compare_exchange_weak(seen, held)) {
          }
          return i;
        },
        [&](std::size_t& i) {
          order.push_back(i);
          ++taken;
        });
    ASSERT_EQ(order.size(), count);
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(order[i], i);
    EXPECT_EQ(started.load(), jobs == 1 ? 0 : jobs);
    EXPECT_LE(most_held.load(), static_cast<long>(std::max<std::size_t>(window, jobs)) + 1);
  }
}

TEST(OrderedWork, NoInputNoWork) {
  int calls = 0;
  run_in_order<int, NoState>(
      0, 4, 8, [] { return NoState{}; }, [&](std::size_t) { return ++calls; },
      [&](int&) { ++calls; });
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace pnkit
