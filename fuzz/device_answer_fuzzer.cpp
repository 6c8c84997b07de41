// Whatever a keyboard answers, and whatever it sends unasked, through the real exchange,
// command set and input dispatch.
//
// Input: records of [kind][length][bytes]. Kind 0 queues an answer for the next report
// written (length 0 = the keyboard stays silent), kind 1 is an input report on the consumer
// channel, kind 2 an answer that arrives while nobody waits. Then a fixed round of commands
// runs against the queued answers. Nothing may crash, read or write out of bounds, or hang.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "device/runtime.h"
#include "platform/prompter.h"

namespace {

using namespace korvel;

class FuzzService : public DeviceService {
 public:
  int Init(uint32_t) override { return 1; }
  void End() override {}
  int RequestGetDeviceCount(const DeviceSelector&, uint32_t) override { return 1; }
  int RequestWriteOne(const DeviceSelector&, const uint8_t*, uint32_t, uint32_t) override {
    if (answers.empty() || callback == nullptr) return 1;
    const std::vector<uint8_t> answer = std::move(answers.front());
    answers.pop_front();
    if (!answer.empty()) Send(kTagCtrl, answer);
    return 1;
  }
  int RequestAsyncRead(const DeviceSelector& selector, DeviceCallback* cb, uint32_t, uint32_t,
                       uint32_t* unit) override {
    if (selector == kCommandChannel) callback = cb;
    *unit = ++units;
    return 1;
  }
  int RequestStatusWrite(const DeviceSelector&, DeviceCallback*, uint32_t, const uint8_t*, uint32_t,
                         uint32_t, uint32_t* unit) override {
    *unit = ++units;
    return 1;
  }
  int DeleteRequestFromUnitId(uint32_t) override { return 1; }

  void Send(uint32_t tag, const std::vector<uint8_t>& bytes) {
    if (callback == nullptr) return;
    DeviceEvent event;
    event.tag = tag;
    event.value = static_cast<uint32_t>(bytes.size());
    event.report = bytes.data();
    callback->OnDeviceEvent(event);
  }

  std::deque<std::vector<uint8_t>> answers;
  DeviceCallback* callback = nullptr;
  uint32_t units = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzService service;
  AppState state;
  NullWindowSink sink;
  SilentPrompter prompter;
  RuntimeOptions options;
  options.presence = false;
  options.timing.answerWait = std::chrono::milliseconds(0);
  options.timing.takeOverWait = std::chrono::milliseconds(0);
  options.timing.endDelay = std::chrono::milliseconds(0);
  DeviceRuntime runtime(service, state, sink, prompter, options);
  runtime.link().SetSleep([](std::chrono::milliseconds) {});
  if (!runtime.Start()) return 0;

  std::vector<std::vector<uint8_t>> unasked;
  for (std::size_t i = 0; i + 2 <= size;) {
    const uint8_t kind = data[i] % 3;
    const std::size_t length = std::min<std::size_t>(data[i + 1], size - i - 2);
    std::vector<uint8_t> bytes(data + i + 2, data + i + 2 + length);
    i += 2 + length;
    if (kind == 0) {
      service.answers.push_back(std::move(bytes));
    } else if (kind == 1) {
      DeviceEvent event;
      event.tag = kTagCons;
      event.value = static_cast<uint32_t>(bytes.size());
      event.report = bytes.data();
      runtime.dispatcher().OnDeviceEvent(event);
    } else {
      unasked.push_back(std::move(bytes));
    }
  }
  for (const auto& bytes : unasked)
    service.Send(kTagCtrl, bytes);

  KeyboardCommands& c = runtime.commands();
  StatusRecord status{};
  (void)c.ReadStatus(status);
  LightingData lighting{};
  (void)c.ReadLighting(84, 56, lighting);
  KeyTable table{};
  (void)c.ReadKeyTable(1, table);
  std::vector<uint8_t> area(200);
  (void)c.ReadMacroArea(area);
  (void)c.QueryActiveProfile();
  (void)c.SwitchActiveProfile(1);
  (void)c.ReadDefaultKeyTable(table);
  runtime.Stop();
  return 0;
}
