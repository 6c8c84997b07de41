/*
 * Runs a DeviceRuntime against a scripted keyboard service and checks what reaches the main
 * window, the shared AppState and the wire. Count changes and consumer codes are injected through
 * the service, and the recording sink and prompter log the calls that result. Presence work runs
 * on a thread of its own, so a test waits for it to go idle after Start or a count change before
 * it looks at results. Emptying the sink's log at that point separates start-up calls from those
 * under test.
 */
#include "device/dispatch.h"

#include <gtest/gtest.h>

#include "device/runtime.h"
#include "link_fixture.h"

namespace korvel {
namespace {

using Reply = test::ScriptedService::Reply;

// The mutex is needed because presence work adds calls from another thread while a test may be
// polling Take.
class RecordingSink : public MainWindowSink {
 public:
  void OnBankChanged(int bank) override { Add("bank " + std::to_string(bank)); }
  void OnKeyboardLightingChanged() override { Add("lighting"); }
  void SetTrayIcon(int id) override { Add("icon " + std::to_string(id)); }
  void OnKeyboardAttached() override { Add("attached"); }
  void OnKeyboardRemoved() override { Add("removed"); }
  void OpenWindow() override { Add("open"); }
  // Hands over the log and leaves it empty, so an expectation sees just the calls made since the
  // previous Take, in order.
  std::vector<std::string> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
  }

 private:
  void Add(std::string s) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(s));
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Answers every prompt with false. Tests read keys without the mutex, so presence work must have
// ended first.
class RecordingPrompter : public Prompter {
 public:
  bool Show(const Prompt& p) override {
    std::lock_guard lock(mutex_);
    keys.push_back(p.key);
    return false;
  }
  std::mutex mutex_;
  std::vector<std::string> keys;
};

// The runtime is declared last because it is built from the other members: it must be constructed
// after them and destroyed before them.
struct DispatchFixture {
  DispatchFixture() : runtime(service, state, sink, prompter, Options()) {
    service.responder = [this](const Report& request) {
      std::vector<uint8_t> data(56, 0);
      if (request[3] == cmd::kReadStatus) {
        data[10] = 1;
        data[11] = 10;  // 1280 bytes of macro area
      } else if (request[3] == cmd::kReadDefaultKeyTable) {
        // defaultByte is read when the request arrives, so changing it between two attaches shows
        // whether the table was read again.
        for (int i = 0; i < 56; ++i)
          data[i] = defaultByte;
      }
      return data;
    };
    // Presence work holds back the tray icon and the window until this flag is set.
    state.initDone = 1;
  }
  static RuntimeOptions Options() {
    RuntimeOptions o;
    o.timing = test::FastTiming();
    return o;
  }
  std::vector<uint8_t> Commands() {
    std::vector<uint8_t> out;
    for (const Report& r : service.Writes())
      out.push_back(r[3]);
    return out;
  }

  test::ScriptedService service;
  AppState state;
  RecordingSink sink;
  RecordingPrompter prompter;
  uint8_t defaultByte = 0x42;
  DeviceRuntime runtime;
};

// Seven chunk reads of the default key table, command 15, then one status read, command 3.
const std::vector<uint8_t> kAttachReads = {15, 15, 15, 15, 15, 15, 15, 3};

TEST(Presence, StartWithKeyboardReadsItAndOpensOnce) {
  DispatchFixture f;
  ASSERT_TRUE(f.runtime.Start());
  f.runtime.dispatcher().WaitForPresenceIdle();
  EXPECT_EQ(f.Commands(), kAttachReads);
  EXPECT_EQ(f.runtime.defaults().Get()[0], 0x42);
  EXPECT_EQ(f.state.macroCapacity.load(), 1280);
  EXPECT_EQ(f.state.deviceCount.load(), 1);
  EXPECT_EQ(f.sink.Take(), (std::vector<std::string>{"attached", "icon 141", "open"}));
  EXPECT_EQ(f.state.autoOpenDone.load(), 1);

  // The same count again does nothing.
  f.service.SendCountChanged(1);
  f.runtime.dispatcher().WaitForPresenceIdle();
  EXPECT_EQ(f.service.Writes().size(), kAttachReads.size());
  EXPECT_TRUE(f.sink.Take().empty());
}

TEST(Presence, RemovalThenAttachDoesNotReopen) {
  DispatchFixture f;
  ASSERT_TRUE(f.runtime.Start());
  f.runtime.dispatcher().WaitForPresenceIdle();
  f.sink.Take();
  f.state.activeProfile = 2;

  f.service.devices = 0;
  f.service.SendCountChanged(0);
  f.runtime.dispatcher().WaitForPresenceIdle();
  EXPECT_EQ(f.state.activeProfile.load(), -1);
  EXPECT_EQ(f.state.deviceCount.load(), 0);
  EXPECT_EQ(f.sink.Take(), (std::vector<std::string>{"removed", "icon 128"}));

  // The device must be present before the count change is sent: the attach reads would end with
  // kNoKeyboard while the service has none.
  f.service.devices = 1;
  f.defaultByte = 0x17;
  f.service.SendCountChanged(1);
  f.runtime.dispatcher().WaitForPresenceIdle();
  EXPECT_EQ(f.sink.Take(), (std::vector<std::string>{"attached", "icon 141"}));
  EXPECT_EQ(f.runtime.defaults().Get()[0], 0x17);
}

TEST(Presence, StartWithoutKeyboardNeverOpensLater) {
  DispatchFixture f;
  f.service.devices = 0;
  ASSERT_TRUE(f.runtime.Start());
  f.runtime.dispatcher().WaitForPresenceIdle();
  // Starting without a keyboard uses up the one automatic opening, so the later attach gives no
  // "open".
  EXPECT_EQ(f.state.autoOpenDone.load(), 1);
  EXPECT_TRUE(f.service.Writes().empty());
  f.service.devices = 1;
  f.service.SendCountChanged(1);
  f.runtime.dispatcher().WaitForPresenceIdle();
  EXPECT_EQ(f.sink.Take(), (std::vector<std::string>{"attached", "icon 141"}));
}

// Three silences use up the three attempts of a single exchange, so requests after that one are
// answered normally again.
TEST(Presence, UnreadableDefaultTableKeepsThePreviousOne) {
  DispatchFixture f;
  f.service.PushRepeated(Reply::kSilent, 3);  // the first chunk of command 15 never answers
  ASSERT_TRUE(f.runtime.Start());
  f.runtime.dispatcher().WaitForPresenceIdle();
  EXPECT_EQ(f.prompter.keys, std::vector<std::string>{"MAIN_DEFAULT_MATRIX_PROMPT"});
  EXPECT_EQ(f.runtime.defaults().Get(), BuiltInDefaultKeyTable());
  EXPECT_EQ(f.state.macroCapacity.load(), 1280);  // the status read still happened
}

TEST(Presence, WaitsForTheWindowBeforeTheTray) {
  DispatchFixture f;
  f.state.initDone = 0;
  ASSERT_TRUE(f.runtime.Start());
  std::vector<std::string> calls;
  // Polls the sink instead of calling WaitForPresenceIdle, which could not return here: presence
  // work cannot finish before initDone is set below.
  while (calls.empty()) {
    calls = f.sink.Take();
    std::this_thread::yield();
  }
  EXPECT_EQ(calls, std::vector<std::string>{"attached"});
  std::this_thread::sleep_for(std::chrono::milliseconds(120));  // several polls of the flag
  EXPECT_TRUE(f.sink.Take().empty());
  EXPECT_EQ(f.state.deviceCount.load(), 0);
  f.state.initDone = 1;
  f.runtime.dispatcher().WaitForPresenceIdle();
  EXPECT_EQ(f.sink.Take(), (std::vector<std::string>{"icon 141", "open"}));
}

TEST(Events, BankToggleWritesTheStatusWord) {
  DispatchFixture f;
  ASSERT_TRUE(f.runtime.Start());
  f.runtime.dispatcher().WaitForPresenceIdle();
  f.sink.Take();
  EXPECT_EQ(f.runtime.statusWord().Bank(), 0);
  f.service.SendConsumerCode(767);
  // No wait is needed, as a consumer code is handled before SendConsumerCode returns.
  EXPECT_EQ(f.runtime.statusWord().Bank(), 1);
  f.service.SendConsumerCode(767);
  EXPECT_EQ(f.runtime.statusWord().Bank(), 0);
  // The lowest bit of the second byte follows the bank: 0x03 for bank 1, 0x02 for bank 0.
  EXPECT_EQ(f.service.StatusWrites(),
            (std::vector<std::vector<uint8_t>>{{0x05, 0x03}, {0x05, 0x02}}));
  EXPECT_EQ(f.sink.Take(), (std::vector<std::string>{"bank 1", "bank 0"}));
}

TEST(Events, PlayingIconsReturnToTheDeviceIcon) {
  DispatchFixture f;
  ASSERT_TRUE(f.runtime.Start());
  f.runtime.dispatcher().WaitForPresenceIdle();
  f.sink.Take();
  f.service.SendConsumerCode(6161);
  f.service.SendConsumerCode(6160);
  EXPECT_EQ(f.sink.Take(), (std::vector<std::string>{"icon 142", "icon 141"}));

  // Removed while playing: 6160 goes back to the no-keyboard icon.
  f.service.SendConsumerCode(6161);
  f.service.devices = 0;
  f.service.SendCountChanged(0);
  f.runtime.dispatcher().WaitForPresenceIdle();
  f.service.SendConsumerCode(6160);
  // A single "icon 128" is expected, so the removal and the 6160 after it must not both set the
  // icon.
  EXPECT_EQ(f.sink.Take(), (std::vector<std::string>{"icon 142", "removed", "icon 128"}));
}

TEST(Events, OtherCodesAndMalformedReportsChangeNothing) {
  DispatchFixture f;
  ASSERT_TRUE(f.runtime.Start());
  f.runtime.dispatcher().WaitForPresenceIdle();
  f.sink.Take();
  // 0x1802 shares its high byte with 6160 (0x1810) and 6161 (0x1811), so a match on that byte
  // alone would show up here.
  f.service.SendConsumerCode(0x1802);
  f.service.SendConsumerCode(0x1234);
  DeviceEvent shortReport;
  shortReport.tag = kTagCons;
  const uint8_t one = 0xFF;
  shortReport.value = 1;
  shortReport.report = &one;
  f.runtime.dispatcher().OnDeviceEvent(shortReport);
  DeviceEvent nullReport;
  nullReport.tag = kTagCons;
  // Claims two bytes while the report pointer keeps its default, so the length alone must not be
  // relied on.
  nullReport.value = 2;
  f.runtime.dispatcher().OnDeviceEvent(nullReport);
  DeviceEvent unknownKind;
  unknownKind.kind = 7;
  EXPECT_EQ(f.runtime.dispatcher().OnDeviceEvent(unknownKind), 1);
  EXPECT_TRUE(f.sink.Take().empty());
  EXPECT_TRUE(f.service.StatusWrites().empty());
}

TEST(Events, LightingChangeAsksForAReadBack) {
  DispatchFixture f;
  ASSERT_TRUE(f.runtime.Start());
  f.runtime.dispatcher().WaitForPresenceIdle();
  f.sink.Take();
  f.service.SendConsumerCode(1025);
  EXPECT_EQ(f.sink.Take(), std::vector<std::string>{"lighting"});
}

TEST(Runtime, FailingServiceDoesNotStart) {
  DispatchFixture f;
  f.service.initResult = 0;
  EXPECT_FALSE(f.runtime.Start());
  EXPECT_EQ(f.service.ReadsRegistered(), 0);
}

TEST(Runtime, StandingReadsAreReplacedNotDuplicated) {
  DispatchFixture f;
  ASSERT_TRUE(f.runtime.Start());
  EXPECT_EQ(f.service.ReadsRegistered(), 2);
  // Asking again for a standing read succeeds and leaves the total at two: one for consumer codes,
  // one for answers.
  EXPECT_EQ(f.runtime.dispatcher().StartConsumerRead(), 1);
  EXPECT_EQ(f.runtime.dispatcher().StartAnswerRead(), 1);
  EXPECT_EQ(f.service.ReadsRegistered(), 2);
  EXPECT_NE(f.state.ctrlReadUnit.load(), 0u);
  f.runtime.Stop();
  EXPECT_EQ(f.service.ReadsRegistered(), 0);
  EXPECT_EQ(f.service.identityMismatches.load(), 0);
}

}  // namespace
}  // namespace korvel
