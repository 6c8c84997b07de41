#include "device/runtime.h"

namespace korvel {

DeviceRuntime::DeviceRuntime(DeviceService& service, AppState& state, MainWindowSink& sink,
                             Prompter& prompter, RuntimeOptions options)
    : service_(service),
      state_(state),
      options_(options),
      link_(service, options.timing),
      commands_(link_, state),
      dispatcher_(link_, commands_, state, defaults_, sink, prompter) {
  dispatcher_.SetPresenceHandling(options.presence);
  // Another program's writes: seen in the answers that reach this program too (real
  // keyboards), or told by the service (the virtual keyboard's shared state file).
  link_.SetForeignWriteListener([this] { dispatcher_.ChangedElsewhere(); });
  service_.SetChangeListener([this] { dispatcher_.ChangedElsewhere(); });
}

DeviceRuntime::~DeviceRuntime() {
  Stop();
}

bool DeviceRuntime::Start() {
  if (service_.Init(0) <= 0) return false;
  // Set before the reads are registered, so that Stop still cleans up when one of them fails.
  started_ = true;
  state_.activeProfile.store(-1);
  // Comes before the consumer read, whose bank-switch events could otherwise toggle the word and
  // then be overwritten.
  dispatcher_.statusWord().Reset();
  if (dispatcher_.StartConsumerRead() <= 0) return false;
  if (dispatcher_.StartAnswerRead() <= 0) return false;
  const int count = link_.DeviceCount();
  dispatcher_.PresenceChanged(count);
  if (count == 0) state_.autoOpenDone.store(1);
  return true;
}

void DeviceRuntime::Stop() {
  service_.SetChangeListener({});  // the service may outlive the runtime
  if (!started_) return;
  started_ = false;
  dispatcher_.Stop();
}

}  // namespace korvel
