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
// takes the channel over only if it is still busy 1001 ms after that attempt began its
// answer wait, one millisecond longer than any answer wait, which is the protocol's take-over
// rule. The time counts from the end of the holder's write, not from its start: a holder
// whose write was slow is still inside its own answer wait, and taking it over there would
// fail both exchanges. While the holder is still writing nobody takes over (a write to the
// keyboard ends by itself: the kernel bounds it). The wait ends as soon as the channel is
// free, so overlapping callers cost each other one answer time, not a fixed second. A caller
// whose attempt was taken over sees its wait end and counts the attempt as unanswered.
//
// Time comes from a LinkClock: the steady clock, or in tests a manual clock that makes a
// race run in a forced order.
//
// Flows. Another program on the same keyboard sees every answer too, and its exchanges would
// take ours (and split our begin ... end groups), so whole flows are serialised across
// programs through the service (DeviceService::LockFlow). `HoldFlow` holds the keyboard for
// this process until the hold ends; every exchange holds it for itself, so an exchange outside
// any flow is a flow of its own. Holds are shared by the threads of this process (the first
// takes the keyboard, the last lets it go; between threads the exchange rules above keep
// working as they always have), so holds nest freely. A hold that finds another program's flow
// running waits for it, and says so after a moment through `SetFlowNotice`. `CancelFlowWaits`
// (the program is ending) calls that wait off: a flow whose hold was called off runs without
// the keyboard (each of its exchanges ends at once with kNoKeyboard, nothing is written); a
// flow that holds the keyboard runs to its end.
//
// Another program's change. An answer to a write (status, lighting, key table, macro area or
// per-key colours) that arrives while no exchange of ours waits is another program's: the
// listener of `SetForeignWriteListener` hears of it (on the service thread; it must return at
// once), so a window can show what the other program changed once its flow has ended.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>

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

// The link's time and its timed waits.
class LinkClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~LinkClock() = default;
  virtual TimePoint Now() = 0;
  // Waits on `cv` (with `lock` held) until `done()` holds or the clock reaches `deadline`
  // (TimePoint::max(): no deadline). Returns done().
  virtual bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                         TimePoint deadline, const std::function<bool()>& done) = 0;
};

// The steady clock; what every link uses unless a test sets another.
class SteadyLinkClock final : public LinkClock {
 public:
  TimePoint Now() override { return std::chrono::steady_clock::now(); }
  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 TimePoint deadline, const std::function<bool()>& done) override;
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

  // The keyboard for one flow (see above). Movable; ends the hold when it goes (on any
  // thread).
  class [[nodiscard]] FlowHold {
   public:
    FlowHold() = default;
    FlowHold(FlowHold&& other) noexcept
        : link_(std::exchange(other.link_, nullptr)), ok_(other.ok_) {}
    FlowHold& operator=(FlowHold&& other) noexcept;
    FlowHold(const FlowHold&) = delete;
    FlowHold& operator=(const FlowHold&) = delete;
    ~FlowHold() { Release(); }
    // The flow has the keyboard (false: the wait was called off).
    bool ok() const { return link_ != nullptr && ok_; }
    void Release();

   private:
    friend class DeviceLink;
    FlowHold(DeviceLink* link, bool ok) : link_(link), ok_(ok) {}
    DeviceLink* link_ = nullptr;
    bool ok_ = false;
  };
  FlowHold HoldFlow();
  // The line to show when a flow waits for another program (set before the first flow).
  void SetFlowNotice(std::function<void(const std::string& line)> notice);
  // Calls off every wait for the keyboard, now and later (see above).
  void CancelFlowWaits();
  // Hears of another program's writes (see above). Set before the service starts.
  void SetForeignWriteListener(std::function<void()> listener);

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
  // Replaces the clock (tests); set before the first exchange, it must outlive the link.
  void SetClock(LinkClock* clock);
  void Pause(std::chrono::milliseconds duration) const;

 private:
  struct Attempt;
  uint64_t TakeChannel(uint8_t* answer, std::size_t capacity);
  void ReleaseChannel(uint64_t token);

  DeviceService& service_;
  const LinkTiming timing_;
  std::function<void(std::chrono::milliseconds)> sleep_;
  SteadyLinkClock steadyClock_;
  LinkClock* clock_ = &steadyClock_;

  std::mutex mutex_;
  std::condition_variable answered_;   // an answer arrived, or the channel changed hands
  std::condition_variable released_;   // the channel became free
  uint64_t owner_ = 0;                 // token of the attempt in flight, 0 = none
  bool ownerWaiting_ = false;          // that attempt's write is done and it waits for its answer
  LinkClock::TimePoint waitingSince_;  // when that answer wait began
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

  void EndHold();
  enum class FlowState { kFree, kTaking, kHeld, kReleasing };
  std::mutex flowMutex_;
  std::condition_variable flowChanged_;
  FlowState flowState_ = FlowState::kFree;
  int flowHolders_ = 0;  // holds of this process while kHeld
  bool flowOk_ = false;  // kHeld: the keyboard was taken (not called off)
  std::atomic<bool> flowCancelled_{false};
  std::function<void(const std::string&)> flowNotice_;
  std::function<void()> foreignWrite_;
};

}  // namespace korvel
