#include "device/transaction.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "device/commands.h"

namespace korvel {

namespace {

// An answer that says a write went in: one of the write commands, not refused.
bool IsAcceptedWrite(const uint8_t* bytes, std::size_t length) {
  if (bytes == nullptr || length <= report::kStatus || bytes[report::kId] != kCommandReportId) {
    return false;
  }
  switch (bytes[report::kCommand]) {
    case cmd::kWriteStatus:
    case cmd::kWriteLighting:
    case cmd::kWriteKeyTable:
    case cmd::kWriteMacroArea:
    case cmd::kWritePerKeyColours:
      return bytes[report::kStatus] != kStatusRefusedFF &&
             bytes[report::kStatus] != kStatusRefusedFE;
    default:
      return false;
  }
}

}  // namespace

DeviceLink::FlowHold& DeviceLink::FlowHold::operator=(FlowHold&& other) noexcept {
  if (this != &other) {
    Release();
    link_ = std::exchange(other.link_, nullptr);
    ok_ = other.ok_;
  }
  return *this;
}

void DeviceLink::FlowHold::Release() {
  if (link_ != nullptr) std::exchange(link_, nullptr)->EndHold();
}

DeviceLink::FlowHold DeviceLink::HoldFlow() {
  std::unique_lock lock(flowMutex_);
  // Joins the flows of this process that hold the keyboard already; waits while one is still
  // taking it (from another program) or letting it go.
  flowChanged_.wait(
      lock, [this] { return flowState_ == FlowState::kFree || flowState_ == FlowState::kHeld; });
  if (flowState_ == FlowState::kHeld) {
    ++flowHolders_;
    return FlowHold(this, flowOk_);
  }
  flowState_ = FlowState::kTaking;
  DeviceService::FlowWait wait{flowNotice_, [this] { return flowCancelled_.load(); }};
  lock.unlock();
  // Another program's flow may take long (a restore): this thread alone waits for it, the
  // others of this process wait on flowChanged_ behind it.
  const bool ok = !flowCancelled_.load() && service_.LockFlow(wait);
  lock.lock();
  flowState_ = FlowState::kHeld;
  flowOk_ = ok;
  flowHolders_ = 1;
  flowChanged_.notify_all();
  return FlowHold(this, ok);
}

void DeviceLink::EndHold() {
  std::unique_lock lock(flowMutex_);
  if (--flowHolders_ > 0) return;
  const bool unlock = flowOk_;
  flowState_ = FlowState::kReleasing;
  lock.unlock();
  // Nobody of this process takes the keyboard again before the service has let it go: on the
  // hid service every thread locks through the one open node, so a lock taken meanwhile
  // would be undone by this unlock.
  if (unlock) service_.UnlockFlow();
  lock.lock();
  flowState_ = FlowState::kFree;
  flowOk_ = false;
  flowChanged_.notify_all();
}

void DeviceLink::SetFlowNotice(std::function<void(const std::string&)> notice) {
  std::lock_guard lock(flowMutex_);
  flowNotice_ = std::move(notice);
}

void DeviceLink::CancelFlowWaits() {
  std::lock_guard lock(flowMutex_);
  flowCancelled_.store(true);
}

void DeviceLink::SetForeignWriteListener(std::function<void()> listener) {
  foreignWrite_ = std::move(listener);
}

DeviceLink::DeviceLink(DeviceService& service, LinkTiming timing)
    : service_(service), timing_(timing) {}

bool SteadyLinkClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                                TimePoint deadline, const std::function<bool()>& done) {
  if (deadline == TimePoint::max()) {
    cv.wait(lock, done);
    return true;
  }
  return cv.wait_until(lock, deadline, done);
}

void DeviceLink::SetClock(LinkClock* clock) {
  clock_ = clock != nullptr ? clock : &steadyClock_;
}

void DeviceLink::SetObserver(ReportObserver* observer) {
  std::lock_guard lock(observerMutex_);
  observer_ = observer;
}

void DeviceLink::SetSleep(std::function<void(std::chrono::milliseconds)> sleep) {
  sleep_ = std::move(sleep);
}

void DeviceLink::Pause(std::chrono::milliseconds duration) const {
  if (sleep_) {
    sleep_(duration);
  } else {
    std::this_thread::sleep_for(duration);
  }
}

int DeviceLink::DeviceCount() {
  const uint32_t identity = ComputeIdentity(kCommandChannel, 0, 0, {});
  return service_.RequestGetDeviceCount(kCommandChannel, identity);
}

uint64_t DeviceLink::TakeChannel(uint8_t* answer, std::size_t capacity) {
  std::unique_lock lock(mutex_);
  while (owner_ != 0) {
    // Another attempt is in flight. Its answer wait ends within 1000 ms; if that same attempt
    // still holds the channel 1001 ms after its answer wait began, it is stuck and we take
    // over. Until its write is done there is no answer wait to count from: we wait for it.
    // Counting per holder also means that with several waiters nobody takes a fresh attempt
    // (one that has just taken the channel over) early.
    const uint64_t holder = owner_;
    if (!ownerWaiting_) {
      clock_->WaitUntil(lock, released_, LinkClock::TimePoint::max(),
                        [this, holder] { return owner_ != holder || ownerWaiting_; });
      continue;
    }
    if (clock_->WaitUntil(lock, released_, waitingSince_ + timing_.takeOverWait,
                          [this, holder] { return owner_ != holder; })) {
      continue;  // freed, or taken by another waiter: look again
    }
    answered_.notify_all();  // the stuck owner's wait ends now
    break;
  }
  const uint64_t token = ++nextToken_;
  owner_ = token;
  ownerWaiting_ = false;
  answerBuffer_ = answer;
  answerCapacity_ = capacity;
  answerLength_ = 0;
  answerArrived_ = false;
  answerId_ = answerCommand_ = answerStatus_ = -1;
  return token;
}

void DeviceLink::ReleaseChannel(uint64_t token) {
  std::lock_guard lock(mutex_);
  if (owner_ != token) return;  // taken over meanwhile: the channel is someone else's now
  owner_ = 0;
  ownerWaiting_ = false;
  answerBuffer_ = nullptr;
  answerCapacity_ = 0;
  released_.notify_all();  // every waiter looks again; the first to run takes the channel
}

void DeviceLink::DeliverAnswer(const uint8_t* bytes, std::size_t length) {
  {
    std::lock_guard lock(observerMutex_);
    if (observer_ != nullptr && bytes != nullptr) observer_->OnReport('<', {bytes, length});
  }
  std::unique_lock lock(mutex_);
  if (owner_ == 0) {
    // Nobody of ours waits: another program's exchange (or a late answer of ours, which a
    // write then makes look like one: the window reads the keyboard once more, no harm).
    const bool foreign = IsAcceptedWrite(bytes, length);
    lock.unlock();
    if (foreign && foreignWrite_) foreignWrite_();
    return;
  }
  if (answerArrived_ || bytes == nullptr) return;  // dropped
  const std::size_t n = std::min(length, answerCapacity_);
  if (n > 0) std::memcpy(answerBuffer_, bytes, n);
  answerLength_ = n;
  answerId_ = length > report::kId ? bytes[report::kId] : -1;
  answerCommand_ = length > report::kCommand ? bytes[report::kCommand] : -1;
  answerStatus_ = length > report::kStatus ? bytes[report::kStatus] : -1;
  answerArrived_ = true;
  answered_.notify_all();
}

int DeviceLink::Transact(std::span<const uint8_t> request, uint8_t* answer, std::size_t capacity,
                         std::size_t* answerLength) {
  if (answerLength != nullptr) *answerLength = 0;
  if (answer == nullptr) capacity = 0;
  if (DeviceCount() <= 0) return kNoKeyboard;
  const FlowHold hold = HoldFlow();
  if (!hold.ok()) return kNoKeyboard;  // the program is ending: nothing is sent

  Report out{};
  std::copy_n(request.begin(), std::min(request.size(), kReportSize), out.begin());
  const uint32_t identity = ComputeIdentity(kCommandChannel, 0, 0, out);

  for (int attempts = 0;;) {
    const uint64_t token = TakeChannel(answer, capacity);
    {
      std::lock_guard lock(observerMutex_);
      if (observer_ != nullptr) observer_->OnReport('>', out);
    }
    if (service_.RequestWriteOne(kCommandChannel, out.data(), kReportSize, identity) <= 0) {
      ReleaseChannel(token);
      // A keyboard pulled out in the middle of a transfer is gone, not refusing.
      return DeviceCount() <= 0 ? kNoKeyboard : kWriteRefused;
    }

    bool fitting = false;
    bool refused = false;
    std::size_t length = 0;
    {
      std::unique_lock lock(mutex_);
      if (owner_ == token) {
        // The write is done: the answer wait, and with it the take-over time, starts now.
        ownerWaiting_ = true;
        waitingSince_ = clock_->Now();
        released_.notify_all();
      }
      clock_->WaitUntil(lock, answered_, clock_->Now() + timing_.answerWait,
                        [&] { return owner_ != token || answerArrived_; });
      ++attempts;
      if (owner_ == token && answerArrived_) {
        // An answer that is not a whole command report header (id 4 through the status byte), or
        // that answers another command, counts as no answer at all.
        fitting = answerId_ == kCommandReportId && answerCommand_ == out[report::kCommand] &&
                  answerStatus_ >= 0;
        refused = answerStatus_ == kStatusRefusedFF || answerStatus_ == kStatusRefusedFE;
        length = answerLength_;
      }
    }
    ReleaseChannel(token);

    if (fitting && (!refused || attempts >= timing_.attempts)) {
      if (answerLength != nullptr) *answerLength = length;
      return kSuccess;
    }
    if (!fitting && attempts >= timing_.attempts) return kNoAnswer;
    Pause(timing_.retryPause);
  }
}

}  // namespace korvel
