// Flows across programs: what the service is asked to lock around the exchanges, a wait that
// is called off, and how another program's writes reach the window.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "device/runtime.h"
#include "link_fixture.h"
#include "platform/prompter.h"

namespace korvel {
namespace {

using namespace std::chrono_literals;

// Logs "lock", "unlock" and "> N" for each report written (N the command), in order.
class LockingService : public test::ScriptedService {
 public:
  LockingService() {
    duringWrite = [this](const Report& r) { Log("> " + std::to_string(r[report::kCommand])); };
  }
  bool LockFlow(const FlowWait& wait) override {
    if (blockUntilCancelled) {
      if (wait.waiting) wait.waiting("waiting for the test keyboard");
      while (!wait.cancelled())
        std::this_thread::sleep_for(1ms);
      return false;
    }
    Log("lock");
    return true;
  }
  void UnlockFlow() override { Log("unlock"); }
  void ChangedByAnotherProgram() { NotifyChangedElsewhere(); }

  std::vector<std::string> TakeLog() {
    std::lock_guard lock(logMutex_);
    return std::exchange(log_, {});
  }
  std::atomic<bool> blockUntilCancelled{false};

 private:
  void Log(std::string line) {
    std::lock_guard lock(logMutex_);
    log_.push_back(std::move(line));
  }
  std::mutex logMutex_;
  std::vector<std::string> log_;
};

struct Fixture {
  Fixture() : link(service, test::FastTiming()), commands(link, state), forwarder(link) {
    uint32_t unit = 0;
    service.RequestAsyncRead(
        kCommandChannel, &forwarder, kTagCtrl,
        ComputeIdentity(kCommandChannel, CallbackAddressOf(&forwarder), kTagCtrl, {}), &unit);
  }
  LockingService service;
  AppState state;
  DeviceLink link;
  KeyboardCommands commands;
  test::AnswerForwarder forwarder;
};

using Log = std::vector<std::string>;

TEST(FlowHold, EveryExchangeRunsInsideOneLockedFlow) {
  Fixture f;
  StatusRecord status{};
  // An exchange of its own is a flow of its own.
  ASSERT_EQ(f.commands.ReadStatus(status), kSuccess);
  EXPECT_EQ(f.service.TakeLog(), (Log{"lock", "> 3", "unlock"}));
  // A group is one flow: no other program's report can come between begin and end.
  ASSERT_EQ(f.commands.SetReportRate(1, 2), kSuccess);
  EXPECT_EQ(f.service.TakeLog(), (Log{"lock", "> 1", "> 6", "> 2", "unlock"}));
  // Holds nest: the outermost alone locks, whatever runs inside.
  {
    const DeviceLink::FlowHold outer = f.link.HoldFlow();
    ASSERT_TRUE(outer.ok());
    ASSERT_EQ(f.commands.ReadStatus(status), kSuccess);
    ASSERT_EQ(f.commands.SwitchActiveProfile(2), kSuccess);
    EXPECT_EQ(f.service.TakeLog(), (Log{"lock", "> 3", "> 3", "> 1", "> 4", "> 2"}));
  }
  EXPECT_EQ(f.service.TakeLog(), (Log{"unlock"}));
  // Another thread of the program joins a flow that holds the keyboard (the exchange rules
  // keep the two threads apart) instead of waiting for it to end.
  {
    const DeviceLink::FlowHold outer = f.link.HoldFlow();
    auto other = std::async(std::launch::async, [&] { return f.commands.ReadStatus(status); });
    ASSERT_EQ(other.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(other.get(), kSuccess);
  }
  EXPECT_EQ(f.service.TakeLog(), (Log{"lock", "> 3", "unlock"}));
}

TEST(FlowHold, AWaitCalledOffSendsNothing) {
  Fixture f;
  std::vector<std::string> notices;
  f.link.SetFlowNotice([&](const std::string& line) { notices.push_back(line); });
  f.service.blockUntilCancelled = true;
  // Another program holds the keyboard and this one is ending: the waiting flow gives up
  // without a report, and so does every flow after it.
  auto waiting = std::async(std::launch::async, [&] { return f.commands.SetReportRate(0, 1); });
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  f.link.CancelFlowWaits();
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(waiting.get(), kNoKeyboard);
  StatusRecord status{};
  EXPECT_EQ(f.commands.ReadStatus(status), kNoKeyboard);
  EXPECT_TRUE(f.service.Writes().empty());
  EXPECT_EQ(notices, (std::vector<std::string>{"waiting for the test keyboard"}));
}

class CountingSink : public NullWindowSink {
 public:
  void OnKeyboardChangedElsewhere() override { ++changed; }
  std::atomic<int> changed{0};
};

TEST(FlowHold, AnotherProgramsWritesAreToldOnceUntilTaken) {
  LockingService service;
  AppState state;
  CountingSink sink;
  SilentPrompter prompter;
  RuntimeOptions options;
  options.presence = false;
  options.timing = test::FastTiming();
  DeviceRuntime runtime(service, state, sink, prompter, options);
  ASSERT_TRUE(runtime.Start());
  auto answer = [](uint8_t command, uint8_t status) {
    Report r = BuildReport(command, 1, 0, {});
    r[report::kStatus] = status;
    SealReport(r);
    return r;
  };
  // Answers that reach this program while none of its exchanges waits: another program's.
  // Only an accepted write tells; its reads, groups and refused writes change nothing.
  for (const Report& other :
       {answer(cmd::kReadLighting, 0), answer(cmd::kBegin, 0), answer(cmd::kEnd, 0),
        answer(cmd::kWriteKeyTable, kStatusRefusedFF), answer(cmd::kWriteMacroArea, 0xFE)}) {
    runtime.link().DeliverAnswer(other.data(), other.size());
  }
  EXPECT_EQ(sink.changed.load(), 0);
  // Our own writes are no news either.
  ASSERT_EQ(runtime.commands().SetReportRate(0, 1), kSuccess);
  EXPECT_EQ(sink.changed.load(), 0);
  // A restore by another program is one notice, until the window has read the keyboard again.
  for (uint8_t command : {cmd::kWriteKeyTable, cmd::kWriteMacroArea, cmd::kWriteLighting,
                          cmd::kWriteStatus, cmd::kWritePerKeyColours}) {
    const Report other = answer(command, 0);
    runtime.link().DeliverAnswer(other.data(), other.size());
  }
  EXPECT_EQ(sink.changed.load(), 1);
  EXPECT_TRUE(runtime.dispatcher().TakeChangeNotice());
  // The virtual keyboard's state file tells the same way.
  service.ChangedByAnotherProgram();
  service.ChangedByAnotherProgram();
  EXPECT_EQ(sink.changed.load(), 2);
  runtime.Stop();
  service.ChangedByAnotherProgram();  // after the stop: nobody listens
  EXPECT_EQ(sink.changed.load(), 2);
}

}  // namespace
}  // namespace korvel
