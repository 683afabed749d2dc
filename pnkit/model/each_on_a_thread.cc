// The workers behind each_on_a_thread.
#include "pnkit/model/each_on_a_thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/file_system.h"

namespace pnkit {
namespace work_pool {
namespace {

// A caller's pieces of work, on the caller's stack until all are done.
struct Batch {
  Batch(Call c, const void* w, std::size_t count) : call(c), work(w), n(count), unfinished(count) {}
  Call call;
  const void* work;
  std::size_t n;
  std::size_t next = 1;  // the next piece nobody has taken; 0 is the caller's
  std::atomic<std::size_t> unfinished;  // changed under the pool's lock
  std::exception_ptr failure;  // the first piece that threw
  std::condition_variable finished;
};

// How long a caller whose own pieces are done looks for the others' end
// before it sleeps.
constexpr std::chrono::microseconds CALLER_LOOKS_FOR{1000};

// The most workers: the work shared out (a few files, a table read or
// written in runs) is done in a fraction of a millisecond by this many, less
// than it takes to start more.
constexpr std::size_t MOST_WORKERS = 7;

class Pool {
 public:
  // Posts the batch, starting a first worker if there is none and more
  // could help; the rest are started one by another.
  void post(Batch& batch) {
    bool start = false;
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_.push_back(&batch);
      // As many as there will be work for at once, the first time there
      // is any: a command that shares out work once does so again.
      const std::size_t most = std::min<std::size_t>(processor_count() - 1, MOST_WORKERS);
      wanted_ = std::max(wanted_, most);
      start = wanted_starts_locked();
      wake = sleeping_ > 0;
    }
    // One worker woken here; each worker that takes a piece wakes the next
    // while pieces are left (a wake-up costs the waker some 10-20 us on a
    // virtual machine: the caller pays one).
    if (wake) wake_.notify_one();
    if (start) start_worker();
  }

  // Takes the batch's next piece, if any is left; under the lock.
  static bool take_locked(Batch& batch, std::size_t& k) {
    if (batch.next >= batch.n) return false;
    k = batch.next++;
    return true;
  }

  // The caller's part: its own pieces not yet taken, then the wait for
  // those that are.
  void finish(Batch& batch) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::size_t k = 0;
    while (take_locked(batch, k)) {
      if (batch.next >= batch.n) close_locked(batch);
      lock.unlock();
      run_piece(batch, k, false);
      lock.lock();
    }
    close_locked(batch);
    lock.unlock();
    // Then the lock: whoever finished the last piece is done with the
    // batch once the caller has it.
    look_for([&batch] { return batch.unfinished.load(std::memory_order_acquire) == 0; },
             CALLER_LOOKS_FOR);
    lock.lock();
    batch.finished.wait(lock, [&batch] { return batch.unfinished.load() == 0; });
  }

  // Runs one piece and counts it done; the lock is not held.
  void run_piece(Batch& batch, std::size_t k, bool on_own_thread) {
    std::exception_ptr failure;
    try {
      batch.call(batch.work, k, on_own_thread);
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure && !batch.failure) batch.failure = failure;
    if (--batch.unfinished == 0) batch.finished.notify_all();
  }

  std::size_t started() {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
  }

 private:
  bool wanted_starts_locked() {
    if (starting_ || started_ >= wanted_ || cannot_start_) return false;
    starting_ = true;
    return true;
  }

  // The batch has no piece left to take: no worker looks at it again.
  void close_locked(Batch& batch) {
    const auto at = std::find(open_.begin(), open_.end(), &batch);
    if (at == open_.end()) return;
    open_.erase(at);
  }

  void start_worker() {
    if (start_detached_thread([](void* pool) { static_cast<Pool*>(pool)->work(); }, this)) return;
    // No more threads: those there are, and the callers, do the work.
    std::lock_guard<std::mutex> lock(mutex_);
    starting_ = false;
    cannot_start_ = true;
  }

  void work() {
    bool start = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++started_;
      starting_ = false;
      start = wanted_starts_locked();
    }
    if (start) start_worker();
    for (;;) {
      Batch* batch = nullptr;
      std::size_t k = 0;
      bool wake = false;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ++sleeping_;
        wake_.wait(lock, [this] { return !open_.empty(); });
        --sleeping_;
        batch = open_.front();
        take_locked(*batch, k);
        if (batch->next >= batch->n) close_locked(*batch);
        wake = !open_.empty() && sleeping_ > 0;
      }
      if (wake) wake_.notify_one();
      run_piece(*batch, k, true);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Batch*> open_;  // batches with pieces nobody has taken
  std::size_t sleeping_ = 0;
  std::size_t started_ = 0;
  std::size_t wanted_ = 0;
  bool starting_ = false;
  bool cannot_start_ = false;
};

// Made on first use and never destroyed: the workers may still be waiting
// on it while the process ends.
Pool& pool() {
  static Pool* const the_pool = new Pool();
  return *the_pool;
}

}  // namespace

void run_each(std::size_t n, Call call, const void* work) {
  Batch batch(call, work, n);
  Pool& workers = pool();
  workers.post(batch);
  workers.run_piece(batch, 0, false);
  workers.finish(batch);
  if (batch.failure) std::rethrow_exception(batch.failure);
}

std::size_t workers_started() { return pool().started(); }

}  // namespace work_pool
}  // namespace pnkit
