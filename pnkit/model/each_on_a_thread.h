// Work shared out among threads: one piece a thread, on workers kept for
// the whole process.
//
// Starting a thread is not cheap: its stack is mapped and guarded, and
// every other thread of the process may have to drop what it cached of the
// address space while that happens (tens of microseconds on a virtual
// machine, more the more threads there are).  A command that shares out
// work three or four times in a run (reading its inputs, parsing a long
// table, formatting the result) would pay that for every piece every time.
// So the threads are started once, the first time there is work for them
// (one by another, so that the caller goes on with its own part at once),
// and then wait, asleep, for more.  They are never stopped; the process's
// end takes them with it.
#ifndef PNKIT_MODEL_EACH_ON_A_THREAD_H_
#define PNKIT_MODEL_EACH_ON_A_THREAD_H_

#include <chrono>
#include <cstddef>
#include <thread>

namespace pnkit {

namespace work_pool {

using Call = void (*)(const void* work, std::size_t k, bool on_own_thread);

// Runs call(work, k, ...) for every k below n as each_on_a_thread says.
void run_each(std::size_t n, Call call, const void* work);

// The number of workers started so far (they are never stopped).
std::size_t workers_started();

}  // namespace work_pool

// For a thread about to sleep until another's work is done: looks for
// `ready()` for up to `how_long` first, yielding between looks.  A thread
// woken here may wait for its processor as long again as the work takes
// (40-400 us were seen on a virtual machine), and the work shared out
// usually ends within a fraction of a millisecond.  True once ready.
template <typename Ready>
bool look_for(const Ready& ready, std::chrono::microseconds how_long) {
  const auto until = std::chrono::steady_clock::now() + how_long;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::yield();
  }
  return true;
}

// `work(k, on_own_thread)` for every k below n, at once where there are
// processors for it: k = 0 on the calling thread, the others taken by the
// workers as they come free, and by the calling thread once it is done
// with its own (on_own_thread false then), so that a piece no worker has
// taken yet never waits for one.  Returns when all are done.  The caller
// bounds n by the processors (processor_count); the workers number one
// fewer than those, seven at most.  `work` may itself share out work this way, from
// the calling thread or from a worker.  Each piece runs once, on one
// thread; pieces may run in any order and at the same time.
template <typename Work>
void each_on_a_thread(std::size_t n, const Work& work) {
  if (n == 0) return;
  if (n == 1) {
    work(0, false);
    return;
  }
  work_pool::run_each(
      n,
      [](const void* w, std::size_t k, bool on_own_thread) {
        (*static_cast<const Work*>(w))(k, on_own_thread);
      },
      &work);
}

}  // namespace pnkit

#endif  // PNKIT_MODEL_EACH_ON_A_THREAD_H_
