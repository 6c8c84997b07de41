// korvelctl's profile-file commands against the virtual keyboard, as a user or a script runs
// them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/run_process.h"
#include "support/temp_home.h"

namespace korvel {
namespace {

using test::RunProcess;

class KorvelctlProfiles : public test::TempHomeTest {
 protected:
  test::ProcessResult Ctl(std::vector<std::string> args) {
    return RunProcess(KORVELCTL, args, HomeEnv({"LANGUAGE=en"}));
  }
  void WriteText(const std::string& name, const std::string& text) {
    std::ofstream(Path(name)) << text;
  }
  std::vector<uint8_t> Bytes(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
};

// A profile in the form the keyboard gives back: G ids in the three on-board slots, macros
// numbered by position, delays in 10 ms steps.
const char* kProfileJson = R"({
  "g_ids_in_slots": [0, 1, 2],
  "records": [
    {"slot": 0, "key": "A", "type": "KF_KEY", "value": "B"},
    {"slot": 0, "key": "Num 7", "type": "KF_KEY", "value": "Right Shift"},
    {"slot": 1, "key": "Caps Lock", "type": "KF_MACRO", "value": 2},
    {"slot": 1, "key": "F5", "type": "KF_DEVICE_FUNCTION", "value": 10},
    {"slot": 2, "key": "G3B", "type": "KF_MEDIA", "value": 17},
    {"slot": 2, "key": "Right Ctrl", "type": "KF_KEY", "value": "Wheel Down"},
    {"slot": 2, "key": "Esc", "type": "KF_DISABLED"}
  ],
  "macros": [
    {"id": 1, "name": "first", "repeat": 2,
     "actions": [{"delay": 10, "key": "A", "dir": "press"}, {"delay": 0, "key": "A", "dir": "release"}]},
    {"id": 2, "name": "zweite \u00fc",
     "actions": [{"delay": 40000, "key": "Mouse Left", "dir": "press"}]}
  ]
})";

TEST_F(KorvelctlProfiles, RestoreVerifyNamesThePartStoredWrong) {
  WriteText("in.json", kProfileJson);
  ASSERT_EQ(Ctl({"kbp", "build", Path("in.json"), Path("in.kbp")}).exitCode, 0);
  auto r = Ctl({"--simulate", "restore", "--verify", Path("in.kbp")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const struct {
    const char* command;
    const char* part;
  } cases[] = {{"8", "the key table of profile 1"}, {"10", "the macro area"}};
  for (const auto& c : cases) {
    r = RunProcess(KORVELCTL, {"--simulate", "restore", "--verify", Path("in.kbp")},
                   HomeEnv({"LANGUAGE=en", std::string("KORVEL_SIM_CORRUPT_WRITE=") + c.command}));
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_NE(r.err.find(c.part), std::string::npos) << r.err;
  }
}

TEST_F(KorvelctlProfiles, RestoreThenBackupGivesTheSameFile) {
  WriteText("in.json", kProfileJson);
  ASSERT_EQ(Ctl({"kbp", "build", Path("in.json"), Path("in.kbp")}).exitCode, 0);
  const std::string state = "--simulate=" + Path("kb.state");
  const std::string trace = Path("trace.txt");
  auto r = Ctl({state, "--trace=" + trace, "restore", Path("in.kbp")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = Ctl({state, "backup", Path("out.kbp")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("2 macros"), std::string::npos) << r.out;
  EXPECT_EQ(Bytes("in.kbp"), Bytes("out.kbp"));

  // The restore wrote in the safe order: begin, the three key tables with their macro keys at
  // their factory output, the macro area, profile 2's table (the one with a macro key) again,
  // end.
  std::vector<std::string> commands;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("> ", 0) == 0) commands.push_back(line.substr(11, 2));
  }
  std::vector<std::string> writes;
  for (const std::string& c : commands) {
    if (c != "0F" && c != "03") writes.push_back(c);  // the reads of the default table and status
  }
  ASSERT_GE(writes.size(), 2u + 28u + 1u);
  EXPECT_EQ(writes.front(), "01");
  EXPECT_EQ(std::vector<std::string>(writes.begin() + 1, writes.begin() + 22),
            std::vector<std::string>(21, "08"));
  EXPECT_EQ(writes[22], "0A");
  EXPECT_EQ(std::count(writes.begin(), writes.end(), "08"), 28);
  EXPECT_EQ(writes[writes.size() - 2], "08");
  EXPECT_EQ(writes.back(), "02");
}

TEST_F(KorvelctlProfiles, DamagedFilesAreRejected) {
  ASSERT_EQ(Ctl({"kbp", "new", Path("good.kbp")}).exitCode, 0);
  EXPECT_EQ(Bytes("good.kbp").size(), 32832u);
  auto r = Ctl({"kbp", "check", Path("good.kbp")});
  EXPECT_EQ(r.exitCode, 0) << r.err;

  std::vector<uint8_t> bytes = Bytes("good.kbp");
  bytes[14] = 101;  // 101 macros, checksum left as it was
  WriteBytes("bad.kbp", bytes);
  r = Ctl({"kbp", "check", Path("bad.kbp")});
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_NE(r.err.find("is not a keyboard profile file"), std::string::npos) << r.err;

  // Restore names both messages in one line and never touches the keyboard.
  const std::string state = "--simulate=" + Path("kb.state");
  r = Ctl({state, "restore", Path("bad.kbp")});
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_NE(r.err.find("is not a keyboard profile file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("was not loaded"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(".;"), std::string::npos) << "sentences joined as one: " << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_FALSE(std::filesystem::exists(Path("kb.state")));

  // A longer file is accepted, and check says that its tail is ignored.
  bytes = Bytes("good.kbp");
  bytes.push_back(0xEE);
  WriteBytes("long.kbp", bytes);
  r = Ctl({"kbp", "check", Path("long.kbp")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("the 1 byte after its header's total size is ignored"), std::string::npos)
      << r.out;

  // A file one byte short is rejected without the format message.
  bytes = Bytes("good.kbp");
  bytes.pop_back();
  WriteBytes("short.kbp", bytes);
  r = Ctl({"kbp", "check", Path("short.kbp")});
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_EQ(r.err.find("is not a keyboard profile file"), std::string::npos) << r.err;
  r = Ctl({state, "restore", Path("short.kbp")});
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_NE(r.err.find("was not loaded"), std::string::npos) << r.err;
}

TEST_F(KorvelctlProfiles, DumpThenBuildKeepsEveryByte) {
  // Everything a file may carry that no editor makes: header words, a flag, the device block,
  // selection marks, slot 3, rows without names, unknown types and texts.
  WriteText("odd.json", R"({
    "header": {"flag": 1, "reserved": "0102030405060708090a"},
    "device_block": "4b482000208000000400000200000000450c20854f1c0e00ffffffffeeeeeeee",
    "g_ids_in_slots": [0, 3],
    "records": [
      {"slot": 0, "key": "A", "type": "KF_KEY", "value": 65535, "mark": 7, "reserved": 9},
      {"slot": 3, "row": 300, "type": 12, "value": 4294967295},
      {"slot": 3, "key": "G9B", "type": "KF_DEFAULT", "aux": 0},
      {"slot": 1, "key": "F1", "type": "KF_LAUNCH", "text": "/usr/bin/xterm"},
      {"slot": 1, "key": "F2", "type": "KF_TEXT", "text": "Grüße"}
    ],
    "macros": [{"id": 100, "name": "m", "play_mode": 2,
                "actions": [{"delay": 7, "key": "0x1ff", "dir": 9}]}]
  })");
  auto r = Ctl({"kbp", "build", Path("odd.json"), Path("odd.kbp")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(Ctl({"kbp", "check", Path("odd.kbp")}).exitCode, 0);
  // Stray bytes where no field reaches: after a macro name's terminator, in a reserved word,
  // between the strings.
  std::vector<uint8_t> bytes = Bytes("odd.kbp");
  bytes[32832 + 40] = 0x5A;
  bytes[32832 + 501] = 0x01;
  bytes.back() = 0x77;  // the last string loses its terminator
  WriteBytes("odd.kbp", bytes);

  r = Ctl({"kbp", "dump", Path("odd.kbp"), "-o", Path("dump.json")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = Ctl({"kbp", "build", Path("dump.json"), Path("again.kbp")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Bytes("odd.kbp"), Bytes("again.kbp"));
  // And the JSON names what it can.
  r = Ctl({"kbp", "dump", Path("again.kbp")});
  EXPECT_NE(r.out.find("\"text\": \"/usr/bin/xterm\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"mark\": 7"), std::string::npos);
  EXPECT_NE(r.out.find("\"row\": 300"), std::string::npos);
  EXPECT_NE(r.out.find("\"raw\""), std::string::npos);  // the stray bytes travel as hex
}

TEST_F(KorvelctlProfiles, BadJsonAndKeyNames) {
  WriteText("bad.json", "{\"records\": [{\"slot\": 0, \"key\": \"Nope\", \"type\": \"KF_KEY\"}]}");
  auto r = Ctl({"kbp", "build", Path("bad.json"), Path("x.kbp")});
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_NE(r.err.find("Nope"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(Path("x.kbp")));
  WriteText("broken.json", "{");
  EXPECT_EQ(Ctl({"kbp", "build", Path("broken.json"), Path("x.kbp")}).exitCode, 5);
  EXPECT_EQ(Ctl({"kbp", "dump", Path("missing.kbp")}).exitCode, 5);

  r = Ctl({"keys"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("0x01E  A\n"), std::string::npos);
  EXPECT_NE(r.out.find("0x20A  G2B\n"), std::string::npos);
}

}  // namespace
}  // namespace korvel
