#include "session/profile_flows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "config/fake_texts.h"
#include "config/keys.h"
#include "device/runtime.h"
#include "session/flow_worker.h"
#include "sim/virtual_keyboard.h"
#include "support/command_log.h"
#include "support/temp_dir.h"

namespace korvel {
namespace {

// Members are built in the order they are declared, and that order matters: runtime takes
// keyboard, state, sink and prompter, and session takes runtime's commands together with store,
// texts and dir. They are destroyed in reverse, so session goes first and dir last.
struct ProfileFlows : testing::Test {
  ProfileFlows()
      : runtime(keyboard, state, sink, prompter, test::FastRuntimeOptions()),
        settings(dir.path() / "settings.ini"),
        session(runtime.commands(), runtime.defaults(), store, prompter, texts, dir.path()) {
    EXPECT_TRUE(runtime.Start());
    EXPECT_EQ(session.ReadKeyboardBasics(), kSuccess);
    EXPECT_TRUE(session.RebuildFromKeyboard().fromKeyboard);
  }
  ~ProfileFlows() override { runtime.Stop(); }

  test::TempDir dir;
  sim::VirtualKeyboard keyboard;
  AppState state;
  NullWindowSink sink;
  SilentPrompter prompter;
  DeviceRuntime runtime;
  SettingsStore settings;
  test::FakeTexts texts;
  ConfigStore store;
  KeyboardSession session;
};

TEST_F(ProfileFlows, PendingChangesAreAppliedOrDroppedBeforeTheSwitch) {
  const KeyFunction bSends{KF_KEY, 0, 0x30, 0, 0};
  for (PendingChanges pending : {PendingChanges::kApply, PendingChanges::kDiscard}) {
    // Each round needs profile 0 active and a store that mirrors the keyboard; otherwise the edit
    // applied in the previous round would still be in the store.
    ASSERT_EQ(runtime.commands().SwitchActiveProfile(0), kSuccess);
    ASSERT_TRUE(session.RebuildFromKeyboard().fromKeyboard);
    store.SetRecord(0, RowOfCode(0x1E), bSends);
    const SwitchOutcome out = SwitchProfileFlow(session, runtime.commands(), 5, pending);
    EXPECT_EQ(out.profile, 0);  // 3 or more becomes 0
    EXPECT_EQ(out.rc, kSuccess);
    const bool applied = pending == PendingChanges::kApply;
    EXPECT_EQ(out.applied, applied);
    // An applied edit stays in the store and reaches table 0; a dropped one is undone by reloading
    // the store from the keyboard, so exactly one of the two flags is set.
    EXPECT_EQ(out.reloaded, !applied);
    EXPECT_EQ(store.Record(0, RowOfCode(0x1E)) == bSends, applied);
    EXPECT_EQ(keyboard.KeyTableOf(0) != sim::SimDefaultKeyTable(), applied);
    // Back to the factory table for the next round.
    keyboard.SetKeyTable(0, sim::SimDefaultKeyTable());
  }
  const SwitchOutcome two =
      SwitchProfileFlow(session, runtime.commands(), 2, PendingChanges::kNone);
  EXPECT_EQ(two.rc, kSuccess);
  EXPECT_EQ(keyboard.Status()[kStatusActiveProfile], 2);
  EXPECT_EQ(state.activeProfile.load(), 2);
}

TEST_F(ProfileFlows, ASwitchWhoseStatusReadFailsSendsNothing) {
  const uint64_t reports = keyboard.ReportsReceived();
  keyboard.FailNext(sim::Fault::kRefuseFF, 3);  // the status read, all three attempts
  const SwitchOutcome out =
      SwitchProfileFlow(session, runtime.commands(), 1, PendingChanges::kNone);
  EXPECT_EQ(out.rc, kRefusedFF);
  // Three refused attempts add exactly three reports; a fourth would mean that the profile write
  // went out after all.
  EXPECT_EQ(keyboard.ReportsReceived(), reports + 3);
  EXPECT_EQ(keyboard.Status()[kStatusActiveProfile], 0);
  EXPECT_EQ(state.activeProfile.load(), 0);
}

TEST_F(ProfileFlows, ManagerRowsGoToTheSettingsAndTheCheckedRowBecomesActive) {
  std::vector<ProfileRow> rows = OnBoardRows(dir.path(), 0);
  rows.push_back({"extra", dir.path() / "more", false});
  rows[0].checked = false;
  rows[1].checked = true;
  ProfileRowsOutcome out = ApplyProfileRows(settings, rows, session, runtime.commands());
  EXPECT_TRUE(out.settingsWritten);
  EXPECT_TRUE(out.sent);
  EXPECT_EQ(keyboard.Status()[kStatusActiveProfile], 1);
  EXPECT_TRUE(out.rebuild.fromKeyboard);
  // PROFILE00 holds the number of rows, so each row is stored one place later: row 1 under
  // PROFILE02, row 3 under PROFILE04.
  EXPECT_EQ(settings.GetProfileString(kProfilesSection, "PROFILE00", ""), "4");
  EXPECT_EQ(settings.GetProfileString(kProfilesSection, "PROFILE04", ""),
            (dir.path() / "more" / "extra.kbp").string());
  EXPECT_EQ(settings.GetProfileString(kProfilesSection, "PROFILE02", ""),
            (dir.path() / "$Profile1.kbp").string());

  // Deleted rows: the smaller count and only the remaining paths; a checked row of number 3
  // or more is not sent.
  rows.erase(rows.begin() + 1);
  for (ProfileRow& r : rows)
    r.checked = false;
  rows.back().checked = true;  // row 2 of 3: sent
  // The row's position decides, not its name: "extra" has moved from 3 to 2 and so selects profile
  // 2.
  out = ApplyProfileRows(settings, rows, session, runtime.commands());
  EXPECT_EQ(settings.GetProfileString(kProfilesSection, "PROFILE00", ""), "3");
  EXPECT_EQ(settings.GetProfileString(kProfilesSection, "PROFILE03", ""),
            (dir.path() / "more" / "extra.kbp").string());
  EXPECT_EQ(keyboard.Status()[kStatusActiveProfile], 2);
  rows.push_back({"fourth", dir.path(), true});
  rows.back().checked = true;
  for (std::size_t i = 0; i + 1 < rows.size(); ++i)
    rows[i].checked = false;
  const uint64_t reports = keyboard.ReportsReceived();
  out = ApplyProfileRows(settings, rows, session, runtime.commands());
  EXPECT_FALSE(out.sent);
  EXPECT_EQ(out.checkedRow, 3);
  EXPECT_EQ(keyboard.Status()[kStatusActiveProfile], 2);
  // Only the rebuild's reads went out: no status write.
  EXPECT_GT(keyboard.ReportsReceived(), reports);
}

TEST_F(ProfileFlows, ManagerRowsSettlePendingChangesBeforeTheRebuild) {
  const KeyFunction bSends{KF_KEY, 0, 0x30, 0, 0};
  std::vector<ProfileRow> rows = OnBoardRows(dir.path(), 1);
  // Applied first: on the keyboard, and so still there after the rebuild.
  store.SetRecord(0, RowOfCode(0x1E), bSends);
  ProfileRowsOutcome out =
      ApplyProfileRows(settings, rows, session, runtime.commands(), PendingChanges::kApply);
  EXPECT_TRUE(out.applied && out.apply.complete());
  EXPECT_TRUE(out.rebuilt);
  EXPECT_EQ(keyboard.Status()[kStatusActiveProfile], 1);
  EXPECT_EQ(store.Record(0, RowOfCode(0x1E)), bSends);
  EXPECT_NE(keyboard.KeyTableOf(0), sim::SimDefaultKeyTable());

  // An Apply that fails switches and rebuilds nothing: the changes stay in the configuration.
  const KeyFunction cSends{KF_KEY, 0, 0x2E, 0, 0};
  store.SetRecord(1, RowOfCode(0x1E), cSends);
  rows = OnBoardRows(dir.path(), 2);
  keyboard.FailFrom(sim::Fault::kRefuseFF, keyboard.ReportsReceived() + 1);
  out = ApplyProfileRows(settings, rows, session, runtime.commands(), PendingChanges::kApply);
  EXPECT_TRUE(out.applied);
  EXPECT_FALSE(out.apply.complete());
  EXPECT_FALSE(out.sent);
  EXPECT_FALSE(out.rebuilt);
  EXPECT_TRUE(out.settingsWritten);
  EXPECT_EQ(store.Record(1, RowOfCode(0x1E)), cSends);
  EXPECT_EQ(keyboard.Status()[kStatusActiveProfile], 1);
}

TEST(ProfileMenuTest, MarksTheActiveProfile) {
  test::FakeTexts texts;
  const ProfileMenu unknown = BuildProfileMenu(texts, -1);
  ASSERT_EQ(unknown.entries.size(), 5u);
  EXPECT_EQ(unknown.marked, 0);
  EXPECT_EQ(unknown.caption, texts.Text("TEXT", "DEFAULT_PROFILE_NAME"));
  EXPECT_TRUE(unknown.entries[1].empty());
  // Entry 0 is the default profile and entry 1 is empty, so profile 1 is marked at entry 3.
  const ProfileMenu second = BuildProfileMenu(texts, 1);
  EXPECT_EQ(second.marked, 3);
  EXPECT_EQ(second.caption, texts.Text("TEXT", "PROFILE_2"));
}

TEST(FlowWorkerTest, RunsFlowsInOrderAndDropsWhatIsQueuedAtStop) {
  FlowWorker worker;
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  auto blocked = [&] {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return release; });
  };
  auto open = [&] {
    {
      std::lock_guard lock(m);
      release = true;
    }
    cv.notify_all();
  };
  std::vector<int> order;
  ASSERT_TRUE(worker.Post([&] {
    blocked();
    order.push_back(1);
  }));
  EXPECT_TRUE(worker.busy());
  ASSERT_TRUE(worker.Post([&] { order.push_back(2); }));
  open();
  EXPECT_TRUE(worker.RunAndWait([&] { order.push_back(3); }));
  // RunAndWait has returned, so no flow writes to order any more and it can be read without a
  // lock.
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

  // Stopped while a flow runs: the running one ends, the queued one is dropped, and a wait
  // for it returns.
  release = false;
  ASSERT_TRUE(worker.Post(blocked));
  std::atomic<bool> ran{false};
  bool waited = true;
  std::thread waiter([&] { waited = worker.RunAndWait([&] { ran = true; }); });
  // Stop must find one flow running and one queued; without this wait it could come before the
  // waiter has posted its flow.
  while (!worker.busy() || worker.queued() < 1)
    std::this_thread::yield();
  // Stop gets its own thread because the running flow stays blocked until this thread calls
  // open(). That call waits for stopped(), or the worker could take the queued flow first.
  std::thread stopper([&] { worker.Stop(); });
  while (!worker.stopped())
    std::this_thread::yield();
  open();
  stopper.join();
  waiter.join();
  EXPECT_FALSE(ran.load());
  EXPECT_FALSE(waited);
  EXPECT_FALSE(worker.Post([] {}));
}

}  // namespace
}  // namespace korvel
