/*
 * Routes what the device service reports to whatever acts on it. Event codes are handled inside
 * the callback, command answers go on to the link, and keyboard counts are queued for a presence
 * thread, so the commands sent after an attach do not run in the callback that delivers answers.
 * unitMutex_ guards the ids of the standing requests, while presenceMutex_ guards the queue and
 * the stop flag. Stop, which the destructor also calls, first ends the presence thread and then
 * withdraws the requests.
 */
#include "device/dispatch.h"

#include <chrono>
#include <utility>

namespace korvel {

// The caller holds mutex_; the sink is told under it, so icons reach the sink in the order they
// are recorded here.
void TrayIconState::ShowLocked(int iconId) {
  if (iconId == current_) return;
  current_ = iconId;
  sink_.SetTrayIcon(iconId);
}

void TrayIconState::Show(int iconId) {
  std::lock_guard lock(mutex_);
  ShowLocked(iconId);
}

void TrayIconState::ShowDeviceIcon(int iconId) {
  std::lock_guard lock(mutex_);
  lastDevice_ = iconId;
  ShowLocked(iconId);
}

void TrayIconState::ShowLastDeviceIcon() {
  std::lock_guard lock(mutex_);
  // Show does not touch lastDevice_, so the end of playing brings back the device icon, even one
  // that was set while playing went on.
  ShowLocked(lastDevice_);
}

int TrayIconState::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

int TrayIconState::lastDevice() const {
  std::lock_guard lock(mutex_);
  return lastDevice_;
}

InputDispatcher::InputDispatcher(DeviceLink& link, KeyboardCommands& commands, AppState& state,
                                 DefaultKeyTable& defaults, MainWindowSink& sink,
                                 Prompter& prompter)
    : link_(link),
      commands_(commands),
      state_(state),
      defaults_(defaults),
      sink_(sink),
      prompter_(prompter),
      trayIcons_(sink) {}

InputDispatcher::~InputDispatcher() {
  Stop();
}

int InputDispatcher::OnDeviceEvent(const DeviceEvent& event) {
  if (event.kind == DeviceEvent::kInputReport) {
    if (event.tag == kTagCons) {
      // The code is 16 bits wide, so a report of fewer than two bytes is dropped.
      if (event.report != nullptr && event.value >= 2) {
        HandleEventCode(ReadLe16(event.report));
      }
    } else if (event.tag == kTagCtrl) {
      link_.DeliverAnswer(event.report, event.value);
    }
  } else if (event.kind == DeviceEvent::kCountChanged && event.tag == kTagCtrl) {
    PresenceChanged(static_cast<int>(event.value));
  }
  return 1;
}

void InputDispatcher::HandleEventCode(uint16_t code) {
  sink_.OnEventCode(code);
  switch (code) {
    case event_code::kBankSwitch:
      ToggleBank();
      break;
    case event_code::kLightingChanged:
      sink_.OnKeyboardLightingChanged();
      break;
    case event_code::kPlayingStarted:
      trayIcons_.Show(kIconPlaying);
      break;
    case event_code::kPlayingEnded:
      trayIcons_.ShowLastDeviceIcon();
      break;
    default:  // 6145-6148 and anything else: no action
      break;
  }
}

void InputDispatcher::ToggleBank() {
  // Toggled before the write, because WriteStatusWord takes its bytes from the word as it then
  // stands.
  const int bank = statusWord_.ToggleBank();
  (void)WriteStatusWord();  // its result is ignored: the bank shown is the one toggled to
  sink_.OnBankChanged(bank);
}

int InputDispatcher::StartConsumerRead() {
  std::lock_guard lock(unitMutex_);
  unitsClosed_ = false;
  DeviceService& service = link_.service();
  service.DeleteRequestFromUnitId(consumerReadUnit_);
  consumerReadUnit_ = 0;
  const uint32_t identity =
      ComputeIdentity(kConsumerChannel, CallbackAddressOf(this), kTagCons, {});
  return service.RequestAsyncRead(kConsumerChannel, this, kTagCons, identity, &consumerReadUnit_);
}

int InputDispatcher::StartAnswerRead() {
  std::lock_guard lock(unitMutex_);
  unitsClosed_ = false;
  DeviceService& service = link_.service();
  service.DeleteRequestFromUnitId(state_.ctrlReadUnit.load());
  uint32_t unit = 0;
  const uint32_t identity = ComputeIdentity(kCommandChannel, CallbackAddressOf(this), kTagCtrl, {});
  const int rc = service.RequestAsyncRead(kCommandChannel, this, kTagCtrl, identity, &unit);
  state_.ctrlReadUnit.store(unit);
  return rc;
}

int InputDispatcher::WriteStatusWord() {
  std::lock_guard lock(unitMutex_);
  // A bank toggle may still be running while Stop collects the units; a request made after that
  // would be missed by it.
  if (unitsClosed_) return 0;
  DeviceService& service = link_.service();
  service.DeleteRequestFromUnitId(statusWriteUnit_);
  statusWriteUnit_ = 0;
  const auto word = statusWord_.Bytes();
  const uint32_t identity = ComputeIdentity(kStatusChannel, CallbackAddressOf(this), kTagDel, word);
  return service.RequestStatusWrite(kStatusChannel, this, kTagDel, word.data(), 2, identity,
                                    &statusWriteUnit_);
}

void InputDispatcher::PresenceChanged(int count) {
  if (!presenceHandling_.load()) {
    // Without presence handling only the shared fields follow; the profile is forgotten before the
    // count shows zero.
    if (count == 0) state_.activeProfile.store(-1);
    state_.deviceCount.store(count);
    return;
  }
  std::lock_guard lock(presenceMutex_);
  if (stopping_) return;
  presenceQueue_.push_back(count);
  if (!presenceThread_.joinable()) presenceThread_ = std::thread([this] { PresenceLoop(); });
  presenceCv_.notify_all();
}

void InputDispatcher::PresenceLoop() {
  std::unique_lock lock(presenceMutex_);
  for (;;) {
    presenceCv_.wait(lock, [this] { return stopping_ || !presenceQueue_.empty(); });
    if (stopping_) return;
    const int count = presenceQueue_.front();
    presenceQueue_.pop_front();
    // Set before the lock is released, so WaitForPresenceIdle does not take the empty queue for
    // idle while this count is still being handled.
    presenceBusy_ = true;
    lock.unlock();
    OnPresenceChanged(count);
    lock.lock();
    presenceBusy_ = false;
    presenceCv_.notify_all();
  }
}

void InputDispatcher::WaitForPresenceIdle() {
  std::unique_lock lock(presenceMutex_);
  presenceCv_.wait(lock,
                   [this] { return stopping_ || (presenceQueue_.empty() && !presenceBusy_); });
}

void InputDispatcher::OnPresenceChanged(int count) {
  // deviceCount is stored near the end of this method, so a repeated count is skipped once the
  // first has been handled, while a change from 1 to 2 runs the attach steps again.
  if (count == state_.deviceCount.load()) return;
  if (count > 0) {
    KeyTable table{};
    // A failed read leaves the table that was in use before, and the attach goes on.
    if (commands_.ReadDefaultKeyTable(table) == kSuccess) {
      defaults_.Set(table);
    } else {
      prompter_.Show({"MAIN_DEFAULT_MATRIX_PROMPT", {}, PromptKind::kNotice});
    }
    StatusRecord status{};
    if (commands_.ReadStatus(status) == kSuccess) {
      // A record byte of 16 gives 16 x 128 = 2048 bytes; after a failed read the earlier capacity
      // stays.
      state_.macroCapacity.store(static_cast<int>(status[kStatusMacroUnits] * kMacroUnit));
    }
    sink_.OnKeyboardAttached();
  } else {
    state_.activeProfile.store(-1);
    sink_.OnKeyboardRemoved();
  }

  // The tray icon exists only once the window has finished its deferred set-up.
  using namespace std::chrono_literals;
  while (state_.initDone.load() == 0) {
    {
      // The lock is held only for the check, so Stop can set the flag during the sleep; leaving
      // here keeps the old deviceCount.
      std::lock_guard lock(presenceMutex_);
      if (stopping_) return;
    }
    std::this_thread::sleep_for(50ms);
  }
  trayIcons_.ShowDeviceIcon(count > 0 ? kIconAttached : kIconNoKeyboard);
  state_.deviceCount.store(count);
  if (state_.autoOpenDone.load() == 0) {
    if (count > 0) sink_.OpenWindow();
    state_.autoOpenDone.store(1);
  }
}

void InputDispatcher::ChangedElsewhere() {
  // The exchange lets one of several simultaneous callers through; the rest do nothing while the
  // flag stays set.
  if (!changeNoticed_.exchange(true)) sink_.OnKeyboardChangedElsewhere();
}

void InputDispatcher::Stop() {
  {
    std::lock_guard lock(presenceMutex_);
    stopping_ = true;
    presenceQueue_.clear();
    presenceCv_.notify_all();
  }
  // PresenceChanged starts no thread once stopping_ is set, so presenceThread_ can be examined
  // without the lock.
  if (presenceThread_.joinable()) {
    if (presenceThread_.get_id() == std::this_thread::get_id()) {
      presenceThread_.detach();  // stopped from its own sink call: it ends on return
    } else {
      presenceThread_.join();
    }
  }
  // The units are taken under the lock but deleted outside it: a delete waits for a callback
  // in flight, and that callback (a bank toggle) may itself want the lock.
  uint32_t units[3];
  {
    std::lock_guard lock(unitMutex_);
    unitsClosed_ = true;
    // Zeroed as they are taken, so a second Stop does not delete the same ids again.
    units[0] = std::exchange(consumerReadUnit_, 0);
    units[1] = std::exchange(statusWriteUnit_, 0);
    units[2] = state_.ctrlReadUnit.exchange(0);
  }
  for (uint32_t unit : units)
    link_.service().DeleteRequestFromUnitId(unit);
}

}  // namespace korvel
