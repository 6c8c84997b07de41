// Callbacks of a device service run outside the service's lock (a callback may call the
// service again), so erasing a request does not by itself stop a callback to it that has
// already started. `DeliveryGate` closes that gap: once `DeleteRequestFromUnitId` returns, the
// deleted request's callback is not running and will not run again, so its owner may be
// destroyed. Deleting a request from inside its own callback does not wait (it would wait for
// itself); the callback simply returns afterwards.
//
// Use, in a service with one delivering thread:
//   deliver:  { lock service; skip if the unit is gone; gate.Begin(unit); }
//             callback(...);  gate.End();
//   delete:   { lock service; erase; }  gate.WaitUntilDone(unit);
// Begin is called under the service's lock, so a delete either erased the unit first (the
// callback is skipped) or sees it in flight and waits.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace korvel {

class DeliveryGate {
 public:
  void Begin(uint32_t unit) {
    std::lock_guard lock(mutex_);
    unit_ = unit;
    thread_ = std::this_thread::get_id();
  }

  void End() {
    {
      std::lock_guard lock(mutex_);
      unit_ = 0;
      thread_ = {};
    }
    done_.notify_all();
  }

  void WaitUntilDone(uint32_t unit) {
    std::unique_lock lock(mutex_);
    if (thread_ == std::this_thread::get_id()) return;
    done_.wait(lock, [this, unit] { return unit_ != unit || unit == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  uint32_t unit_ = 0;  // the request whose callback runs now, 0 = none
  std::thread::id thread_;
};

}  // namespace korvel
