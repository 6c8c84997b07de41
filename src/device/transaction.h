// The command exchange: one report out on the command channel, one answer back.
//
// `Transact` keeps the keyboard protocol's rules exactly: a count check first (no keyboard ->
// 0, nothing written), at most three writes of the report, a wait of up to 1000 ms for each
// answer, a 10 ms pause before a resend, a resend when the answer carries another command
// byte or the keyboard refuses with status 0xFF/0xFE, and after the third refusal the
// refusing answer is handed back as an exchange that happened (the command layer turns its
// status into -102 or -103).
//
// Thread safety. The UI thread and the presence thread may both run exchanges while the
// service thread delivers answers. All hand-off state (whose attempt is in flight, where its
// answer goes, whether it arrived) lives behind one mutex, and the answer is copied into the
// waiter's buffer under that mutex, so there is no data race and no answer can land in a
// buffer whose exchange has ended. The channel is owned by one attempt at a time: a caller
// that finds another attempt in flight waits on a condition variable until it finishes, and
// takes the channel over only if it is still busy after 1001 ms, one millisecond longer than
// any answer wait, which is the protocol's take-over rule. The wait ends as soon as the
// channel is free, so overlapping callers cost each other one answer time, not a fixed
// second. A caller whose attempt was taken over sees its wait end and counts the attempt as
// unanswered.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>

#include "device/framing.h"
#include "device/result.h"
#include "device/service.h"

namespace korvel {

struct LinkTiming {
  std::chrono::milliseconds answerWait{1000};
  std::chrono::milliseconds retryPause{10};
  std::chrono::milliseconds takeOverWait{1001};
  std::chrono::milliseconds endDelay{10};  // the end command goes out this long after the call
  int attempts = 3;
};

// Sees every report on the command channel: '>' written, '<' received.
class ReportObserver {
 public:
  virtual ~ReportObserver() = default;
  virtual void OnReport(char direction, std::span<const uint8_t> bytes) = 0;
};

class DeviceLink {
 public:
  explicit DeviceLink(DeviceService& service, LinkTiming timing = {});
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

  // Sends `request` (zero-filled or cut to 64 bytes) and waits for its answer, which is copied
  // to `answer` (at most `capacity` bytes; the count goes to `answerLength`). Returns
  // kSuccess, kNoKeyboard, kWriteRefused or kNoAnswer.
  [[nodiscard]] int Transact(std::span<const uint8_t> request, uint8_t* answer,
                             std::size_t capacity, std::size_t* answerLength);

  // From the service thread: an input report arrived on the command channel. Handed to the
  // attempt in flight, dropped when nobody waits.
  void DeliverAnswer(const uint8_t* report, std::size_t length);

  // The service's count of keyboards on the command channel.
  [[nodiscard]] int DeviceCount();

  DeviceService& service() { return service_; }
  const LinkTiming& timing() const { return timing_; }

  void SetObserver(ReportObserver* observer);
  // Replaces the pause function (tests record the protocol's pauses instead of sleeping).
  void SetSleep(std::function<void(std::chrono::milliseconds)> sleep);
  void Pause(std::chrono::milliseconds duration) const;

 private:
  struct Attempt;
  uint64_t TakeChannel(uint8_t* answer, std::size_t capacity);
  void ReleaseChannel(uint64_t token);

  DeviceService& service_;
  const LinkTiming timing_;
  std::function<void(std::chrono::milliseconds)> sleep_;

  std::mutex mutex_;
  std::condition_variable answered_;  // an answer arrived, or the channel changed hands
  std::condition_variable released_;  // the channel became free
  uint64_t owner_ = 0;                // token of the attempt in flight, 0 = none
  std::chrono::steady_clock::time_point ownedSince_;  // when that attempt took the channel
  uint64_t nextToken_ = 0;
  uint8_t* answerBuffer_ = nullptr;
  std::size_t answerCapacity_ = 0;
  std::size_t answerLength_ = 0;
  bool answerArrived_ = false;
  int answerId_ = -1;  // report id, command and status of the answer, -1 when too short
  int answerCommand_ = -1;
  int answerStatus_ = -1;

  std::mutex observerMutex_;
  ReportObserver* observer_ = nullptr;
};

}  // namespace korvel
