// korvelctl against the virtual keyboard, as a user or a script runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/run_process.h"
#include "support/temp_home.h"

namespace korvel {
namespace {

using test::RunProcess;

// Drives korvelctl from outside, one process per command, and judges it by exit code, output and
// the trace of reports exchanged with the virtual keyboard. Since no process outlives its command,
// anything a later command sees has travelled through a state file in the temporary home. Tests
// that need such memory therefore name the same state in each call, and the order of their calls
// matters.
class Korvelctl : public test::TempHomeTest {
 protected:
  test::ProcessResult Ctl(std::vector<std::string> args) {
    return RunProcess(KORVELCTL, args, HomeEnv());
  }
  // A file that cannot be opened gives an empty list, so callers check the size before they index.
  static std::vector<std::string> Lines(const std::string& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    return lines;
  }
};

TEST_F(Korvelctl, StatusOfTheVirtualKeyboard) {
  auto r = Ctl({"--simulate", "status"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("active profile: 1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("macro capacity: 8192 bytes"), std::string::npos);
  EXPECT_NE(r.out.find("supported modes: 1 wave, 2 flow, 3 snake"), std::string::npos);

  // Global options may follow the command.
  r = Ctl({"status", "--json", "--simulate"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\"macro_capacity\": 8192"), std::string::npos) << r.out;
}

// A plain --simulate keeps its keyboard in the user's state folder, --simulate=STATE in STATE;
// sim reset makes it factory-new again, a damaged file too.
TEST_F(Korvelctl, TheVirtualKeyboardKeepsItsMemory) {
  const std::string state = "--simulate=" + Path("kb.state");
  EXPECT_EQ(Ctl({"--simulate", "profile"}).out, "1\n");
  auto r = Ctl({"--simulate", "profile", "3"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "profile 3 is now active\n");
  EXPECT_EQ(Ctl({"--simulate", "profile"}).out, "3\n");
  EXPECT_EQ(Ctl({state, "profile"}).out, "1\n");  // a keyboard of its own
  // With -q the confirmation is dropped, so empty output alone proves little; the next call shows
  // that the profile did change.
  EXPECT_EQ(Ctl({state, "-q", "profile", "2"}).out, "");
  EXPECT_EQ(Ctl({state, "profile"}).out, "2\n");

  const auto folder = dir_ / "state" / "ARDENT KEYDECK";
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "virtual-keyboard.state"));
  // The mask leaves only the permission bits, which must be exactly 0700: the folder is closed to
  // group and others.
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  r = Ctl({"sim", "show"});
  EXPECT_NE(r.out.find("state file: " + (folder / "virtual-keyboard.state").string() + "\n"),
            std::string::npos)
      << r.out;

  // Damaged: refused and left as it is, with the way back named; reset mends it.
  { std::ofstream(folder / "virtual-keyboard.state") << "not a state file\n"; }
  r = Ctl({"--simulate", "status"});
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_NE(r.err.find("'korvelctl sim reset' starts it afresh"), std::string::npos) << r.err;
  r = Ctl({"sim", "reset"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("factory-new"), std::string::npos) << r.out;
  EXPECT_EQ(Ctl({"--simulate", "profile"}).out, "1\n");
  // Reset follows the state named on the command line: this keyboard was at profile 2 and returns
  // to 1, apart from the default one reset above.
  EXPECT_EQ(Ctl({state, "sim", "reset"}).exitCode, 0);
  EXPECT_EQ(Ctl({state, "profile"}).out, "1\n");
}

TEST_F(Korvelctl, RateIsWrittenBetweenBeginAndEnd) {
  const std::string trace = Path("trace.txt");
  // Rate 3 of profile 2, as the window numbers them: index 2 in profile index 1.
  auto r = Ctl({"--simulate", "--trace=" + trace, "rate", "3", "--profile", "2"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "profile 2: report rate 3 of 4\n");
  const auto lines = Lines(trace);
  // Three reports, each followed by its reply: begin, write, end. Even indexes are therefore the
  // sent ones.
  ASSERT_EQ(lines.size(), 6u);
  std::string zeros;
  // The write report shows 9 bytes before the padding, and 9 + 55 makes the full 64.
  for (int i = 0; i < 55; ++i)
    zeros += " 00";
  EXPECT_EQ(lines[0].substr(0, 14), "> 04 01 00 01 ");
  EXPECT_EQ(lines[1].substr(0, 14), "< 04 01 00 01 ");
  // After command 06 come the length 01, the offset 39 and the value 02. Profile blocks are 42
  // bytes apart, so profile index 1 starts at 42 and its rate byte lies at 42 + 15 = 57, hex 39.
  // The second byte is the checksum: 06 + 01 + 39 + 02 = 42 in hex.
  EXPECT_EQ(lines[2], "> 04 42 00 06 01 39 00 00 02" + zeros);
  EXPECT_EQ(lines[4].substr(0, 14), "> 04 02 00 02 ");
  // Two characters of direction mark, then 64 bytes at three characters each, less the space
  // missing after the last.
  EXPECT_EQ(lines[2].size(), 2 + 64 * 3 - 1u);
}

TEST_F(Korvelctl, RateDefaultsToTheActiveProfile) {
  const std::string state = "--simulate=" + Path("kb.state");
  ASSERT_EQ(Ctl({state, "profile", "2"}).exitCode, 0);
  const std::string trace = Path("trace.txt");
  // Only this command is traced, so the trace holds nothing from the profile switch before it.
  ASSERT_EQ(Ctl({state, "--trace=" + trace, "rate", "4"}).exitCode, 0);
  bool found = false;
  for (const std::string& line : Lines(trace)) {
    // Offset 39 belongs to profile index 1, which shows that the active profile was used although
    // none was given. Rate 4 is stored as 3, which also raises the checksum to 43. The search does
    // not depend on where in the trace the write stands.
    if (line.rfind("> 04 43 00 06 01 39 00 00 03", 0) == 0) found = true;
  }
  EXPECT_TRUE(found);
}

TEST_F(Korvelctl, UsageErrorsExitWithTwo) {
  // The numbers sit just outside the accepted ranges, rates 1 to 4 and profiles 1 to 3. The empty
  // list is a call with no command, and the last case injects events without --simulate.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{},
                                             {"--simulate", "rate", "5"},
                                             {"--simulate", "rate", "0"},
                                             {"--simulate", "profile", "4"},
                                             {"--simulate", "profile", "0"},
                                             {"--simulate", "frobnicate"},
                                             {"--simulate", "monitor", "--inject", "12x"},
                                             {"monitor", "--inject", "767"}}) {
    const auto r = Ctl(args);
    EXPECT_EQ(r.exitCode, 2) << testing::PrintToString(args) << r.err;
    EXPECT_FALSE(r.err.empty());
  }
}

TEST_F(Korvelctl, NoKeyboardExitsWithThree) {
  // No keyboard is plugged into a build or CI machine.
  for (const char* command : {"status", "monitor"}) {
    const auto r = Ctl({command});
    EXPECT_EQ(r.exitCode, 3) << command;
    // One newline means the failure is told in a single line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

TEST_F(Korvelctl, HelpAndVersion) {
  auto r = Ctl({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("--simulate"), std::string::npos);
  EXPECT_NE(r.out.find("monitor"), std::string::npos);
  r = Ctl({"--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.rfind("korvelctl ", 0), 0u);
}

TEST_F(Korvelctl, DamagedStateFileIsRejected) {
  {
    // The inner scope closes the stream, so the text is on disk before korvelctl starts.
    std::ofstream out(Path("kb.state"));
    out << "not a state file\n";
  }
  const auto r = Ctl({"--simulate=" + Path("kb.state"), "status"});
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_NE(r.err.find("kb.state"), std::string::npos);
}

TEST_F(Korvelctl, MonitorPrintsEventsAndPresence) {
  // Five injected items give seven lines, because the first attach is printed unasked and 767
  // yields both its event line and the new bank. The count of 7 covers all of these.
  const auto r =
      Ctl({"--simulate", "monitor", "--count", "7", "--inject", "767,1025,6146,remove,attach"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "attach\n"
            "event 767 (bank switch)\n"
            "bank B\n"
            "event 1025 (lighting changed on the keyboard)\n"
            "event 6146 (keyboard notice)\n"
            "removal\n"
            "attach\n");

  // The count also ends the events still to be sent.
  const auto few = Ctl({"--simulate", "monitor", "--count", "2", "--inject", "767,767,1025"});
  ASSERT_EQ(few.exitCode, 0) << few.err;
  // The limit falls between the two lines of one event: "bank B" would have been the third, so it
  // is not printed.
  EXPECT_EQ(few.out, "attach\nevent 767 (bank switch)\n");
}

}  // namespace
}  // namespace korvel
