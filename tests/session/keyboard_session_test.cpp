#include "session/keyboard_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>
#include <utility>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/fake_texts.h"
#include "config/key_setting.h"
#include "config/keys.h"
#include "device/runtime.h"
#include "platform/le_bytes.h"
#include "sim/virtual_keyboard.h"
#include "support/command_log.h"

namespace korvel {
namespace {

class RecordingPrompter : public Prompter {
 public:
  bool Show(const Prompt& prompt) override {
    std::lock_guard lock(mutex);
    keys.push_back(prompt.key);
    prompts.push_back(prompt);
    return prompt.kind == PromptKind::kQuestion && answer;
  }
  std::vector<std::string> Keys() {
    std::lock_guard lock(mutex);
    return keys;
  }
  std::vector<Prompt> Take() {
    std::lock_guard lock(mutex);
    keys.clear();
    return std::exchange(prompts, {});
  }
  std::mutex mutex;
  std::vector<std::string> keys;
  std::vector<Prompt> prompts;
  bool answer = false;  // to questions
};

std::array<uint8_t, 3> EntryAt(const KeyTable& t, std::size_t i) {
  return {t[3 * i], t[3 * i + 1], t[3 * i + 2]};
}

// "position: got / wanted" for each entry where two tables differ.
std::vector<std::string> DifferingEntries(const KeyTable& got, const KeyTable& wanted) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < kKeyEntries; ++i) {
    if (EntryAt(got, i) == EntryAt(wanted, i)) continue;
    char line[64];
    std::snprintf(line, sizeof line, "%zu: %02X %02X %02X / %02X %02X %02X", i, got[3 * i],
                  got[3 * i + 1], got[3 * i + 2], wanted[3 * i], wanted[3 * i + 1],
                  wanted[3 * i + 2]);
    out.emplace_back(line);
  }
  return out;
}

// The matrix position of a key in the virtual keyboard's default table.
std::size_t PositionOf(uint16_t code) {
  const KeyTable& t = sim::SimDefaultKeyTable();
  for (std::size_t i = 0; i < kKeyEntries; ++i) {
    if (CodeOfEntry(std::span<const uint8_t, 3>(t.data() + 3 * i, 3)) == code) return i;
  }
  ADD_FAILURE() << "no position for " << code;
  return 0;
}

MacroRecord Macro(uint16_t id, std::u16string name, int actions) {
  MacroRecord r = NewMacroRecord(name, id);
  r.newFlag = 0;
  r.actionCount = static_cast<uint16_t>(actions);
  for (int i = 0; i < actions; ++i)
    r.actions[static_cast<std::size_t>(i)] = {10, 0x1E, static_cast<uint16_t>(i % 2)};
  return r;
}

struct SessionFixture : testing::Test {
  explicit SessionFixture(sim::SimConfig config = {})
      : keyboard(config), runtime(keyboard, state, sink, prompter, test::FastRuntimeOptions()) {
    dir = std::filesystem::temp_directory_path() /
          ("korvel-session-" + std::to_string(getpid()) + "-" +
           testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    state.initDone = 1;
    EXPECT_TRUE(runtime.Start());
    runtime.link().SetObserver(&log);
    session = std::make_unique<KeyboardSession>(runtime.commands(), runtime.defaults(), store,
                                                prompter, texts, dir);
    EXPECT_EQ(session->ReadKeyboardBasics(), kSuccess);
  }
  ~SessionFixture() override {
    runtime.Stop();
    std::filesystem::remove_all(dir);
  }
  void Edit(const std::function<void(Configuration&)>& change) {
    std::lock_guard lock(store.configLock());
    change(store.working());
  }

  sim::VirtualKeyboard keyboard;
  AppState state;
  NullWindowSink sink;
  RecordingPrompter prompter;
  DeviceRuntime runtime;
  test::CommandLog log;
  test::FakeTexts texts;
  ConfigStore store;
  std::filesystem::path dir;
  std::unique_ptr<KeyboardSession> session;
};

TEST_F(SessionFixture, ApplyWritesTheActiveProfileAndSavesTheOwnFile) {
  ASSERT_TRUE(session->RebuildFromKeyboard().fromKeyboard);
  ASSERT_TRUE(std::filesystem::exists(dir / "$Profile0"));
  ASSERT_EQ(runtime.commands().SwitchActiveProfile(1), kSuccess);
  Edit([](Configuration& c) {
    c.At(1, RowOfCode(0x1E)) = {KF_KEY, 0, 0x30, 0, 0};  // A sends B
    c.At(1, RowOfCode(0x02)) = {KF_MACRO, 0, 3, 0, 0};   // 1 plays the third macro
    c.macros = {Macro(1, u"a", 1), Macro(2, u"b", 0), Macro(3, u"c", 2)};
  });
  const auto before = std::filesystem::last_write_time(dir / "$Profile0");
  const std::size_t logged = log.Commands().size();

  const ApplyOutcome out = session->Apply();
  EXPECT_TRUE(out.complete());
  EXPECT_EQ(out.write.profilesWritten, 1);
  const KeyTable table = keyboard.KeyTableOf(1);
  EXPECT_EQ(EntryAt(table, PositionOf(0x1E)), (std::array<uint8_t, 3>{0x02, 0x02, 0x05}));
  EXPECT_EQ(EntryAt(table, PositionOf(0x02)), (std::array<uint8_t, 3>{0x05, 0x01, 0x02}));
  EXPECT_EQ(keyboard.KeyTableOf(0), sim::SimDefaultKeyTable());
  const std::vector<uint8_t> area = keyboard.MacroArea();
  EXPECT_EQ(le::U16(&area[0]), 0x55AA);
  EXPECT_EQ(le::U16(&area[4]), 3);
  EXPECT_EQ(le::U16(&area[6]), 1);

  // begin, the macro area, one key table in 56-byte reports, end.
  const std::vector<int> all = log.Commands();
  std::vector<int> sent(all.begin() + static_cast<std::ptrdiff_t>(logged), all.end());
  std::vector<int> expected = {cmd::kBegin, cmd::kWriteMacroArea};
  for (int i = 0; i < 7; ++i)
    expected.push_back(cmd::kWriteKeyTable);
  expected.push_back(cmd::kEnd);
  EXPECT_EQ(sent, expected);
  EXPECT_GE(std::filesystem::last_write_time(dir / "$Profile0"), before);

  // What the keyboard now holds reads back as the same configuration.
  ASSERT_TRUE(session->RebuildFromKeyboard().fromKeyboard);
  std::lock_guard lock(store.configLock());
  EXPECT_EQ(store.working().At(1, RowOfCode(0x1E)), (KeyFunction{KF_KEY, 0, 0x30, 0, 0}));
  EXPECT_EQ(store.working().At(1, RowOfCode(0x02)), (KeyFunction{KF_MACRO, 0, 3, 0, 0}));
  ASSERT_EQ(store.working().macros.size(), 3u);
  EXPECT_EQ(store.working().macros[2].Name(), u"c");
  EXPECT_EQ(store.working().macros[2].actionCount, 2);
}

TEST_F(SessionFixture, ApplyWithoutTheOwnFileStillWrites) {
  const ApplyOutcome out = session->Apply();
  EXPECT_FALSE(out.saved);
  EXPECT_TRUE(out.write.ok);
  EXPECT_FALSE(out.complete());
}

struct SmallKeyboard : SessionFixture {
  static sim::SimConfig Config() {
    sim::SimConfig c;
    c.macroUnits = 1;  // 128 bytes
    return c;
  }
  SmallKeyboard() : SessionFixture(Config()) {}
};

TEST_F(SmallKeyboard, MacrosWithoutRoomForNamesGoCompact) {
  // Compact: 16 + 4 + 2 x (4 + 4 x 12) = 124 bytes; the names would add 2 x 2 x 20.
  Edit([](Configuration& c) {
    c.macros = {Macro(1, std::u16string(20, u'n'), 12), Macro(2, std::u16string(20, u'm'), 12)};
  });
  const ApplyOutcome out = session->Apply();
  EXPECT_TRUE(out.write.ok);
  EXPECT_TRUE(out.write.compact);
  EXPECT_EQ(prompter.Keys(), std::vector<std::string>{"EXTRA_PROFILE_SPACE_TIGHT"});
  const std::vector<uint8_t> area = keyboard.MacroArea();
  EXPECT_EQ(le::U16(&area[2]), 124);
  EXPECT_EQ(le::U16(&area[6]), 0);
  // Read back, the macros are named by their positions.
  const ReadOutcome read = session->Backup(dir / "back.kbp");
  ASSERT_TRUE(read.ok());
  Configuration loaded;
  ASSERT_EQ(LoadConfiguration(dir / "back.kbp", loaded), 1);
  ASSERT_EQ(loaded.macros.size(), 2u);
  EXPECT_EQ(loaded.macros[1].Name(), u"Macro 2");
}

TEST_F(SmallKeyboard, AFailedCompactAreaIsNotCalledTight) {
  Edit([](Configuration& c) {
    c.macros = {Macro(1, std::u16string(20, u'n'), 12), Macro(2, std::u16string(20, u'm'), 12)};
  });
  store.MakeAppliedCopy();
  keyboard.FailFrom(sim::Fault::kRefuseFF, keyboard.ReportsReceived() + 2);  // the macro area
  const WriteOutcome out = session->WriteKeyTables(false);
  keyboard.ClearFaults();
  EXPECT_TRUE(out.compact);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.rc, kRefusedFF);
  EXPECT_TRUE(prompter.Keys().empty());
}

TEST_F(SmallKeyboard, MacrosThatDoNotFitAreNotSent) {
  Edit([](Configuration& c) { c.macros = {Macro(1, u"x", 40)}; });
  const uint64_t reports = keyboard.ReportsReceived();
  const ApplyOutcome out = session->Apply();
  EXPECT_FALSE(out.write.ok);
  EXPECT_TRUE(out.write.macrosTooLong);
  EXPECT_EQ(keyboard.ReportsReceived(), reports);
  EXPECT_EQ(prompter.Keys(), std::vector<std::string>{"EXTRA_MACRO_TOO_LONG"});
}

TEST_F(SessionFixture, RefusedWritesAreFailuresAndEndIsStillSent) {
  keyboard.FailFrom(sim::Fault::kRefuseFF, keyboard.ReportsReceived() + 2);  // the macro area
  const std::size_t logged = log.Commands().size();
  const WriteOutcome out = [&] {
    store.MakeAppliedCopy();
    return session->WriteKeyTables(true);
  }();
  keyboard.ClearFaults();
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.rc, kRefusedFF);
  EXPECT_EQ(out.profilesWritten, 0);
  const std::vector<int> all = log.Commands();
  const std::vector<int> sent(all.begin() + static_cast<std::ptrdiff_t>(logged), all.end());
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), cmd::kEnd);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), cmd::kWriteKeyTable), 0);
}

TEST_F(SessionFixture, RebuildBoundsTheMacroAreaByTheCapacity) {
  // A header that claims far more than the keyboard holds, and entries that point nowhere.
  std::vector<uint8_t> area = {0xAA, 0x55, 0xFF, 0xFF, 0x05, 0x00, 0x01, 0x00};
  area.resize(16, 0);
  area.insert(area.end(), {0x1A, 0x00, 0xF0, 0xFF});  // first entry at 26, second far away
  area.insert(area.end(), 6, 0);
  area.insert(area.end(), {0x01, 0x00, 0x02, 0x00, 0x00, 0xA0, 0x02, 0x04});
  keyboard.SetMacroArea(area);
  const RebuildOutcome out = session->RebuildFromKeyboard();
  ASSERT_TRUE(out.fromKeyboard);
  EXPECT_EQ(out.read.macros, UnpackStatus::kTruncated);
  std::lock_guard lock(store.configLock());
  ASSERT_EQ(store.working().macros.size(), 1u);
  EXPECT_EQ(store.working().macros[0].repeat, 2);
  EXPECT_EQ(store.working().macros[0].actions[0].code, 0x1E);
}

TEST_F(SessionFixture, RebuildWithoutAnAnswerInstallsAnEmptyConfiguration) {
  Edit([](Configuration& c) { c.At(0, 5).type = KF_KEY; });
  keyboard.FailFrom(sim::Fault::kRefuseFF, 1);
  const RebuildOutcome out = session->RebuildFromKeyboard();
  keyboard.ClearFaults();
  EXPECT_FALSE(out.fromKeyboard);
  std::lock_guard lock(store.configLock());
  EXPECT_EQ(store.working().keys, EmptyConfiguration().keys);
}

TEST_F(SessionFixture, ImportWritesAllProfilesOrRejectsTheFile) {
  ASSERT_TRUE(session->RebuildFromKeyboard().fromKeyboard);
  // A file with a key of each profile changed.
  ConfigStore other;
  Configuration c = EmptyConfiguration();
  for (int p = 0; p < 3; ++p)
    c.At(p, RowOfCode(0x1E)) = {KF_MEDIA, 0, static_cast<uint32_t>(p), 0, 0};
  other.Install(c);
  ASSERT_TRUE(Save(other, dir / "in.kbp"));

  WriteOutcome write;
  EXPECT_EQ(session->Import(dir / "in.kbp", &write), ImportResult::kImported);
  EXPECT_EQ(write.profilesWritten, 3);
  for (int p = 0; p < 3; ++p) {
    const uint16_t usage = MediaKeys()[static_cast<std::size_t>(p)].consumerUsage;
    EXPECT_EQ(EntryAt(keyboard.KeyTableOf(p), PositionOf(0x1E)),
              (std::array<uint8_t, 3>{0x03, static_cast<uint8_t>(usage),
                                      static_cast<uint8_t>(usage >> 8)}));
  }
  Configuration own;
  ASSERT_EQ(LoadConfiguration(dir / "$Profile0", own), 1);
  EXPECT_EQ(own.At(2, RowOfCode(0x1E)).type, KF_MEDIA);

  // A damaged, missing or short file changes nothing, and one box says why it was refused.
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(static_cast<bool>(ReadRegularFile(dir / "in.kbp", bytes)));
  bytes[14] = 101;
  ASSERT_TRUE(static_cast<bool>(WriteFileSafely(dir / "bad.kbp", bytes)));
  ASSERT_TRUE(static_cast<bool>(WriteFileSafely(dir / "short.kbp", std::vector<uint8_t>(100))));
  texts.texts["PROFILE_FILE_MISSING"] = "%s is gone";
  texts.texts["PROFILE_TOO_SMALL"] = "%s is too small";
  const std::pair<const char*, std::string> refused[] = {
      {"bad.kbp", (dir / "bad.kbp").string() + " is not a profile file"},
      {"none.kbp", (dir / "none.kbp").string() + " is gone"},
      {"short.kbp", (dir / "short.kbp").string() + " is too small"},
  };
  const uint64_t reports = keyboard.ReportsReceived();
  for (const auto& [file, why] : refused) {
    prompter.prompts.clear();
    EXPECT_EQ(session->Import(dir / file), ImportResult::kRejected) << file;
    ASSERT_EQ(prompter.prompts.size(), 1u) << file;
    EXPECT_EQ(prompter.prompts[0].key, "MAIN_PROMPT_INPORT");
    EXPECT_EQ(prompter.prompts[0].args, std::vector<std::string>{why});
  }
  EXPECT_EQ(keyboard.ReportsReceived(), reports);
  std::lock_guard lock(store.configLock());
  EXPECT_EQ(store.working().At(1, RowOfCode(0x1E)).value, 1u);
}

// Restore writes in the safe order: every table with its macro keys at their factory output,
// the macro area, then the tables that have macro keys. Whatever write fails, no key points
// at a macro it was not given.
TEST_F(SessionFixture, ImportNeverLeavesKeysOnOtherMacros) {
  ASSERT_TRUE(session->RebuildFromKeyboard().fromKeyboard);
  // The keyboard holds two macros, key A of profile 1 playing the second.
  Edit([](Configuration& c) {
    c.macros = {Macro(1, u"old one", 2), Macro(2, u"old two", 2)};
    c.At(0, RowOfCode(0x1E)) = {KF_MACRO, 0, 2, 0, 0};
  });
  ASSERT_TRUE(session->Apply(/*allProfiles=*/true).write.ok);
  const std::array<uint8_t, 3> factoryA = EntryAt(sim::SimDefaultKeyTable(), PositionOf(0x1E));
  const std::array<uint8_t, 3> secondMacro = {0x05, 0x01, 0x01};
  const std::array<uint8_t, 3> thirdMacro = {0x05, 0x01, 0x02};
  ASSERT_EQ(EntryAt(keyboard.KeyTableOf(0), PositionOf(0x1E)), secondMacro);

  // The file: three new macros, A of profile 1 and B of profile 3 on macros, C on a key.
  ConfigStore other;
  Configuration c = EmptyConfiguration();
  c.macros = {Macro(1, u"new one", 1), Macro(2, u"new two", 3), Macro(3, u"new three", 5)};
  c.At(0, RowOfCode(0x1E)) = {KF_MACRO, 0, 3, 0, 0};
  c.At(2, RowOfCode(0x30)) = {KF_MACRO, 0, 1, 0, 0};
  c.At(1, RowOfCode(0x2E)) = {KF_KEY, 0, 0x1E, 0, 0};
  other.Install(c);
  ASSERT_TRUE(Save(other, dir / "in.kbp"));

  const std::size_t logged = log.Commands().size();
  WriteOutcome write;
  ASSERT_EQ(session->Import(dir / "in.kbp", &write), ImportResult::kImported);
  EXPECT_EQ(write.profilesWritten, 3);
  EXPECT_EQ(write.profilesWithMacros, (std::vector<int>{0, 2}));
  const std::vector<int> all = log.Commands();
  const std::vector<int> group(all.begin() + static_cast<std::ptrdiff_t>(logged), all.end());
  std::vector<int> sent;
  for (int command : group) {
    if (sent.empty() || sent.back() != command) sent.push_back(command);
  }
  // begin, three tables, the macro area, the two tables with macro keys, end.
  EXPECT_EQ(sent, (std::vector<int>{cmd::kBegin, cmd::kWriteKeyTable, cmd::kWriteMacroArea,
                                    cmd::kWriteKeyTable, cmd::kEnd}));
  EXPECT_EQ(std::count(group.begin(), group.end(), cmd::kWriteKeyTable), 5 * 7);
  EXPECT_EQ(EntryAt(keyboard.KeyTableOf(0), PositionOf(0x1E)), thirdMacro);

  // The same restore failing at each part: A plays the old second macro while the old area is
  // there, its factory output in between, never a new macro under the old table.
  struct Case {
    const char* what;
    uint64_t failAt;  // report of the import's write group that is refused
    WritePart part;
    int profile;
  };
  const std::size_t areaReports = (le::U16(&keyboard.MacroArea()[2]) + 55) / 56;
  const Case cases[] = {
      {"first table", 2, WritePart::kNeutralTable, 0},
      {"second table", 2 + 7, WritePart::kTable, 1},
      {"macro area", 2 + 21 + 1, WritePart::kMacroArea, -1},
      {"profile 3 with its macro keys", 2 + 21 + areaReports + 7, WritePart::kTable, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Back to the old configuration first.
    store.MakeAppliedCopy();
    Edit([](Configuration& cfg) {
      cfg = EmptyConfiguration();
      cfg.macros = {Macro(1, u"old one", 2), Macro(2, u"old two", 2)};
      cfg.At(0, RowOfCode(0x1E)) = {KF_MACRO, 0, 2, 0, 0};
    });
    ASSERT_TRUE(session->Apply(/*allProfiles=*/true).write.ok);
    const std::vector<uint8_t> oldArea = keyboard.MacroArea();

    keyboard.FailFrom(sim::Fault::kRefuseFF, keyboard.ReportsReceived() + 1 + k.failAt);
    WriteOutcome failed;
    EXPECT_EQ(session->Import(dir / "in.kbp", &failed), ImportResult::kWriteFailed);
    keyboard.ClearFaults();
    EXPECT_EQ(failed.failedPart, k.part);
    EXPECT_EQ(failed.failedProfile, k.profile);
    const std::array<uint8_t, 3> a = EntryAt(keyboard.KeyTableOf(0), PositionOf(0x1E));
    if (keyboard.MacroArea() == oldArea) {
      EXPECT_TRUE(a == secondMacro || a == factoryA);
    } else {
      EXPECT_TRUE(a == factoryA || a == thirdMacro);
    }
    EXPECT_NE(WrittenSummary(failed).find("no key plays"), std::string::npos)
        << WrittenSummary(failed);
  }
  WriteOutcome area;
  area.failedPart = WritePart::kMacroArea;
  EXPECT_EQ(FailedPart(area), "the macro area");
}

// Progress runs forward only and ends at the whole flow: the tables and the macro area.
TEST_F(SessionFixture, ProgressCoversTheWholeTransfer) {
  Edit([](Configuration& c) { c.macros = {Macro(1, u"a", 40), Macro(2, u"b", 40)}; });
  std::vector<std::pair<std::size_t, std::size_t>> seen;
  session->SetProgress([&seen](std::size_t d, std::size_t t) { seen.emplace_back(d, t); });
  auto forwardToTheEnd = [&seen](std::size_t whole) {
    ASSERT_FALSE(seen.empty());
    for (std::size_t i = 1; i < seen.size(); ++i) {
      EXPECT_GE(seen[i].first, seen[i - 1].first);
      EXPECT_GE(seen[i].first * seen[i - 1].second, seen[i - 1].first * seen[i].second)
          << "the share done went back at " << i;
      EXPECT_LE(seen[i].first, seen[i].second);
    }
    EXPECT_EQ(seen.back(), std::make_pair(whole, whole));
  };

  const ApplyOutcome applied = session->Apply(/*allProfiles=*/true);
  ASSERT_TRUE(applied.write.ok);
  const std::size_t area = le::U16(&keyboard.MacroArea()[2]);  // the header's total
  forwardToTheEnd(area + 3 * kKeyTableSize);

  seen.clear();
  ASSERT_TRUE(session->Backup(dir / "back.kbp").ok());
  forwardToTheEnd(3 * kKeyTableSize + area);
}

// A keyboard attaches while an Apply is writing: the rebuild is forced to start after the
// macro area went out and before the key table did. It must end up with what the Apply wrote,
// in the keyboard, the working configuration and the own file alike.
TEST_F(SessionFixture, ARebuildDuringApplyKeepsTheAppliedKey) {
  ASSERT_TRUE(session->RebuildFromKeyboard().fromKeyboard);
  const KeyFunction bSends{KF_KEY, 0, 0x30, 0, 0};
  Edit([&](Configuration& c) { c.At(0, RowOfCode(0x1E)) = bSends; });

  std::promise<void> rebuildWaits;
  std::atomic<bool> told{false};
  store.configLock().SetWaitHook([&] {
    if (!told.exchange(true)) rebuildWaits.set_value();
  });
  std::thread rebuild;
  session->SetProgress([&](std::size_t, std::size_t) {
    if (rebuild.joinable()) return;
    // First report of the Apply's write: start the rebuild and let the Apply go on only once
    // the rebuild has to wait for the configuration lock.
    rebuild = std::thread([&] { (void)session->RebuildFromKeyboard(); });
    ASSERT_EQ(rebuildWaits.get_future().wait_for(std::chrono::seconds(20)),
              std::future_status::ready);
  });
  const ApplyOutcome out = session->Apply();
  ASSERT_TRUE(rebuild.joinable());
  rebuild.join();
  session->SetProgress({});
  store.configLock().SetWaitHook({});
  EXPECT_TRUE(out.complete());

  EXPECT_EQ(EntryAt(keyboard.KeyTableOf(0), PositionOf(0x1E)),
            (std::array<uint8_t, 3>{0x02, 0x02, 0x05}));
  EXPECT_EQ(store.Record(0, RowOfCode(0x1E)), bSends);
  Configuration own;
  ASSERT_EQ(LoadConfiguration(dir / "$Profile0", own), 1);
  EXPECT_EQ(own.At(0, RowOfCode(0x1E)), bSends);
}

// With verification on, a keyboard that stores one byte wrong is caught, the part named, and
// the Apply counts as failed; the next Apply writes everything again and passes.
TEST_F(SessionFixture, VerificationNamesThePartTheKeyboardStoredWrong) {
  ASSERT_TRUE(session->RebuildFromKeyboard().fromKeyboard);
  session->SetVerify(true);
  Edit([](Configuration& c) {
    c.At(0, RowOfCode(0x1E)) = {KF_KEY, 0, 0x30, 0, 0};
    c.macros = {Macro(1, u"a", 3)};
  });
  const struct {
    uint8_t command;
    int differingTable;
  } cases[] = {{cmd::kWriteKeyTable, 0}, {cmd::kWriteMacroArea, -1}};
  for (const auto& c : cases) {
    keyboard.CorruptNextWrite(c.command);
    const ApplyOutcome bad = session->Apply();
    EXPECT_FALSE(bad.complete());
    EXPECT_TRUE(bad.write.differs);
    EXPECT_EQ(bad.write.differingTable, c.differingTable);
    EXPECT_EQ(WriteFailurePrompt(bad.write).key,
              c.differingTable < 0 ? "EXTRA_VERIFY_MACROS" : "EXTRA_VERIFY_KEYS");
    const std::size_t logged = log.Commands().size();
    const ApplyOutcome good = session->Apply();
    EXPECT_TRUE(good.complete());
    EXPECT_TRUE(good.write.verified);
    // Written again in full, then read back: the macro area and the table.
    const std::vector<int> all = log.Commands();
    const std::vector<int> sent(all.begin() + static_cast<std::ptrdiff_t>(logged), all.end());
    EXPECT_EQ(std::count(sent.begin(), sent.end(), cmd::kWriteKeyTable), 7);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), cmd::kReadKeyTable), 7);
    EXPECT_GT(std::count(sent.begin(), sent.end(), cmd::kReadMacroArea), 0);
  }
}

TEST_F(SessionFixture, AWriteCutShortByRemovalSaysSo) {
  Edit([](Configuration& c) { c.At(0, RowOfCode(0x1E)) = {KF_KEY, 0, 0x30, 0, 0}; });
  keyboard.DisconnectAfter(3);
  const ApplyOutcome out = session->Apply();
  EXPECT_FALSE(out.complete());
  EXPECT_EQ(out.write.rc, kNoKeyboard);
  EXPECT_EQ(WriteFailurePrompt(out.write).key, "EXTRA_WRITE_NO_KEYBOARD");
}

TEST_F(SessionFixture, EditorsWaitForApplyWithoutDeadlock) {
  ASSERT_TRUE(session->RebuildFromKeyboard().fromKeyboard);
  std::atomic<bool> stop{false};
  std::thread editor([&] {
    uint32_t n = 0;
    while (!stop.load()) {
      store.SetRecord(0, 0x1E, {KF_KEY, 0, 0x30 + (n++ % 2), 0, 0});
      (void)store.Record(0, 0x1E);
      (void)store.WorkingMacroPosition(1);
    }
  });
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(session->Apply().complete());
  stop = true;
  editor.join();
}

// ---- what the keyboard holds is never lost through the own file --------------------------

constexpr int kG1 = kGKeyRowA, kG2 = kGKeyRowA + 1, kG3 = kGKeyRowA + 2;

// The keyboard of these tests: macro "one" on G1 of profile 1, macro "two" on G2 of profile 2,
// A -> B in profile 3; written by a session of its own (no own file of the fixture's).
struct KeptKeyboard : SessionFixture {
  KeptKeyboard() {
    texts.texts.insert({{"FILE_CAUSE_FOLDER", "a folder"},
                        {"FILE_CAUSE_FIFO", "a FIFO"},
                        {"FILE_CAUSE_NOT_FILE", "a special file"},
                        {"FILE_CAUSE_DENIED", "permission denied"},
                        {"FILE_CAUSE_NO_SPACE", "the disk is full"},
                        {"KEY_PROMPT_MACRO_LOST", "lost"}});
    ConfigStore seedStore;
    SilentPrompter silent;
    KeyboardSession seed(runtime.commands(), runtime.defaults(), seedStore, silent, texts,
                         dir / "seed");
    Configuration c = EmptyConfiguration();
    c.macros = {Macro(1, u"one", 2), Macro(2, u"two", 3)};
    Bind(c, 0, kG1, 1);
    Bind(c, 1, kG2, 2);
    c.At(2, RowOfCode(0x1E)) = {KF_KEY, 0, 0x30, 0, 0};
    seedStore.Install(c);
    EXPECT_TRUE(seed.Apply(/*allProfiles=*/true).write.ok);
    for (int p = 0; p < 3; ++p)
      tablesBefore[p] = keyboard.KeyTableOf(p);
    std::filesystem::remove_all(dir / "seed");
  }
  static void Bind(Configuration& c, int slot, int row, uint32_t macro) {
    c.At(slot, row).type = KF_MACRO;
    c.At(slot, row).value = macro;
  }
  // A fresh session over the same keyboard (nothing said, nothing kept yet).
  void NewSession() {
    store.Install(Configuration{});
    session = std::make_unique<KeyboardSession>(runtime.commands(), runtime.defaults(), store,
                                                prompter, texts, dir);
  }
  std::vector<std::u16string> MacroNamesOnTheKeyboard() {
    std::vector<std::u16string> names;
    for (const MacroRecord& m : UnpackMacroArea(keyboard.MacroArea(), texts).macros)
      names.push_back(m.Name());
    return names;
  }
  std::array<uint8_t, 3> Entry(int profile, uint16_t code) {
    return EntryAt(keyboard.KeyTableOf(profile), PositionOf(code));
  }
  std::filesystem::path Own() const { return dir / "$Profile0"; }
  KeyTable tablesBefore[3];
};

// The rebuild on attach cannot keep the own file: the working configuration is what the keyboard
// holds, the window is told once (path and cause), and Apply writes that with the one change:
// every macro and every other profile's keys stay as they were.
TEST_F(KeptKeyboard, ARebuildThatCannotKeepItsFileKeepsWhatTheKeyboardHolds) {
  const bool root = ::geteuid() == 0;
  enum class Needs { kNothing, kNotRoot, kRoot };
  struct Case {
    const char* what;
    Needs needs;
    std::function<void(KeptKeyboard&)> prepare;
    const char* cause;  // nullptr: the file is kept after all
  };
  const Case cases[] = {
      {"a folder in its place", Needs::kNothing,
       [](KeptKeyboard& f) { std::filesystem::create_directory(f.Own()); }, "a folder"},
      {"a FIFO in its place", Needs::kNothing,
       [](KeptKeyboard& f) { ASSERT_EQ(::mkfifo(f.Own().c_str(), 0600), 0); }, "a FIFO"},
      {"a link to /dev/zero", Needs::kNothing,
       [](KeptKeyboard& f) { std::filesystem::create_symlink("/dev/zero", f.Own()); },
       "a special file"},
      // Rewritten 0600, so that it reads back (root would read it anyway).
      {"the file at mode 000", Needs::kNothing,
       [](KeptKeyboard& f) {
         ASSERT_EQ(CreateEmpty(f.Own()), 1);
         ASSERT_EQ(::chmod(f.Own().c_str(), 0), 0);
       },
       nullptr},
      {"the data folder at 0500", Needs::kNotRoot,
       [](KeptKeyboard& f) { ASSERT_EQ(::chmod(f.dir.c_str(), 0500), 0); }, "permission denied"},
      {"a full disk", Needs::kRoot,
       [](KeptKeyboard& f) {
         ASSERT_EQ(::mount("tmpfs", f.dir.c_str(), "tmpfs", 0, "size=16k"), 0) << errno;
       },
       "the disk is full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if ((c.needs == Needs::kNotRoot && root) || (c.needs == Needs::kRoot && !root)) {
      std::printf(
          "[  SKIPPED ] %s: needs to run %s (root ignores permission bits and only root "
          "mounts a small disk)\n",
          c.what, root ? "as another user" : "as root");
      continue;
    }
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    c.prepare(*this);
    NewSession();
    const RebuildOutcome rebuilt = session->RebuildFromKeyboard();
    const std::vector<Prompt> said = prompter.Take();
    EXPECT_TRUE(rebuilt.fromKeyboard);
    EXPECT_EQ(rebuilt.fileKept, c.cause == nullptr);
    if (c.cause != nullptr) {
      ASSERT_EQ(said.size(), 1u);
      EXPECT_EQ(said[0].key, "MAIN_OWN_FILE_NOT_KEPT");
      EXPECT_EQ(said[0].args, (std::vector<std::string>{Own().string(), c.cause}));
    } else {
      EXPECT_TRUE(said.empty());
      struct stat st {};
      ASSERT_EQ(::stat(Own().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0600u);
    }

    Edit([](Configuration& cfg) { cfg.At(0, RowOfCode(0x2E)) = {KF_KEY, 0, 0x20, 0, 0}; });
    const ApplyOutcome applied = session->Apply();
    EXPECT_TRUE(applied.write.ok);
    EXPECT_EQ(applied.saved, c.cause == nullptr);
    EXPECT_TRUE(prompter.Take().empty()) << "the same problem was said twice";
    EXPECT_EQ(MacroNamesOnTheKeyboard(), (std::vector<std::u16string>{u"one", u"two"}));
    EXPECT_EQ(Entry(0, 0x200), (std::array<uint8_t, 3>{0x05, 0x01, 0x00}));
    EXPECT_EQ(Entry(0, 0x2E), (std::array<uint8_t, 3>{0x02, 0x02, 0x07}));  // C sends D
    EXPECT_EQ(keyboard.KeyTableOf(1), tablesBefore[1]);
    EXPECT_EQ(keyboard.KeyTableOf(2), tablesBefore[2]);

    // Dropping the change goes back to what the keyboard holds, file or not.
    Edit([](Configuration& cfg) { cfg.macros.clear(); });
    EXPECT_TRUE(session->DiscardChanges());
    EXPECT_EQ(store.Macros().size(), 2u);
    EXPECT_EQ(store.Record(0, RowOfCode(0x2E)).type, KF_KEY);

    if (c.needs == Needs::kRoot) {
      ASSERT_EQ(::umount(dir.c_str()), 0);
    }
    ::chmod(dir.c_str(), 0700);
  }
}

// A problem that comes up during the session (the own file replaced by a folder after the
// rebuild) is said at the Apply that meets it, once; a save that works again resets that.
TEST_F(KeptKeyboard, AnApplyThatCannotSaveSaysTheKeyboardHasItOnce) {
  NewSession();
  ASSERT_TRUE(session->RebuildFromKeyboard().fileKept);
  ASSERT_TRUE(prompter.Take().empty());
  std::filesystem::remove(Own());
  std::filesystem::create_directory(Own());
  for (int i = 0; i < 2; ++i) {
    Edit([i](Configuration& cfg) { cfg.At(0, RowOfCode(0x2E)) = {KF_KEY, 0, 0x20u + i, 0, 0}; });
    const ApplyOutcome out = session->Apply();
    EXPECT_TRUE(out.write.ok);
    EXPECT_FALSE(out.saved);
    EXPECT_FALSE(out.complete());  // Apply stays enabled: it can save again
    EXPECT_EQ(out.saveError.error, FileError::kNotRegular);
    const std::vector<Prompt> said = prompter.Take();
    if (i == 0) {
      ASSERT_EQ(said.size(), 1u);
      EXPECT_EQ(said[0].key, "MAIN_OWN_FILE_STALE");
      EXPECT_EQ(said[0].args, (std::vector<std::string>{Own().string(), "a folder"}));
    } else {
      EXPECT_TRUE(said.empty());
    }
  }
  // The folder goes: the next Apply writes the file anew, and a later problem is said again.
  std::filesystem::remove(Own());
  EXPECT_TRUE(session->Apply().complete());
  Configuration own;
  ASSERT_EQ(LoadConfiguration(Own(), own), 1);
  EXPECT_EQ(own.At(0, RowOfCode(0x2E)).value, 0x21u);
  EXPECT_EQ(own.macros.size(), 2u);
  std::filesystem::remove(Own());
  std::filesystem::create_directory(Own());
  EXPECT_FALSE(session->Apply().saved);
  EXPECT_EQ(prompter.Take().size(), 1u);
}

// The keyboard cannot be read when it attaches: the empty configuration is never written, the
// next rebuild reads it again, an import makes the configuration the user's.
TEST_F(KeptKeyboard, AKeyboardThatCouldNotBeReadIsNeverOverwritten) {
  for (uint8_t command : {cmd::kReadKeyTable, cmd::kReadMacroArea}) {
    SCOPED_TRACE(command);
    NewSession();
    keyboard.FailNextRead(command);
    const RebuildOutcome failed = session->RebuildFromKeyboard();
    EXPECT_FALSE(failed.fromKeyboard);
    EXPECT_TRUE(session->readFailed());
    EXPECT_EQ(prompter.Take().at(0).key, "MAIN_KEYBOARD_NOT_READ");

    Edit([](Configuration& cfg) { cfg.At(0, RowOfCode(0x2E)) = {KF_KEY, 0, 0x20, 0, 0}; });
    const uint64_t reports = keyboard.ReportsReceived();
    const ApplyOutcome refused = session->Apply(/*allProfiles=*/true);
    EXPECT_TRUE(refused.notRead);
    EXPECT_FALSE(refused.saved);
    EXPECT_EQ(keyboard.ReportsReceived(), reports);
    EXPECT_EQ(prompter.Take().at(0).key, "MAIN_KEYBOARD_NOT_READ");
    EXPECT_FALSE(session->DiscardChanges());

    // Read again (the next attach, or a click): the keyboard's configuration, Apply writes.
    ASSERT_TRUE(session->RebuildFromKeyboard().fromKeyboard);
    EXPECT_FALSE(session->readFailed());
    EXPECT_EQ(store.Macros().size(), 2u);
    EXPECT_EQ(MacroNamesOnTheKeyboard(), (std::vector<std::u16string>{u"one", u"two"}));
  }
  keyboard.FailNextRead(cmd::kReadMacroArea);
  (void)session->RebuildFromKeyboard();
  ASSERT_TRUE(session->readFailed());
  ConfigStore other;
  other.Install(EmptyConfiguration());
  ASSERT_TRUE(Save(other, dir / "mine.kbp"));
  EXPECT_EQ(session->Import(dir / "mine.kbp"), ImportResult::kImported);
  EXPECT_FALSE(session->readFailed());
}

// Macro memory with one header byte wrong (the total cut by one): the macros that were whole
// are kept and said, the keys of the lost one become unassigned and marked, and Apply asks
// before it writes the smaller area, then writes every profile.
TEST_F(KeptKeyboard, DamagedMacroMemoryIsSaidAndAskedAbout) {
  // A third macro, played by G3 of profile 1 and G2 of profile 3.
  {
    ConfigStore seedStore;
    SilentPrompter silent;
    KeyboardSession seed(runtime.commands(), runtime.defaults(), seedStore, silent, texts,
                         dir / "seed");
    ASSERT_TRUE(seed.RebuildFromKeyboard().fromKeyboard);
    {
      std::lock_guard lock(seedStore.configLock());
      Configuration& c = seedStore.working();
      c.macros.push_back(Macro(3, u"three", 2));
      Bind(c, 0, kG3, 3);
      Bind(c, 2, kG2, 3);
    }
    ASSERT_TRUE(seed.Apply(/*allProfiles=*/true).write.ok);
  }
  std::vector<uint8_t> area = keyboard.MacroArea();
  ASSERT_GE(area[2], 1);  // the low byte of the total: one less cuts the third entry
  --area[2];
  keyboard.SetMacroArea(area);
  NewSession();
  const RebuildOutcome out = session->RebuildFromKeyboard();
  ASSERT_TRUE(out.fromKeyboard);
  EXPECT_TRUE(out.macrosDamaged());
  EXPECT_EQ(out.read.macroCount, 2);
  EXPECT_EQ(out.lostMacroKeys, (std::vector<int>{RecordIndex(0, kG3), RecordIndex(2, kG2)}));
  const std::vector<Prompt> said = prompter.Take();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].key, "MAIN_MACROS_DAMAGED");
  EXPECT_EQ(said[0].args, std::vector<std::string>{"2"});
  EXPECT_EQ(session->damagedMacrosKept(), 2);
  {
    std::lock_guard lock(store.configLock());
    EXPECT_TRUE(store.LostMacroKey(0, kG3));
    EXPECT_TRUE(store.LostMacroKey(2, kG2));
    EXPECT_FALSE(store.LostMacroKey(0, kG1));
    EXPECT_EQ(store.working().At(0, kG3).type, KF_DEFAULT);
    EXPECT_EQ(store.working().At(0, kG3).aux, GKeyId(2));  // still G3
  }

  // No: nothing is written.
  const uint64_t reports = keyboard.ReportsReceived();
  prompter.answer = false;
  const ApplyOutcome kept = session->Apply();
  EXPECT_TRUE(kept.declined);
  EXPECT_EQ(keyboard.ReportsReceived(), reports);
  EXPECT_EQ(prompter.Take().at(0).key, "MAIN_MACROS_DAMAGED_APPLY");

  // Yes: the two macros, and every profile's table without a key on the lost macro.
  prompter.answer = true;
  const ApplyOutcome written = session->Apply();
  EXPECT_TRUE(written.complete());
  EXPECT_EQ(written.write.profilesWritten, 3);
  EXPECT_EQ(MacroNamesOnTheKeyboard(), (std::vector<std::u16string>{u"one", u"two"}));
  const KeyTable& factory = sim::SimDefaultKeyTable();
  EXPECT_EQ(Entry(0, 0x202), EntryAt(factory, PositionOf(0x202)));
  EXPECT_EQ(Entry(2, 0x201), EntryAt(factory, PositionOf(0x201)));
  EXPECT_EQ(Entry(1, 0x201), (std::array<uint8_t, 3>{0x05, 0x01, 0x01}));
  EXPECT_EQ(session->damagedMacrosKept(), -1);
  std::lock_guard lock(store.configLock());
  EXPECT_FALSE(store.LostMacroKey(0, kG3));
  prompter.Take();
}

// ---- macro keys of the other profiles --------------------------------------------------

// The keyboard of these tests as the fixture wrote it: every test below starts from it.
struct KeyboardTables : KeptKeyboard {
  KeyboardTables() : areaBefore(keyboard.MacroArea()) {}
  // `change` alters the keyboard before the rebuild reads it.
  void Restore(const std::function<void()>& change = {}) {
    keyboard.SetMacroArea(areaBefore);
    for (int p = 0; p < 3; ++p)
      keyboard.SetKeyTable(p, tablesBefore[p]);
    if (change) change();
    NewSession();
    session->SetVerify(true);
    ASSERT_TRUE(session->RebuildFromKeyboard().fromKeyboard);
    prompter.Take();
  }
  // The macro editor's store: the edited list replaces the working one (keys of deleted
  // macros become unassigned), with one key of the active profile stored as it was.
  void StoreMacros(const MacroList& macros) {
    const int row = RowOfCode(0x2E);
    StoreKeySetting(store, 0, row, store.Record(0, row), macros);
  }
  // What a key of a profile plays on the keyboard as it stands now: the macro's name, "" for
  // no macro, "(none)" for a position past the macros the keyboard holds.
  std::u16string Plays(int profile, int row) {
    KeyFunctionTable keys{};
    DecodeDeviceTable(keys, profile, keyboard.KeyTableOf(profile), sim::SimDefaultKeyTable());
    const KeyFunction& r = keys[static_cast<std::size_t>(RecordIndex(profile, row))];
    if (r.type != KF_MACRO) return u"";
    const MacroList held = UnpackMacroArea(keyboard.MacroArea(), texts).macros;
    return r.value <= held.size() ? held[r.value - 1].Name() : u"(none)";
  }
  // Key tables written since `from` (seven reports each).
  int TablesWritten(std::size_t from) {
    const std::vector<int> all = log.Commands();
    return static_cast<int>(std::count(all.begin() + static_cast<std::ptrdiff_t>(from), all.end(),
                                       int{cmd::kWriteKeyTable})) /
           7;
  }
  std::vector<uint8_t> areaBefore;
};

// Keys play macros by their place in the macro area that all profiles share: an Apply that
// moves macros also writes each other profile whose macro keys would now play another macro,
// and no other profile.
TEST_F(KeyboardTables, MovedMacrosRewriteTheOtherProfilesThatPlayThem) {
  const struct {
    const char* what;
    std::function<void(MacroList&)> edit;
    std::vector<std::u16string> area;
    std::u16string g1OfProfile1;
    int tables;  // written by the Apply
  } cases[] = {
      {"the first deleted", [](MacroList& m) { m.erase(m.begin()); }, {u"two"}, u"", 2},
      {"the two swapped", [](MacroList& m) { std::swap(m[0], m[1]); }, {u"two", u"one"}, u"one", 2},
      {"a third added at the end",
       [](MacroList& m) { m.push_back(Macro(3, u"three", 1)); },
       {u"one", u"two", u"three"},
       u"one",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Restore();
    MacroList macros = store.Macros();
    c.edit(macros);
    StoreMacros(macros);
    const std::size_t logged = log.Commands().size();
    const ApplyOutcome out = session->Apply();
    EXPECT_TRUE(out.complete());
    EXPECT_TRUE(out.write.verified);
    EXPECT_TRUE(prompter.Take().empty());
    EXPECT_EQ(TablesWritten(logged), c.tables);
    EXPECT_EQ(MacroNamesOnTheKeyboard(), c.area);
    EXPECT_EQ(Plays(0, kG1), c.g1OfProfile1);
    EXPECT_EQ(Plays(1, kG2), u"two");
    EXPECT_EQ(keyboard.KeyTableOf(2), tablesBefore[2]);
    // Once written, they are what the keyboard holds: the next Apply writes the active one.
    Edit([](Configuration& cfg) { cfg.At(0, RowOfCode(0x2E)) = {KF_KEY, 0, 0x20, 0, 0}; });
    const std::size_t next = log.Commands().size();
    EXPECT_TRUE(session->Apply().complete());
    EXPECT_EQ(TablesWritten(next), 1);
  }
}

// A refused write of another profile's table fails the Apply and names that table; the next
// Apply writes it again.
TEST_F(KeyboardTables, AFailedWriteOfAnotherProfileIsToldAndWrittenAgain) {
  Restore();
  MacroList macros = store.Macros();
  macros.erase(macros.begin());
  StoreMacros(macros);
  // Begin, the one-report macro area, seven reports of profile 1's table: profile 2's is next.
  keyboard.FailFrom(sim::Fault::kRefuseFF, keyboard.ReportsReceived() + 10);
  const ApplyOutcome failed = session->Apply();
  keyboard.ClearFaults();
  EXPECT_FALSE(failed.complete());
  EXPECT_EQ(FailedPart(failed.write), "the key table of profile 2");
  EXPECT_EQ(WriteFailurePrompt(failed.write).key, "EXTRA_WRITE_FAILED");
  EXPECT_EQ(Plays(1, kG2), u"(none)");

  const ApplyOutcome again = session->Apply();
  EXPECT_TRUE(again.complete());
  EXPECT_EQ(Plays(1, kG2), u"two");
  EXPECT_EQ(keyboard.KeyTableOf(2), tablesBefore[2]);
}

// Entries no record can say (a key that acts as a G key, a consumer usage or a mouse button the
// program does not know, a power key, two modifiers at once, another form of stop, Fn's own
// entry) stay on the keyboard byte for byte through an Apply, and through the Apply of damaged
// macro memory, which writes every profile: only what the user changed is written anew.
TEST_F(KeyboardTables, EntriesTheProgramDoesNotKnowStayAsTheKeyboardHeldThem) {
  constexpr std::size_t kFn = 110;  // no key of the default table: no record at all
  const std::pair<std::size_t, std::array<uint8_t, 3>> odd[] = {
      {PositionOf(0x1F), {0x06, 0xA2, 0x03}}, {PositionOf(0x20), {0x03, 0x34, 0x12}},
      {PositionOf(0x21), {0x04, 0x81, 0x00}}, {PositionOf(0x22), {0x02, 0x01, 0x03}},
      {PositionOf(0x23), {0x05, 0x02, 0x07}}, {PositionOf(0x24), {0x01, 0x01, 0x08}},
      {PositionOf(0x25), {0x02, 0x02, 0xE1}}, {kFn, {0x05, 0x05, 0x03}},
  };
  const KeyTable& factory = sim::SimDefaultKeyTable();
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged macro memory: every profile" : "the active profile");
    KeyTable held[3];
    Restore([&] {
      for (int p = 0; p < 3; ++p) {
        held[p] = tablesBefore[p];
        for (const auto& [position, entry] : odd)
          std::copy(entry.begin(), entry.end(), held[p].begin() + 3 * position);
        keyboard.SetKeyTable(p, held[p]);
      }
      if (damaged) {
        std::vector<uint8_t> area = keyboard.MacroArea();
        --area[2];  // the total one short: macro "two" (G2 of profile 2) is lost
        keyboard.SetMacroArea(area);
      }
    });
    prompter.answer = true;
    Edit([](Configuration& cfg) { cfg.At(0, RowOfCode(0x2E)) = {KF_KEY, 0, 0x20, 0, 0}; });
    const ApplyOutcome out = session->Apply();
    EXPECT_TRUE(out.complete());
    EXPECT_EQ(out.write.profilesWritten, damaged ? 3 : 1);
    KeyTable expected[3] = {held[0], held[1], held[2]};
    expected[0][3 * PositionOf(0x2E) + 2] = 0x07;  // C sends D
    if (damaged) {
      const std::size_t g2 = PositionOf(0x201);
      std::copy(factory.begin() + 3 * g2, factory.begin() + 3 * g2 + 3,
                expected[1].begin() + 3 * g2);
    }
    for (int p = 0; p < 3; ++p)
      EXPECT_EQ(DifferingEntries(keyboard.KeyTableOf(p), expected[p]), std::vector<std::string>{})
          << "profile " << p + 1;
    prompter.answer = false;
  }
}

}  // namespace
}  // namespace korvel
