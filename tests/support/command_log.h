// Test helpers for flows on the virtual keyboard: the command bytes written on the command
// channel, in order, and link timings short enough for tests.
#pragma once

#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "device/runtime.h"
#include "device/transaction.h"

namespace korvel::test {

// Command bytes of the reports written, in order.
class CommandLog : public ReportObserver {
 public:
  void OnReport(char direction, std::span<const uint8_t> bytes) override {
    std::lock_guard lock(mutex_);
    if (direction == '>' && bytes.size() > 3) commands_.push_back(bytes[3]);
  }
  std::vector<int> Commands() {
    std::lock_guard lock(mutex_);
    return commands_;
  }
  // The commands logged so far, and an empty log.
  std::vector<int> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(commands_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<int> commands_;
};

// Short waits and no presence handling: the flows are driven by the test.
inline RuntimeOptions FastRuntimeOptions() {
  RuntimeOptions o;
  o.timing.answerWait = std::chrono::milliseconds(100);
  o.timing.takeOverWait = std::chrono::milliseconds(101);
  o.timing.retryPause = std::chrono::milliseconds(1);
  o.timing.endDelay = std::chrono::milliseconds(0);
  o.presence = false;
  return o;
}

}  // namespace korvel::test
