// korvelctl as a new user meets it: every command line of the table ends with its exit code
// and a message that starts with the words given, on one line for errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/run_process.h"
#include "support/temp_home.h"

namespace korvel {
namespace {

using test::RunProcess;

class KorvelctlUsage : public test::TempHomeTest {
 protected:
  test::ProcessResult Ctl(const std::vector<std::string>& args, const std::string& in = {}) {
    return RunProcess(KORVELCTL, args, HomeEnv(), in);
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
};

struct Case {
  std::vector<std::string> args;
  int exitCode;
  std::string start;  // of stderr for errors, of stdout for success
};

TEST_F(KorvelctlUsage, CommandLinesEndWithTheirCodeAndMessage) {
  Write("bad.json", "{ not json");
  Write("short.kbp", "KBP");
  Write("bad.state", "not a state file\n");
  const std::string missing = Path("missing.kbp");
  const std::vector<Case> cases = {
      // Commands and help.
      {{"stauts"}, 2, "korvelctl: unknown command 'stauts'; did you mean 'status'?"},
      {{"--simulate", "kbp", "dumb", "x"},
       2,
       "korvelctl: unknown command 'kbp dumb'; did you mean 'kbp dump'?"},
      {{"frobnicate"}, 2, "korvelctl: unknown command 'frobnicate'; commands: status, "},
      {{"-V"}, 0, "korvelctl "},
      {{"--version"}, 0, "korvelctl "},
      {{"help"}, 0, "korvelctl "},
      {{"help", "kbp", "dump"}, 0, "Print a profile file as JSON"},
      {{"help", "stat"}, 2, "korvelctl: help: unknown command 'stat'; did you mean 'status'?"},
      // Empty option values and ranges in plain numbers.
      {{"--simulate=", "status"}, 2, "korvelctl: --simulate= names no state file"},
      {{"--simulate", "--trace=", "status"}, 2, "korvelctl: --trace= names no file"},
      {{"--simulate", "rate", "4"}, 2, "korvelctl: N: 4 is outside 0..3"},
      {{"--simulate", "profile", "x"}, 2, "korvelctl: N: 'x' is not a whole number; give 0..2"},
      {{"--simulate", "monitor", "--count", "0"}, 2, "korvelctl: --count: 0 is less than 1"},
      {{"--simulate", "lighting", "slot", "12"}, 2, "korvelctl: N: 12 is outside 0..9"},
      {{"rate"}, 2, "korvelctl: N is required; see korvelctl rate --help"},
      // Names of modes and keys.
      {{"--simulate", "lighting", "set", "mode=Spectrum Cycle"}, 0, ""},
      {{"--simulate", "lighting", "set", "mode=blinking"},
       2,
       "korvelctl: set: bad value in 'mode=blinking'"},
      {{"--simulate", "lighting", "preview", "breathing"}, 0, "tick 1"},
      {{"--simulate", "lighting", "preview", "blinking"},
       2,
       "korvelctl: preview: unknown mode 'blinking'"},
      {{"--simulate", "lighting", "key", "LEFT CTRL=FF0000", "kp1=00FF00", "Minus=0000FF"}, 0, ""},
      {{"--simulate", "lighting", "key", "nosuchkey=FF0000"},
       2,
       "korvelctl: key: unknown key 'nosuchkey'"},
      // Devices.
      {{"--simulate", "devices"}, 0, "virtual  serial VIRTUAL  ready"},
      {{"--simulate", "--device", "virtual", "profile"}, 0, "0"},
      {{"--simulate", "--device=Virtual", "profile"}, 0, "0"},  // serials ignore case
      {{"--simulate", "--device", "NOPE", "status"},
       3,
       "korvelctl: no keyboard matches --device NOPE; attached: virtual (serial VIRTUAL)"},
      {{"devices"}, 3, "korvelctl: no ARDENT KEYDECK keyboard found"},
      {{"status"}, 3, "korvelctl: no ARDENT KEYDECK keyboard found"},
      // A rejected input file is 5 for every command that reads one.
      {{"kbp", "check", missing}, 5, "korvelctl: cannot read " + missing},
      {{"kbp", "check", Path("short.kbp")}, 5, "korvelctl: "},
      {{"kbp", "dump", Path("short.kbp")}, 5, "korvelctl: " + Path("short.kbp") + " is not"},
      {{"kbp", "build", Path("bad.json"), Path("out.kbp")},
       5,
       "korvelctl: " + Path("bad.json") + " is not valid JSON"},
      {{"--simulate", "restore", missing}, 5, "korvelctl: cannot read " + missing},
      {{"--simulate=" + Path("bad.state"), "status"},
       5,
       "korvelctl: the virtual keyboard's state file was rejected"},
  };
  for (const Case& c : cases) {
    const auto r = Ctl(c.args);
    const std::string line = testing::PrintToString(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << line << "\n" << r.err;
    const std::string& text = c.exitCode == 0 ? r.out : r.err;
    EXPECT_EQ(text.substr(0, c.start.size()), c.start) << line << "\n" << text;
    if (c.exitCode != 0) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << line;
    }
  }
}

// "-" reads standard input and writes standard output; the file's bytes pass unchanged.
TEST_F(KorvelctlUsage, DashIsStandardInputAndOutput) {
  const std::string state = "--simulate=" + Path("kb.state");
  auto r = Ctl({state, "backup", "-"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.size(), 32832u);
  EXPECT_EQ(r.err, "standard output: 3 profiles and 0 macros read from the keyboard\n");
  Write("backup.kbp", r.out);

  r = Ctl({"kbp", "check", "-"}, Path("backup.kbp"));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "standard input: valid profile file\n");

  r = Ctl({"kbp", "dump", "-"}, Path("backup.kbp"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Write("backup.json", r.out);
  r = Ctl({"kbp", "build", "-", "-"}, Path("backup.json"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, Read("backup.kbp"));

  r = Ctl({state, "restore", "-"}, Path("backup.kbp"));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "standard input: 3 profiles and 0 macros written to the keyboard\n");

  // A file that is rejected names standard input (restore gives the window's message), never
  // the temporary copy.
  Write("short.kbp", "KBP");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"kbp", "check", "-"}, {"kbp", "dump", "-"}, {state, "restore", "-"}}) {
    r = Ctl(args, Path("short.kbp"));
    EXPECT_EQ(r.exitCode, 5) << r.err;
    EXPECT_EQ(r.err.find("korvelctl-"), std::string::npos) << r.err;
    if (args[0] == "kbp") {
      EXPECT_EQ(r.err.rfind("korvelctl: standard input", 0), 0u) << r.err;
    }
  }
}

// The JSON of status and lighting show: versioned, with the mode names and the report rate's
// meaning, and nothing that describes only the window.
TEST_F(KorvelctlUsage, JsonCarriesVersionAndNames) {
  auto r = Ctl({"--simulate", "status", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto status = nlohmann::json::parse(r.out);
  EXPECT_EQ(status["version"], 1);
  EXPECT_EQ(status["mode_names"]["5"], "breathing");

  r = Ctl({"--simulate", "lighting", "show", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto show = nlohmann::json::parse(r.out);
  EXPECT_EQ(show["version"], 1);
  EXPECT_EQ(show["mode_id"], "wave");
  EXPECT_EQ(show["report_rate_text"],
            "rate " + std::to_string(show["report_rate"].get<int>() + 1) + " of 4");
  EXPECT_FALSE(show.contains("panel_open"));

  // A mode by name is written exactly as its number.
  const std::string byName = Path("name.trace"), byNumber = Path("number.trace");
  ASSERT_EQ(Ctl({"--simulate", "--trace=" + byName, "lighting", "set", "mode=breathing"}).exitCode,
            0);
  ASSERT_EQ(Ctl({"--simulate", "--trace=" + byNumber, "lighting", "set", "mode=5"}).exitCode, 0);
  EXPECT_EQ(Read("name.trace"), Read("number.trace"));
  EXPECT_FALSE(Read("name.trace").empty());
}

}  // namespace
}  // namespace korvel
