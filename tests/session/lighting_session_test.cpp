// The lighting flows against the virtual keyboard: what goes on the wire, what the keyboard
// keeps, and what the user colour files hold.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "config/lighting_keys.h"
#include "device/runtime.h"
#include "platform/ini_file.h"
#include "platform/prompter.h"
#include "session/flow_worker.h"
#include "session/lighting_session.h"
#include "sim/virtual_keyboard.h"
#include "support/command_log.h"

namespace korvel {
namespace {

using Written = test::WrittenReport;

RuntimeOptions NoPresence() {
  RuntimeOptions o;
  o.presence = false;
  return o;
}

sim::SimConfig WithModes(std::vector<uint8_t> modes) {
  sim::SimConfig c;
  c.modes = std::move(modes);
  return c;
}

// A group on the wire is a begin report (command 1), the data reports and an end report (command
// 2). The tests below match whole groups, so a missing or misplaced end fails them. In the
// expected lists 3 is the status read, 5 a lighting block read, 6 a lighting write and 17 a
// per-key colour write; the second field is the address.
const Written kBegin{1, 0, {}};
const Written kEnd{2, 0, {}};

// Runs a real DeviceRuntime against the simulated keyboard, with a report log on the link and a
// fresh folder for the user files. A test drives session_ and then checks three places: the log,
// the keyboard's own memory, and state_ or the files. Lighting memory holds one 42-byte block per
// profile, at 0, 42 and 84, so profile 2's brightness (offset 1) is at 85.
class LightingFlows : public testing::Test {
 protected:
  explicit LightingFlows(sim::SimConfig config = {})
      : keyboard_(std::move(config)), runtime_(keyboard_, app_, sink_, prompter_, NoPresence()) {}

  void SetUp() override {
    // Process id and test name together keep tests that run in parallel processes out of each
    // other's files. The folder is removed first because a process id can come round again after a
    // run that left its folder behind.
    dir_ = std::filesystem::temp_directory_path() /
           ("korvel-lighting-" + std::to_string(getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "data");
    files_ = std::make_unique<UserColourFiles>(dir_ / "data");
    // A fatal failure here skips the test body but TearDown still runs, so TearDown must not rely
    // on session_, which is null at that point.
    ASSERT_TRUE(runtime_.Start());
    // The link's waits become no-ops, so tests of refused reports do not spend real time. The
    // observer is attached only after Start, which keeps start-up traffic out of the log.
    runtime_.link().SetSleep([](std::chrono::milliseconds) {});
    runtime_.link().SetObserver(&recorder_);
    session_ = std::make_unique<LightingSession>(runtime_.commands(), state_, files_.get());
  }
  void TearDown() override {
    // The log is detached before Stop, so nothing sent while stopping reaches it. recorder_ is
    // declared after runtime_ and is therefore destroyed first; the link must not still point at
    // it then.
    runtime_.link().SetObserver(nullptr);
    runtime_.Stop();
    std::filesystem::remove_all(dir_);
  }

  // Puts bytes into the keyboard's lighting memory, as if set on the keyboard itself.
  void Poke(int address, std::vector<uint8_t> bytes) {
    // Writes through the commands directly, so state_ and the session know nothing of the change
    // until they load. The log is emptied afterwards, which leaves a test only its own reports to
    // compare. A failed assertion here returns from Poke only; the calling test carries on.
    ASSERT_EQ(runtime_.commands().WriteLighting(static_cast<uint16_t>(address), bytes), kSuccess);
    recorder_.Take();
  }
  void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Declaration order matters: runtime_ is constructed with the four members above it, and
  // session_ holds a raw pointer to what files_ owns. Members are destroyed in reverse, so each
  // user goes before the thing it uses.
  sim::VirtualKeyboard keyboard_;
  AppState app_;
  NullWindowSink sink_;
  SilentPrompter prompter_;
  DeviceRuntime runtime_;
  test::ReportLog recorder_;
  LightingState state_;
  std::filesystem::path dir_;
  std::unique_ptr<UserColourFiles> files_;
  std::unique_ptr<LightingSession> session_;
};

TEST_F(LightingFlows, LoadReadsStatusThenTheThreeBlocksInOneGroup) {
  // Profile 1's block starts at 42: offset 0 is the mode (5), 1 the brightness (3), 4 the
  // multicolour flag and 5 to 7 the colour (9, 8, 7). The report rate sits at offset 15, address
  // 57.
  Poke(42, {5, 3, 1, 0, 1, 9, 8, 7});
  Poke(42 + 15, {7});
  state_.profile = 1;
  ASSERT_EQ(session_->Load(LightingLoadReason::kStartUp), 0);
  EXPECT_EQ(session_->lastResult(), kSuccess);
  const std::vector<Written> expected = {
      {3, 0, {}}, kBegin, {5, 0, {}}, {5, 42, {}}, {5, 84, {}}, kEnd,
  };
  auto writes = recorder_.Take();
  ASSERT_EQ(writes.size(), expected.size());
  // Only command and address are compared, as the reads are told apart by these alone.
  for (std::size_t i = 0; i < writes.size(); ++i) {
    EXPECT_EQ(writes[i].command, expected[i].command) << i;
    EXPECT_EQ(writes[i].address, expected[i].address) << i;
  }
  EXPECT_EQ(state_.mode, 5);
  EXPECT_EQ(state_.brightness, 3);
  EXPECT_EQ(state_.colour, (Rgb{9, 8, 7}));
  EXPECT_EQ(state_.reportRate, 3);  // 7 reads as 3
  EXPECT_EQ(state_.listMap.size(), 20u);
  EXPECT_FALSE(state_.panelOpen);
}

TEST_F(LightingFlows, PanelSwitchIsReadFromWskbIni) {
  session_->SetPanelOpen(true);
  EXPECT_EQ(CIniFile(files_->SettingsPath()).GetString("KEYCOLOR", "DengCheck", ""), "1");
  // Cleared by hand so that the true seen after the load can only have come from the file.
  state_.panelOpen = false;
  ASSERT_EQ(session_->Load(LightingLoadReason::kStartUp), 0);
  EXPECT_TRUE(state_.panelOpen);
  WriteFile(files_->SettingsPath(), "[KEYCOLOR]\nDengCheck=2\n");
  ASSERT_EQ(session_->Load(LightingLoadReason::kStartUp), 0);
  EXPECT_FALSE(state_.panelOpen);  // only 1 opens it
}

TEST_F(LightingFlows, ModeChoicesWriteTheirBytes) {
  state_.profile = 2;
  state_.multicolour = true;
  ASSERT_EQ(session_->SelectMode(4), kSuccess);
  EXPECT_EQ(recorder_.Take(), (std::vector<Written>{kBegin, {6, 84, {4}}, kEnd}));
  // Mode 4 sent its mode byte alone, while mode 5 also sends the multicolour flag at 84 + 4 = 88.
  // Modes 19 and 42 then return kSuccess without sending anything, which is why byte 84 still
  // holds 5 at the end.
  ASSERT_EQ(session_->SelectMode(5), kSuccess);
  EXPECT_EQ(recorder_.Take(), (std::vector<Written>{kBegin, {6, 84, {5}}, {6, 88, {1}}, kEnd}));
  ASSERT_EQ(session_->SelectMode(19), kSuccess);
  EXPECT_TRUE(recorder_.Take().empty());
  ASSERT_EQ(session_->SelectMode(42), kSuccess);
  EXPECT_TRUE(recorder_.Take().empty());

  // Flag and colour go out as one write: the leading 0 at 88 clears multicolour, and the colour
  // follows at 89 to 91.
  ASSERT_EQ(session_->ChooseColour({1, 2, 3}), kSuccess);
  EXPECT_EQ(recorder_.Take(), (std::vector<Written>{kBegin, {6, 88, {0, 1, 2, 3}}, kEnd}));
  ASSERT_EQ(session_->SetReportRate(2), kSuccess);
  EXPECT_EQ(recorder_.Take(), (std::vector<Written>{kBegin, {6, 84 + 15, {2}}, kEnd}));
  const auto memory = keyboard_.Lighting();
  EXPECT_EQ(memory[84], 5);
  EXPECT_EQ(memory[88], 0);
  EXPECT_EQ(memory[89], 1);
  EXPECT_EQ(memory[84 + 15], 2);
}

TEST_F(LightingFlows, RefusedWriteIsReportedAndTheStateKept) {
  // The number is the ordinal of the first report to fail, counted over the keyboard's life. Begin
  // is the next one and passes, the data after it is refused. The fault stays on, so the Load
  // further down is refused at its status read without arming it again.
  keyboard_.FailFrom(sim::Fault::kRefuseFF, keyboard_.ReportsReceived() + 2);
  EXPECT_EQ(session_->SetBrightness(3), kRefusedFF);
  EXPECT_EQ(state_.brightness, 3);
  // The end still went out after the refused data.
  const auto writes = recorder_.Take();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back().command, 2);

  // An unreadable status record: -1 and an empty mode list.
  state_.SetModes(std::vector<uint8_t>{1, 2, 3});
  EXPECT_EQ(session_->Load(LightingLoadReason::kStartUp), -1);
  EXPECT_TRUE(state_.listMap.empty());
  EXPECT_EQ(session_->lastResult(), kRefusedFF);
}

TEST_F(LightingFlows, UnansweredBlockKeepsItsCopy) {
  // A marker the keyboard does not hold: finding it afterwards shows that the refused read left
  // block 1 alone.
  state_.memory[1].bytes.fill(0x33);
  Poke(0, {6});
  // Reports: status, begin, block 0, then block 1 and everything after it is refused.
  keyboard_.FailFrom(sim::Fault::kRefuseFF, keyboard_.ReportsReceived() + 4);
  // Load returns 0 once the status record was read, even if a block was refused; the refusal shows
  // only in lastResult().
  ASSERT_EQ(session_->Load(LightingLoadReason::kStartUp), 0);
  EXPECT_EQ(session_->lastResult(), kRefusedFF);
  EXPECT_EQ(state_.memory[0][0], 6);
  EXPECT_EQ(state_.memory[1][0], 0x33);
  EXPECT_EQ(state_.mode, 6);
}

// The same fixture on a keyboard that lists modes 1, 2 and 3 only. Without mode 20, restoring
// defaults sends no per-key table.
class LightingDefaults : public LightingFlows {
 protected:
  LightingDefaults() : LightingFlows(WithModes({1, 2, 3})) {}
};

TEST_F(LightingDefaults, Write35BytesAndLeaveTheRestAlone) {
  // Fills the whole of profile 1's block with a value that is not among the defaults, so each byte
  // left unwritten can be recognised.
  std::vector<uint8_t> filler(42, 0xAB);
  Poke(42, filler);
  const auto before = keyboard_.Lighting();
  state_.profile = 1;
  // The load takes the filler in as current settings. The flag byte at 46 is then 0xAB, not zero,
  // and goes back out as 1 when mode 1 is selected.
  ASSERT_EQ(session_->Load(LightingLoadReason::kStartUp), 0);
  recorder_.Take();
  ASSERT_EQ(session_->RestoreDefaults(dir_ / "no-template"), kSuccess);
  const std::vector<uint8_t> defaults = {1, 4, 2, 0, 255, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0, 0, 0, 0, 0,   0, 0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Mode 1 is selected first (its own group, with the multicolour flag it had), then the
  // defaults follow as one 35-byte write.
  EXPECT_EQ(recorder_.Take(),
            (std::vector<Written>{
                kBegin, {6, 42, {1}}, {6, 46, {1}}, kEnd, kBegin, {6, 42, defaults}, kEnd}));
  const auto memory = keyboard_.Lighting();
  for (int i = 0; i < 35; ++i)
    EXPECT_EQ(memory[static_cast<std::size_t>(42 + i)], defaults[static_cast<std::size_t>(i)]);
  // The block has 42 bytes and the defaults cover 35, so offsets 35 to 41 (addresses 77 to 83)
  // keep the filler.
  for (int i = 35; i < 42; ++i)
    EXPECT_EQ(memory[static_cast<std::size_t>(42 + i)], 0xAB) << i;
  // The other profiles' blocks are untouched.
  EXPECT_TRUE(std::equal(memory.begin(), memory.begin() + 42, before.begin()));
  EXPECT_TRUE(std::equal(memory.begin() + 84, memory.end(), before.begin() + 84));
}

TEST_F(LightingFlows, DefaultsCopyTheTemplateWhenMode20IsThere) {
  ASSERT_EQ(session_->Load(LightingLoadReason::kStartUp), 0);
  const auto templ = dir_ / "template.userd";
  WriteFile(templ, "[PRESENTMODE]\r\nmode=2\r\n[MODENAME]\r\n2=Two\r\n[Mode2]\r\n0=1,2,3,0\r\n");
  // Starts with a different present slot, 5, so that the copy has something to replace.
  WriteFile(files_->PathOf(0), "[PRESENTMODE]\nmode=5\n");
  recorder_.Take();
  ASSERT_EQ(session_->RestoreDefaults(templ), kSuccess);
  EXPECT_EQ(ReadFile(files_->PathOf(0)), ReadFile(templ));
  EXPECT_EQ(state_.slot, 2);
  EXPECT_EQ(state_.slotNames[2], "Two");
  EXPECT_EQ(state_.slotNames[3], "0");
  EXPECT_EQ(state_.KeyColour(0, 0), (Rgb{1, 2, 3}));
  // Groups: mode 1, the slot's whole table (eight chunks), the defaults.
  const auto writes = recorder_.Take();
  // Mode group: begin, mode, flag, end, indexes 0 to 3. Table group: begin, eight chunks, end,
  // indexes 4 to 13, so 5 is the first chunk. Defaults group: begin, data, end, indexes 14 to 16,
  // so 15 is the 35-byte write.
  ASSERT_EQ(writes.size(), 4u + 10u + 3u);
  EXPECT_EQ(writes[5].command, 17);
  EXPECT_EQ(writes[15].data.size(), 35u);
}

TEST_F(LightingFlows, SlotWithoutASectionIsRedAndFollowsTheBase) {
  // Slot 0 has a base colour here and slot 4 has no section, which shows that nothing is borrowed
  // from another slot: the base becomes black and the keys red.
  WriteFile(files_->PathOf(1), "[PRESENTMODE]\nmode=0\n[Mode0]\njcolor=1,2,3\n");
  state_.profile = 1;
  ASSERT_EQ(session_->SelectSlot(4), kSuccess);
  EXPECT_EQ(CIniFile(files_->PathOf(1)).GetString("PRESENTMODE", "mode", ""), "4");
  EXPECT_EQ(state_.slot, 4);
  EXPECT_EQ(state_.base, (Rgb{0, 0, 0}));
  for (int matrix : PaintedPositions()) {
    EXPECT_EQ(state_.KeyColour(1, matrix), (Rgb{255, 0, 0})) << matrix;
    EXPECT_EQ(state_.follow[1][static_cast<std::size_t>(matrix)], 1) << matrix;
  }
  // The whole table went out as eight chunks of 54 bytes at 512 + 3 x 18n.
  const auto writes = recorder_.Take();
  ASSERT_EQ(writes.size(), 10u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(writes[static_cast<std::size_t>(i + 1)].command, 17);
    EXPECT_EQ(writes[static_cast<std::size_t>(i + 1)].address, 512 + 54 * i);
    EXPECT_EQ(writes[static_cast<std::size_t>(i + 1)].data.size(), 54u);
  }
  // A profile's table starts at 512 times the profile, with three bytes per matrix position.
  // Position 125 ends at offset 377, exactly where the seventh chunk ends (7 x 54 = 378), so the
  // eighth chunk carries zeros only.
  const auto perKey = keyboard_.PerKeyColours();
  EXPECT_EQ(perKey[512 + 3 * 110], 255);  // Fn
  EXPECT_EQ(perKey[512 + 3 * 125], 255);  // the G keys
  EXPECT_EQ(perKey[512 + 3 * 13], 0);     // no key at 13
  for (int i = 378; i < 432; ++i)
    EXPECT_EQ(perKey[static_cast<std::size_t>(512 + i)], 0) << i;  // the eighth chunk's tail
}

TEST_F(LightingFlows, ForgivingValues) {
  WriteFile(files_->PathOf(0),
            "[PRESENTMODE]\nmode=12\n"
            "[Mode0]\ntool=7\njcolor= 300, -4 ,abc\ncolor=9\n"
            "0=10,20,30\n1=10,20,30,0\n2=x\n125=1,2,3,5\n");
  // Bad values are repaired one by one and the load still succeeds. Slot 12 falls back to 0, so
  // [Mode0] is the section read. In jcolor 300 is cut to 255, while -4 and abc become 0; color=9
  // has its two missing parts filled with 0.
  ASSERT_EQ(session_->LoadUserSlot(), kSuccess);
  EXPECT_EQ(state_.slot, 0);  // 12 is no slot
  EXPECT_EQ(state_.tool, 0);
  EXPECT_EQ(state_.base, (Rgb{255, 0, 0}));
  EXPECT_EQ(state_.brush, (Rgb{9, 0, 0}));
  EXPECT_EQ(state_.KeyColour(0, 0), (Rgb{10, 20, 30}));
  EXPECT_EQ(state_.follow[0][0], 1);  // missing flag: the default's
  EXPECT_EQ(state_.follow[0][1], 0);
  // An entry that is no colour leaves the key at the default red.
  EXPECT_EQ(state_.KeyColour(0, 2), (Rgb{255, 0, 0}));
  EXPECT_EQ(state_.KeyColour(0, 125), (Rgb{1, 2, 3}));
  EXPECT_EQ(state_.follow[0][125], 1);
}

TEST_F(LightingFlows, PaintingAndTheBaseColour) {
  WriteFile(files_->PathOf(0), "[PRESENTMODE]\nmode=1\n[Mode1]\njcolor=0,0,9\n");
  ASSERT_EQ(session_->LoadUserSlot(), kSuccess);
  recorder_.Take();

  const int q = MatrixOfKeyName("Q");
  state_.mode = 12;
  ASSERT_EQ(session_->PaintKey(q), kSuccess);  // not mode 20: nothing
  EXPECT_TRUE(recorder_.Take().empty());

  state_.mode = 20;
  session_->SetBrushColour({7, 8, 9});
  session_->SetTool(0);
  ASSERT_EQ(session_->PaintKey(q), kSuccess);
  // Profile 0's table starts at 0, so the address is just 3 x q, and one painted key costs one
  // three-byte write. In the file the trailing 0 marks the key as no longer following the base
  // colour.
  EXPECT_EQ(recorder_.Take(), (std::vector<Written>{kBegin, {17, 3 * q, {7, 8, 9}}, kEnd}));
  // The same object is queried again after SetBaseColour and must show the new values, so the test
  // relies on GetString seeing later changes to the file.
  const CIniFile file(files_->PathOf(0));
  EXPECT_EQ(file.GetString("Mode1", std::to_string(q), ""), "7,8,9,0");
  EXPECT_EQ(file.GetString("Mode1", "color", ""), "7,8,9");
  EXPECT_EQ(file.GetString("Mode1", "tool", ""), "0");

  // The same base colour again writes nothing; a new one recolours every follower.
  ASSERT_EQ(session_->SetBaseColour({0, 0, 9}), kSuccess);
  EXPECT_TRUE(recorder_.Take().empty());
  ASSERT_EQ(session_->SetBaseColour({0, 99, 0}), kSuccess);
  // Begin, eight chunks and end: a new base colour resends the whole table. Keys without an entry
  // count as followers and get one now, such as 0,99,0,1, while the painted key keeps its colour.
  EXPECT_EQ(recorder_.Take().size(), 10u);
  EXPECT_EQ(file.GetString("Mode1", "jcolor", ""), "0,99,0");
  EXPECT_EQ(file.GetString("Mode1", "0", ""), "0,99,0,1");
  EXPECT_EQ(file.GetString("Mode1", "125", ""), "0,99,0,1");
  EXPECT_EQ(file.GetString("Mode1", std::to_string(q), ""), "7,8,9,0");
  EXPECT_EQ(keyboard_.PerKeyColours()[1], 99);
  EXPECT_TRUE(session_->filesOk());
}

TEST_F(LightingFlows, RenameRefusesALineBreak) {
  WriteFile(files_->PathOf(0), "");
  EXPECT_TRUE(session_->RenameSlot(3, "Night"));
  EXPECT_EQ(state_.slotNames[3], "Night");
  // Names are stored as lines of the ini file, so a line break would end the entry, and the rest
  // of this name would read as a section header.
  EXPECT_FALSE(session_->RenameSlot(3, "Bad\n[Mode3]"));
  EXPECT_EQ(state_.slotNames[3], "Night");
  // Reads the names back from the file, which shows that Night was stored and the refused name was
  // not. A slot without a name reads as "0".
  session_->LoadSlotNames();
  EXPECT_EQ(state_.slotNames[3], "Night");
  EXPECT_EQ(state_.slotNames[4], "0");
}

// An attach sends the slot (the keyboard cannot say which colours it holds); after another
// program's change it is only shown: that program's colours stay, and a write of ours would set
// off each other window program on the keyboard.
TEST_F(LightingFlows, KeyboardReportReloadsTheSlotAndRecomputesFollowers) {
  const std::pair<LightingLoadReason, bool> kCases[] = {
      {LightingLoadReason::kKeyboardReport, true}, {LightingLoadReason::kChangedElsewhere, false}};
  uint8_t blue = 0;
  for (const auto& [reason, sent] : kCases) {
    SCOPED_TRACE(sent ? "keyboard report" : "changed elsewhere");
    ++blue;
    WriteFile(files_->PathOf(0),
              "[Mode0]\njcolor=255,0,0\n0=255,0,0,0\n1=0,0," + std::to_string(blue) + ",1\n");
    recorder_.Take();
    ASSERT_EQ(session_->Load(reason), 0);
    EXPECT_EQ(state_.follow[0][0], 1);  // has the base colour
    EXPECT_EQ(state_.follow[0][1], 0);  // does not
    EXPECT_EQ(state_.KeyColour(0, 1), (Rgb{0, 0, blue}));
    const auto writes = recorder_.Take();
    EXPECT_EQ(
        std::any_of(writes.begin(), writes.end(), [](const Written& w) { return w.command == 17; }),
        sent);
    EXPECT_EQ(keyboard_.PerKeyColours()[5] == blue, sent);
  }
}

TEST_F(LightingFlows, ProfileButtonLoadsThatProfilesSlot) {
  Poke(84, {12});
  WriteFile(files_->PathOf(2), "[PRESENTMODE]\nmode=3\n[MODENAME]\n3=Third\n[Mode3]\n0=0,0,7,0\n");
  ASSERT_EQ(session_->LoadProfile(2), 0);
  EXPECT_EQ(state_.profile, 2);
  EXPECT_EQ(state_.mode, 12);
  EXPECT_EQ(state_.slot, 3);
  EXPECT_EQ(state_.slotNames[3], "Third");
  // Profile 2's table starts at 2 x 512 = 1024, and offset 2 is the blue byte of position 0. The
  // table is sent although the mode is 12.
  EXPECT_EQ(keyboard_.PerKeyColours()[1024 + 2], 7);  // sent to profile 2's per-key slot
}

TEST_F(LightingFlows, AnUnreadableColourFileNeverOverwritesTheKeyboardsColours) {
  Poke(0, {20});
  // Something that is not a file where the user colour file should be.
  std::filesystem::create_directories(files_->PathOf(0));
  const auto before = keyboard_.PerKeyColours();
  // The load itself still returns 0; the file trouble is reported separately through
  // fileFailures() and filesOk().
  ASSERT_EQ(session_->Load(LightingLoadReason::kKeyboardReport), 0);
  EXPECT_EQ(session_->fileFailures(), 1);
  EXPECT_FALSE(session_->filesOk());
  // Read, but nothing sent: no red table over the keyboard's colours.
  for (const Written& w : recorder_.Take())
    EXPECT_NE(w.command, 17);
  EXPECT_EQ(keyboard_.PerKeyColours(), before);
}

// The window's way: the state changes at once, the groups go out later from the flow worker,
// in order, each to the block of the profile it was made for.
TEST_F(LightingFlows, QueuedGroupsGoOutInOrderToTheirProfile) {
  FlowWorker worker;
  std::mutex mutex;
  std::vector<int> results;
  // The result callback can run on the worker's thread, so results is shared and guarded by the
  // mutex.
  QueuedLightingTransport transport(runtime_.commands(), worker, [&](int rc) {
    std::lock_guard lock(mutex);
    results.push_back(rc);
  });
  LightingSession queued(transport, state_, files_.get());
  EXPECT_EQ(queued.Load(LightingLoadReason::kStartUp), -1);  // a transport cannot read

  // The profile changes between two queued groups. Each address is fixed when its group is made:
  // 42 + 1 = 43 for profile 1's brightness, 84 + 3 = 87 for profile 2's direction. Taken at
  // sending time, the first would have been 85.
  state_.SetProfile(1);
  EXPECT_EQ(queued.SetBrightness(2), kSuccess);
  state_.SetProfile(2);
  EXPECT_EQ(queued.SetDirection(0), kSuccess);
  EXPECT_EQ(queued.SetBrightness(state_.brightness), kSuccess);  // unchanged: nothing queued
  EXPECT_EQ(transport.queued(), 2u);
  EXPECT_EQ(state_.memory[1][1], 2);  // the state did not wait for the keyboard

  // An empty job queued behind the groups: once it has run, they have all been sent and the log
  // can be compared.
  worker.RunAndWait([] {});
  EXPECT_EQ(recorder_.Take(),
            (std::vector<Written>{kBegin, {6, 43, {2}}, kEnd, kBegin, {6, 87, {0}}, kEnd}));
  // A refusal reaches `done`; the state keeps the value.
  keyboard_.FailFrom(sim::Fault::kRefuseFF, keyboard_.ReportsReceived() + 1);
  EXPECT_EQ(queued.SetSpeed(1), kSuccess);
  worker.RunAndWait([] {});
  // Stopped before the results are read and before the locals go out of scope, so no job can still
  // use the transport, the mutex or the vector.
  worker.Stop();
  std::lock_guard lock(mutex);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0], kSuccess);
  EXPECT_EQ(results[1], kSuccess);
  EXPECT_NE(results[2], kSuccess);
  EXPECT_EQ(state_.speed, 1);
}

TEST_F(LightingFlows, AReadoutTakenElsewhereFillsTheStateAsALoad) {
  // Values beyond the usual range: mode 200, brightness 9, speed 7 and direction 7, plus 9 as the
  // colour choice at offset 17. None of them may be changed on the way into the state.
  Poke(0, {200, 9, 7, 7, 3, 1, 2, 3});
  Poke(17, {9});
  const LightingReadout readout = ReadLightingFromKeyboard(runtime_.commands());
  EXPECT_EQ(readout.activeProfile, 0);
  // Drops the reports of the readout itself, so the empty log below speaks for Take alone.
  recorder_.Take();
  ASSERT_EQ(session_->Take(readout, LightingLoadReason::kLightingChanged), 0);
  EXPECT_TRUE(recorder_.Take().empty());  // taking sends nothing
  // Kept as the keyboard holds them; the panel clamps for display.
  EXPECT_EQ(state_.mode, 200);
  EXPECT_EQ(state_.brightness, 9);
  EXPECT_EQ(state_.speed, 7);
  EXPECT_EQ(state_.direction, 7);
  EXPECT_EQ(state_.colourChoice, 9);
  EXPECT_FALSE(TraitsOf(state_.mode).shown);

  LightingReadout failed;
  // With the status unread, Take returns -1 and empties the mode list, as a failed Load does.
  failed.statusResult = failed.result = kNoAnswer;
  EXPECT_EQ(session_->Take(failed, LightingLoadReason::kLightingChanged), -1);
  EXPECT_TRUE(state_.listMap.empty());
  EXPECT_EQ(state_.mode, 200);  // the blocks stay as they were
}

TEST(UserDataSeeding, FirstRunCopiesTheTemplateOnce) {
  const auto root =
      std::filesystem::temp_directory_path() / ("korvel-seed-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  const auto templ = root / "UserDengColor_3.userd";
  std::ofstream(templ, std::ios::binary) << "[PRESENTMODE]\r\nmode=3\r\n";
  // The parent folder does not exist either, so seeding has to create the whole path.
  const auto folder = root / "home" / "ARDENT KEYDECK";

  EXPECT_EQ(SeedUserDataFolder(folder, templ), SeedResult::kSeeded);
  const UserColourFiles files(folder);
  for (int p = 0; p < 3; ++p)
    EXPECT_EQ(files.ReadPresentSlot(p), 3) << p;
  // Equal sizes show that the template's CRLF line ends came through the copy unchanged.
  EXPECT_EQ(std::filesystem::file_size(files.PathOf(2)), std::filesystem::file_size(templ));

  // An existing folder is left alone, even with files missing.
  std::filesystem::remove(files.PathOf(1));
  EXPECT_EQ(SeedUserDataFolder(folder, templ), SeedResult::kExisting);
  EXPECT_FALSE(std::filesystem::exists(files.PathOf(1)));

  // No template: the three files exist, empty.
  const auto other = root / "other";
  EXPECT_EQ(SeedUserDataFolder(other, root / "missing"), SeedResult::kSeededEmpty);
  EXPECT_EQ(std::filesystem::file_size(UserColourFiles(other).PathOf(0)), 0u);
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace korvel
