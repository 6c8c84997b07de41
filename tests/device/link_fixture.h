// A link over a scripted service with short protocol times, recording every pause.
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "device/app_state.h"
#include "device/commands.h"
#include "device/transaction.h"
#include "support/scripted_service.h"

namespace korvel::test {

// Forwards command answers to the link, as the input dispatch does.
class AnswerForwarder : public DeviceCallback {
 public:
  explicit AnswerForwarder(DeviceLink& link) : link_(link) {}
  int OnDeviceEvent(const DeviceEvent& e) override {
    if (e.kind == DeviceEvent::kInputReport) link_.DeliverAnswer(e.report, e.value);
    return 1;
  }

 private:
  DeviceLink& link_;
};

// The take-over wait is just longer than the answer wait, so a caller waiting for the channel does
// not cut off an exchange that may still get its answer.
inline LinkTiming FastTiming() {
  LinkTiming t;
  t.answerWait = std::chrono::milliseconds(40);
  t.takeOverWait = std::chrono::milliseconds(41);
  return t;
}

struct LinkFixture {
  explicit LinkFixture(LinkTiming timing = FastTiming())
      : link(service, timing), commands(link, state), forwarder(link) {
    // Replaces the real sleep, so resend pauses cost no time and can be compared as numbers.
    link.SetSleep([this](std::chrono::milliseconds d) {
      std::lock_guard lock(mutex);
      pauses.push_back(static_cast<int>(d.count()));
    });
    uint32_t unit = 0;
    // The identity covers channel, callback address, tag and payload, so it must be computed from
    // the same values that the read request below passes.
    const uint32_t id =
        ComputeIdentity(kCommandChannel, CallbackAddressOf(&forwarder), kTagCtrl, {});
    service.RequestAsyncRead(kCommandChannel, &forwarder, kTagCtrl, id, &unit);
  }
  std::vector<int> Pauses() {
    std::lock_guard lock(mutex);
    return pauses;
  }

  // Declaration order matters: the link is built on the service, and the commands and the
  // forwarder on the link.
  ScriptedService service;
  AppState state;
  DeviceLink link;
  KeyboardCommands commands;
  AnswerForwarder forwarder;
  std::mutex mutex;
  std::vector<int> pauses;
};

}  // namespace korvel::test
