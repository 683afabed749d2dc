// Work on many inputs at once, its results taken in input order: the
// per-file work of pnkit summary -j.
#ifndef PNKIT_CLI_ORDERED_WORK_H_
#define PNKIT_CLI_ORDERED_WORK_H_

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/file_system.h"

namespace pnkit {

// The number of workers -j takes when it is not given: one a processor.
inline int default_jobs() {
  return static_cast<int>(std::min(processor_count(), 256u));
}

// Runs `work(i)` for every i below `count` on `jobs` threads (the calling
// thread alone when `jobs` is 1) and hands each result to `take` on the
// calling thread, in the order of i, as soon as it and every one before it
// are done.  At most `window` results are held at once, done but not yet
// taken, so that what is held grows with the workers, not with `count`.
// `start_worker` runs first on each worker thread and what it returns
// lives until the thread ends (a store of the worker's own).
template <typename Result, typename WorkerState>
void run_in_order(std::size_t count, int jobs, std::size_t window,
                  const std::function<WorkerState()>& start_worker,
                  const std::function<Result(std::size_t)>& work,
                  const std::function<void(Result&)>& take) {
  if (jobs <= 1 || count <= 1) {
    for (std::size_t i = 0; i < count; ++i) {
      Result result = work(i);
      take(result);
    }
    return;
  }
  window = std::max<std::size_t>(window, static_cast<std::size_t>(jobs));
  std::vector<Result> slots(window);
  std::vector<char> ready(window, 0);
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;   // the next index a worker claims
  std::size_t taken = 0;  // the results taken so far
  const auto worker = [&] {
    const WorkerState state = start_worker();
    (void)state;
    for (;;) {
      std::size_t i = 0;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return next >= count || next < taken + window; });
        if (next >= count) return;
        i = next++;
      }
      Result result = work(i);
      std::lock_guard<std::mutex> lock(mutex);
      slots[i % window] = std::move(result);
      ready[i % window] = 1;
      changed.notify_all();
    }
  };
  std::vector<std::thread> threads;
  const std::size_t workers = std::min<std::size_t>(static_cast<std::size_t>(jobs), count);
  for (std::size_t k = 0; k < workers; ++k) threads.emplace_back(worker);
  for (std::size_t i = 0; i < count; ++i) {
    Result result;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return ready[i % window] != 0; });
      result = std::move(slots[i % window]);
      slots[i % window] = Result();
      ready[i % window] = 0;
    }
    take(result);
    std::lock_guard<std::mutex> lock(mutex);
    ++taken;
    changed.notify_all();
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace pnkit

#endif  // PNKIT_CLI_ORDERED_WORK_H_
