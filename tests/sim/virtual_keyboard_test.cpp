/*
 * Checks that the simulated keyboard refuses, stores, fails and unplugs in a predictable way.
 * Tests that need the whole path send commands or raw reports through a running DeviceRuntime and
 * compare the results with the simulator's own memories and counters. The last three call the
 * simulator without a runtime, to reach its identity check, the lifetime of its callbacks and its
 * state file. Presence handling is off unless a test asks for it, because its own reads would add
 * to the report counts.
 */
#include "sim/virtual_keyboard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "device/runtime.h"
#include "platform/prompter.h"

namespace korvel::sim {
namespace {

// Counts arrivals and removals and ignores the rest. The counters are atomic, so they can be read
// while another thread reports.
class NullSink : public MainWindowSink {
 public:
  void OnBankChanged(int) override {}
  void OnKeyboardLightingChanged() override {}
  void SetTrayIcon(int) override {}
  void OnKeyboardAttached() override { ++attached; }
  void OnKeyboardRemoved() override { ++removed; }
  void OpenWindow() override {}
  std::atomic<int> attached{0};
  std::atomic<int> removed{0};
};

LinkTiming Fast() {
  LinkTiming t;
  t.answerWait = std::chrono::milliseconds(100);
  t.takeOverWait = std::chrono::milliseconds(101);
  t.retryPause = std::chrono::milliseconds(1);
  t.endDelay = std::chrono::milliseconds(0);
  return t;
}

// The runtime's constructor takes keyboard, state, sink and prompter, so they are declared before
// it. With presence off, only the test's own commands reach the report counter, and exact counts
// such as 3 or 6 hold.
struct SimFixture {
  explicit SimFixture(SimConfig config = {}, bool presence = false)
      : keyboard(config), runtime(keyboard, state, sink, prompter, Options(presence)) {
    state.initDone = 1;
    EXPECT_TRUE(runtime.Start());
  }
  static RuntimeOptions Options(bool presence) {
    RuntimeOptions o;
    o.timing = Fast();
    o.presence = presence;
    return o;
  }
  // One raw exchange; returns the answer's status byte, or -1 without an answer.
  int Raw(Report request) {
    Report answer{};
    std::size_t len = 0;
    // Transact succeeds for a refusal too, as long as an answer came; the refusal is in the status
    // byte. The -1 cannot be mistaken for one, since a byte is 0 to 255.
    if (runtime.link().Transact(request, answer.data(), answer.size(), &len) != kSuccess) {
      return -1;
    }
    return answer[report::kStatus];
  }
  KeyboardCommands& commands() { return runtime.commands(); }

  VirtualKeyboard keyboard;
  AppState state;
  NullSink sink;
  SilentPrompter prompter;
  DeviceRuntime runtime;
};

TEST(VirtualKeyboard, RefusesBadReports) {
  SimFixture f;
  Report badChecksum = BuildReport(cmd::kBegin, 0, {});
  badChecksum[1] ^= 1;
  Report badId = BuildReport(cmd::kBegin, 0, {});
  badId[0] = 3;
  Report tooLong = BuildReport(cmd::kWriteLighting, 0, {});
  tooLong[4] = 57;
  // Sealed again, or the report could be refused with 0xFE for its checksum instead of 0xFF for
  // its length.
  SealReport(tooLong);
  const uint8_t two[2] = {1, 2};
  // Two bytes at 125 reach 127, past the 126 lighting bytes (three records of 42), while a read of
  // 56 at 84 is accepted although it reaches 140. Byte 125 alone would fit, so it is the one that
  // would show a partly done write.
  const struct {
    const char* name;
    Report report;
    int status;
  } cases[] = {
      {"checksum", badChecksum, 0xFE},
      {"report id", badId, 0xFF},
      {"unknown command", BuildReport(0x30, 0, {}), 0xFF},
      {"length above 56", tooLong, 0xFF},
      {"lighting write past the end", BuildReport(cmd::kWriteLighting, 125, two), 0xFF},
      {"key table read past the end", BuildReport(cmd::kReadKeyTable, 56, 1092, {}), 0xFF},
      {"macro area past the capacity", BuildReport(cmd::kReadMacroArea, 56, 8190, {}), 0xFF},
      {"lighting read of the last record", BuildReport(cmd::kReadLighting, 56, 84, {}), 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(f.Raw(c.report), c.status) << c.name;
  // Refused writes change nothing.
  EXPECT_EQ(f.keyboard.Lighting()[125], 0);
}

TEST(VirtualKeyboard, StatusRecordDefaults) {
  SimFixture f;
  StatusRecord status{};
  ASSERT_EQ(f.commands().ReadStatus(status), kSuccess);
  EXPECT_EQ(status[10], 0);
  EXPECT_EQ(status[11], 64);
  for (int m = 1; m <= 20; ++m)
    EXPECT_EQ(status[11 + m], m);
  EXPECT_EQ(status[32], 0);
}

TEST(VirtualKeyboard, DefaultTableHoldsEveryKeyAndTheGKeys) {
  const KeyTable& t = SimDefaultKeyTable();
  int keys = 0;
  int modifiers = 0;
  std::vector<int> gKeys;
  for (std::size_t i = 0; i < kKeyEntries; ++i) {
    // An entry is three bytes. Here 2, 2 marks a key, 2, 1 a modifier and 6, 0xA2 a G key, whose
    // third byte is its number; the keys without modifiers come to 105 - 8 = 97.
    if (t[i * 3] == 2 && t[i * 3 + 1] == 2) ++keys;
    if (t[i * 3] == 2 && t[i * 3 + 1] == 1) ++modifiers;
    if (t[i * 3] == 6 && t[i * 3 + 1] == 0xA2) gKeys.push_back(t[i * 3 + 2]);
  }
  EXPECT_EQ(keys + modifiers, 105);
  EXPECT_EQ(modifiers, 8);
  ASSERT_EQ(gKeys.size(), 18u);
  for (int n = 1; n <= 18; ++n)
    EXPECT_EQ(gKeys[n - 1], n);
  // A few keys at their places: Esc at 0, A at 64, Right Ctrl (modifier 0x10) at 113.
  EXPECT_EQ(t[0 * 3 + 2], 0x29);
  EXPECT_EQ(t[64 * 3 + 2], 0x04);
  EXPECT_EQ(t[113 * 3 + 1], 1);
  EXPECT_EQ(t[113 * 3 + 2], 0x10);
  EXPECT_EQ(t[110 * 3], 0);  // Fn
}

TEST(VirtualKeyboard, MemoriesFollowWrites) {
  SimFixture f;
  KeyTable table{};
  table.fill(0x21);
  ASSERT_EQ(f.commands().WriteKeyTable(1, table), kSuccess);
  EXPECT_EQ(f.keyboard.KeyTableOf(1), table);
  EXPECT_EQ(f.keyboard.KeyTableOf(0), SimDefaultKeyTable());
  KeyTable back{};
  ASSERT_EQ(f.commands().ReadKeyTable(1, back), kSuccess);
  EXPECT_EQ(back, table);
  ASSERT_EQ(f.commands().SwitchActiveProfile(2), kSuccess);
  EXPECT_EQ(f.keyboard.Status()[10], 2);
  ASSERT_EQ(f.commands().SetReportRate(2, 1), kSuccess);
  // The records are 42 bytes each, so profile 2 has its rate at 2 * 42 + 15 = 99.
  EXPECT_EQ(f.keyboard.Lighting()[2 * 42 + 15], 1);
}

TEST(VirtualKeyboard, FaultsForTheNextReports) {
  SimFixture f;
  f.keyboard.FailNext(Fault::kSilent, 2);
  EXPECT_EQ(f.commands().Begin(), kSuccess);  // third attempt answered
  EXPECT_EQ(f.keyboard.ReportsReceived(), 3u);
  f.keyboard.FailNext(Fault::kRefuseFE, 3);
  EXPECT_EQ(f.commands().Begin(), kRefusedFE);
  // An answer that names another command counts as no answer. Three faults use up all three
  // attempts, and the Begin after them succeeds because none is left.
  f.keyboard.FailNext(Fault::kWrongCommand, 3);
  EXPECT_EQ(f.commands().Begin(), kNoAnswer);
  EXPECT_EQ(f.commands().Begin(), kSuccess);
}

TEST(VirtualKeyboard, FaultsFromAReportOn) {
  SimFixture f;
  // Unlike FailNext this takes no count of faults, so they last until ClearFaults.
  f.keyboard.FailFrom(Fault::kRefuseFF, 4);
  KeyTable table{};
  EXPECT_EQ(f.commands().WriteKeyTable(0, table), kRefusedFF);
  EXPECT_EQ(f.keyboard.ReportsReceived(), 6u);  // three chunks, then three tries of the fourth
  f.keyboard.ClearFaults();
  EXPECT_EQ(f.commands().WriteKeyTable(0, table), kSuccess);
}

TEST(VirtualKeyboard, RemovalInTheMiddleOfATransferEndsIt) {
  SimFixture f({}, /*presence=*/true);
  // The eight attach reads must be over before the countdown of 100 begins. With at most 56 bytes
  // in a report, the 8192 bytes need at least 147 reports, so the keyboard goes away part way
  // through.
  f.runtime.dispatcher().WaitForPresenceIdle();
  ASSERT_EQ(f.sink.attached.load(), 1);
  f.keyboard.DisconnectAfter(100);
  std::vector<uint8_t> area(8192, 0x5A);
  EXPECT_EQ(f.commands().WriteMacroArea(area), kNoKeyboard);
  EXPECT_EQ(f.keyboard.ReportsReceived(), 8u + 100u);  // the attach reads, then 100 chunks
  // Flush lets the removal out first; waiting for the presence work before that could return with
  // nothing to wait for.
  f.keyboard.Flush();
  f.runtime.dispatcher().WaitForPresenceIdle();
  EXPECT_EQ(f.sink.removed.load(), 1);
  EXPECT_EQ(f.state.deviceCount.load(), 0);

  // Plugged in again, the program carries on.
  f.keyboard.Attach();
  f.keyboard.Flush();
  f.runtime.dispatcher().WaitForPresenceIdle();
  EXPECT_EQ(f.sink.attached.load(), 2);
  EXPECT_EQ(f.commands().WriteMacroArea(area), kSuccess);
  EXPECT_EQ(f.keyboard.MacroArea()[8191], 0x5A);
}

TEST(VirtualKeyboard, EventsReachTheDispatcher) {
  SimFixture f;
  f.keyboard.InjectEventCode(767);
  f.keyboard.Flush();
  EXPECT_EQ(f.runtime.statusWord().Bank(), 1);
  EXPECT_EQ(f.keyboard.LastStatusWord(), (std::array<uint8_t, 2>{0x05, 0x03}));

  // Plugged out and in, the keyboard gets the standing status word (bank B) again.
  const int writes = f.keyboard.StatusWordWrites();
  f.keyboard.Remove();
  f.keyboard.Attach();
  EXPECT_EQ(f.keyboard.StatusWordWrites(), writes + 1);
  EXPECT_EQ(f.keyboard.LastStatusWord(), (std::array<uint8_t, 2>{0x05, 0x03}));
}

TEST(VirtualKeyboard, WrongIdentityIsRefused) {
  VirtualKeyboard keyboard;
  keyboard.Init(0);
  const Report r = BuildReport(cmd::kBegin, 0, {});
  EXPECT_EQ(keyboard.RequestWriteOne(kCommandChannel, r.data(), 64, 12345), 0);
  EXPECT_EQ(keyboard.RequestGetDeviceCount(kCommandChannel, 1), 0);
  EXPECT_EQ(keyboard.ReportsReceived(), 0u);
}

// Once a request is deleted its callback has ended, so its owner may be destroyed; deleting
// from inside the callback itself does not wait for itself.
TEST(VirtualKeyboard, DeleteWaitsForTheCallbackInFlight) {
  struct Slow : DeviceCallback {
    int OnDeviceEvent(const DeviceEvent&) override {
      entered = true;
      entered.notify_all();
      // Leaves time for a delete that does not wait to return early, which would show as finished
      // still being false.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (selfDelete) keyboard->DeleteRequestFromUnitId(unit);
      finished = true;
      return 1;
    }
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    bool selfDelete = false;
    VirtualKeyboard* keyboard = nullptr;
    uint32_t unit = 0;
  };
  for (bool selfDelete : {false, true}) {
    VirtualKeyboard keyboard;
    keyboard.Init(0);
    Slow slow;
    slow.selfDelete = selfDelete;
    slow.keyboard = &keyboard;
    const uint32_t id = ComputeIdentity(kConsumerChannel, CallbackAddressOf(&slow), 7, {});
    ASSERT_EQ(keyboard.RequestAsyncRead(kConsumerChannel, &slow, 7, id, &slow.unit), 1);
    keyboard.InjectEventCode(767);
    slow.entered.wait(false);
    // A callback that deletes its own request is still running afterwards, so Flush does the
    // waiting; in the other case the delete itself must.
    if (selfDelete) {
      keyboard.Flush();
    } else {
      EXPECT_EQ(keyboard.DeleteRequestFromUnitId(slow.unit), 1);
    }
    EXPECT_TRUE(slow.finished);
    keyboard.InjectEventCode(767);  // nobody listens any more
    keyboard.Flush();
  }
}

TEST(VirtualKeyboard, StateFileRoundTrip) {
  const auto path = std::filesystem::temp_directory_path() / "korvel-sim-state-test.txt";
  {
    VirtualKeyboard keyboard;
    KeyTable t{};
    t.fill(7);
    keyboard.SetKeyTable(2, t);
    StatusRecord s = keyboard.Status();
    s[10] = 1;
    keyboard.SetStatus(s);
    std::string error;
    ASSERT_TRUE(keyboard.SaveState(path, &error)) << error;
  }
  VirtualKeyboard again;
  std::string error;
  ASSERT_TRUE(again.LoadState(path, &error)) << error;
  EXPECT_EQ(again.KeyTableOf(2)[0], 7);
  EXPECT_EQ(again.Status()[10], 1);

  // A damaged file is rejected whole and leaves the keyboard as it was.
  {
    std::ofstream out(path, std::ios::trunc);
    // Two status bytes are too few and zz is no hex number. The error has to name the status line,
    // which comes first, and byte 11 must keep its default of 64.
    out << "korvel-virtual-keyboard 1\nstatus=00FF\nkeytables=zz\n";
  }
  VirtualKeyboard third;
  EXPECT_FALSE(third.LoadState(path, &error));
  EXPECT_NE(error.find("status"), std::string::npos);
  EXPECT_EQ(third.Status()[11], 64);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace korvel::sim
