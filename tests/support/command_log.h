// Test helpers for flows on the virtual keyboard: the command bytes (or whole reports)
// written on the command channel, in order, and link timings short enough for tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <ostream>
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

// The reports written, as command, address and data, in order.
struct WrittenReport {
  int command;
  int address;
  std::vector<uint8_t> data;
  friend bool operator==(const WrittenReport&, const WrittenReport&) = default;
  friend std::ostream& operator<<(std::ostream& out, const WrittenReport& w) {
    out << "{cmd " << w.command << " @" << w.address << " [";
    for (uint8_t b : w.data)
      out << ' ' << int{b};
    return out << " ]}";
  }
};

class ReportLog : public ReportObserver {
 public:
  void OnReport(char direction, std::span<const uint8_t> r) override {
    if (direction != '>' || r.size() < 8) return;
    const std::size_t length = std::min<std::size_t>(r[4], r.size() - 8);
    std::lock_guard lock(mutex_);
    writes_.push_back(
        {r[3], r[5] | (r[6] << 8),
         std::vector<uint8_t>(r.begin() + 8, r.begin() + 8 + static_cast<long>(length))});
  }
  std::vector<WrittenReport> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(writes_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<WrittenReport> writes_;
};

// Short waits and no presence handling: the flows are driven by the test.
inline RuntimeOptions FastRuntimeOptions() {
  RuntimeOptions o;
  // The keyboard's own waits: an answer of the virtual keyboard comes at once, but on a loaded
  // machine (the sanitizers, two test programs on two cores) its thread may not run for a
  // while, and a shorter wait then fails an exchange that did nothing wrong.
  o.timing.answerWait = std::chrono::milliseconds(1000);
  o.timing.takeOverWait = std::chrono::milliseconds(1001);
  o.timing.retryPause = std::chrono::milliseconds(1);
  o.timing.endDelay = std::chrono::milliseconds(0);
  o.presence = false;
  return o;
}

}  // namespace korvel::test
