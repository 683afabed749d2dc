// Work shared out among threads the simple way: one piece a thread.
#ifndef PNKIT_MODEL_EACH_ON_A_THREAD_H_
#define PNKIT_MODEL_EACH_ON_A_THREAD_H_

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace pnkit {

// `work(k, on_own_thread)` for every k below n: each k from 1 on a thread
// of its own, k = 0 on the calling thread meanwhile, and, where no more
// threads can be started, the rest on the calling thread after it, in
// order.  Returns when all are done.  The caller bounds n by the
// processors (processor_count).
template <typename Work>
void each_on_a_thread(std::size_t n, const Work& work) {
  std::vector<std::thread> threads;
  std::size_t started = 1;
  try {
    for (; started < n; ++started) threads.emplace_back([&work, started] { work(started, true); });
  } catch (const std::system_error&) {
    // No more threads: the rest here.
  }
  if (n > 0) work(0, false);
  for (std::size_t k = started; k < n; ++k) work(k, false);
  for (std::thread& thread : threads) thread.join();
}

}  // namespace pnkit

#endif  // PNKIT_MODEL_EACH_ON_A_THREAD_H_
