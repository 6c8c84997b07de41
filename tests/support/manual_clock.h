// A link clock that stands still until the test moves it, so that races between exchanges
// run in the order the test forces, whatever the machine's load.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "device/transaction.h"

namespace korvel::test {

class ManualClock final : public LinkClock {
 public:
  TimePoint Now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }

  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 TimePoint deadline, const std::function<bool()>& done) override {
    const Waiter self{lock.mutex(), &cv, ++nextId_};
    {
      std::lock_guard guard(mutex_);
      waiters_.push_back(self);
    }
    changed_.notify_all();
    while (!done() && Now() < deadline)
      cv.wait(lock);
    {
      std::lock_guard guard(mutex_);
      std::erase_if(waiters_, [&](const Waiter& w) { return w.id == self.id; });
    }
    changed_.notify_all();
    return done();
  }

  // Moves time on and wakes every timed wait so that it looks at the clock again.
  void Advance(std::chrono::milliseconds step) {
    std::vector<Waiter> waiters;
    {
      std::lock_guard guard(mutex_);
      now_ += step;
      waiters = waiters_;
    }
    // The waiter's own mutex is taken before notifying: a waiter between its look at the
    // clock and its wait holds it, so the wake-up cannot fall between the two.
    for (const Waiter& w : waiters) {
      std::lock_guard guard(*w.mutex);
      w.cv->notify_all();
    }
  }

  // Blocks (in real time, at most `limit`) until `count` waits are in progress.
  bool AwaitWaiters(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::unique_lock guard(mutex_);
    return changed_.wait_for(guard, limit, [&] { return waiters_.size() >= count; });
  }

 private:
  struct Waiter {
    std::mutex* mutex;  // members of the link, which outlives every wait
    std::condition_variable* cv;
    uint64_t id;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  TimePoint now_{};
  std::vector<Waiter> waiters_;
  std::atomic<uint64_t> nextId_{0};
};

}  // namespace korvel::test
