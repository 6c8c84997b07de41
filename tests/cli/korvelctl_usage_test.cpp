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
      // Near misses: an option typo, a state file given apart, a command group alone.
      {{"--simulat", "status"},
       2,
       "korvelctl: unknown option '--simulat'; did you mean '--simulate'?"},
      {{"status", "--simulat=kb.state"},
       2,
       "korvelctl: unknown option '--simulat=kb.state'; did you mean '--simulate=kb.state'?"},
      {{"--simulate", "lighting", "show", "--profle", "2"},
       2,
       "korvelctl: unknown option '--profle'; did you mean '--profile'?"},
      {{"--simulate", "status", "-x"},
       2,
       "korvelctl: unknown option '-x'; see korvelctl status --help"},
      {{"--simulate", "kb.state", "status"},
       2,
       "korvelctl: unknown command 'kb.state'; to keep the virtual keyboard in the file kb.state, "
       "write --simulate=kb.state"},
      {{"status", "--simulate", "kb.state"},
       2,
       "korvelctl: unexpected 'kb.state'; to keep the virtual keyboard in the file kb.state, "
       "write --simulate=kb.state"},
      {{"kbp"},
       2,
       "korvelctl: kbp needs a command: new, check, dump, build; see korvelctl help kbp"},
      {{"--simulate", "lighting"},
       2,
       "korvelctl: lighting needs a command: show, set, defaults, key, slot, preview; see "
       "korvelctl help lighting"},
      {{"sim"}, 2, "korvelctl: sim needs a command: show, reset"},
      {{}, 2, "korvelctl: give a command: status, profile, "},
      // Empty option values and ranges in plain numbers.
      {{"--simulate=", "status"}, 2, "korvelctl: --simulate= names no state file"},
      {{"--simulate", "--trace=", "status"}, 2, "korvelctl: --trace= names no file"},
      // People's numbers: profiles 1..3, rates 1..4.
      {{"--simulate", "rate", "5"}, 2, "korvelctl: N: 5 is outside 1..4"},
      {{"--simulate", "rate", "0"}, 2, "korvelctl: N: 0 is outside 1..4"},
      {{"--simulate", "rate", "2", "--profile", "0"}, 2, "korvelctl: --profile: 0 is outside 1..3"},
      {{"--simulate", "profile", "4"}, 2, "korvelctl: N: 4 is outside 1..3"},
      {{"--simulate", "profile", "x"}, 2, "korvelctl: N: 'x' is not a whole number; give 1..3"},
      {{"--simulate", "lighting", "show", "--profile", "3"}, 0, "profile: 3\n"},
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
      {{"--simulate", "--device", "virtual", "profile"}, 0, "1"},
      {{"--simulate", "--device=Virtual", "profile"}, 0, "1"},  // serials ignore case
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

  // A mode by name is written exactly as its number (each on a keyboard of its own).
  const std::string byName = Path("name.trace"), byNumber = Path("number.trace");
  ASSERT_EQ(Ctl({"--simulate=" + Path("name.state"), "--trace=" + byName, "lighting", "set",
                 "mode=breathing"})
                .exitCode,
            0);
  ASSERT_EQ(Ctl({"--simulate=" + Path("number.state"), "--trace=" + byNumber, "lighting", "set",
                 "mode=5"})
                .exitCode,
            0);
  EXPECT_EQ(Read("name.trace"), Read("number.trace"));
  EXPECT_FALSE(Read("name.trace").empty());
}

// Every command that changes the keyboard or writes a profile file says what it did in one
// line, with people's numbers; -q keeps it quiet. They run in this order on one keyboard.
TEST_F(KorvelctlUsage, EveryChangeSaysWhatItDid) {
  Write("in.json", R"({"macros": [{"id": 1, "name": "m", "actions": []}]})");
  const std::string state = "--simulate=" + Path("kb.state");
  struct Said {
    std::vector<std::string> args;
    std::string line;  // on stdout
  };
  const std::vector<Said> cases = {
      {{"profile", "2"}, "profile 2 is now active"},
      {{"rate", "4"}, "profile 2: report rate 4 of 4"},
      {{"rate", "1", "--profile", "3"}, "profile 3: report rate 1 of 4"},
      {{"lighting", "set", "mode=breathing", "brightness=3", "color=102030"},
       "profile 2: mode 5 breathing, brightness 3, color 102030 (multicolor off)"},
      {{"lighting", "set", "--profile", "1", "direction=second", "multicolor=on", "choice=blue"},
       "profile 1: direction second, multicolor on, choice blue"},
      {{"lighting", "key", "Esc=FF0000", "Q=base"},
       "profile 2, user slot 0 (Aurora): 2 key colours written"},
      {{"lighting", "key", "--profile", "3", "F1=00FF00"},
       "profile 3, user slot 0 (Aurora): 1 key colour written"},
      {{"lighting", "slot", "4"}, "profile 2: user slot 4 (Gamer) loaded and sent to the keyboard"},
      {{"lighting", "slot", "3", "--name", "My slot"}, "profile 2: user slot 3 renamed 'My slot'"},
      {{"lighting", "defaults"},
       "profile 2: factory lighting restored (mode 1 wave) with the template's user slots"},
      {{"kbp", "build", Path("in.json"), Path("one.kbp")},
       Path("one.kbp") + ": profile file written (1 macro)"},
      {{"kbp", "new", Path("new.kbp")}, Path("new.kbp") + ": empty profile file written"},
      {{"restore", Path("one.kbp")},
       Path("one.kbp") + ": 3 profiles and 1 macro written to the keyboard"},
      {{"backup", Path("back.kbp")},
       Path("back.kbp") + ": 3 profiles and 1 macro read from the keyboard"},
  };
  for (const Said& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), state);
    auto r = Ctl(args);
    EXPECT_EQ(r.exitCode, 0) << testing::PrintToString(args) << r.err;
    EXPECT_EQ(r.out, c.line + "\n") << testing::PrintToString(args);
    args.insert(args.begin(), "-q");
    r = Ctl(args);
    EXPECT_EQ(r.exitCode, 0) << testing::PrintToString(args) << r.err;
    EXPECT_EQ(r.out, "") << testing::PrintToString(args);
  }
}

// The help shows the global options as they are typed, and names the state file a plain
// --simulate uses.
TEST_F(KorvelctlUsage, HelpShowsOptionsAsTyped) {
  const auto r = Ctl({"--help"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("  --simulate[=STATE] "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  --trace=FILE "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  --device PATH|SERIAL "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(Path("state") + "/ARDENT KEYDECK/virtual-keyboard.state"), std::string::npos)
      << r.out;
}

// The newcomer's first steps: the virtual keyboard remembers a change, and its user data never
// reaches the real keyboard's files.
TEST_F(KorvelctlUsage, TheVirtualKeyboardRemembersAndKeepsToItself) {
  auto r = Ctl({"--simulate", "lighting", "set", "mode=breathing"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "profile 1: mode 5 breathing\n");
  r = Ctl({"--simulate", "lighting", "show"});
  EXPECT_NE(r.out.find("mode: 5 breathing"), std::string::npos) << r.out;

  // The real keyboard's files, as the window left them, stay byte for byte.
  const auto real = dir_ / "data" / "ARDENT KEYDECK";
  std::filesystem::create_directories(real);
  Write("data/ARDENT KEYDECK/UserDengColor_0.userd", "[MODENAME]\n3=Real\n");
  Write("data/ARDENT KEYDECK/$Profile0", "real profile file");
  ASSERT_EQ(Ctl({"--simulate=" + Path("kb.state"), "lighting", "slot", "3", "--name", "My slot"})
                .exitCode,
            0);
  ASSERT_EQ(Ctl({"--simulate", "restore", Path("nothing.kbp")}).exitCode, 5);
  ASSERT_EQ(Ctl({"kbp", "new", Path("empty.kbp")}).exitCode, 0);
  ASSERT_EQ(Ctl({"--simulate", "restore", Path("empty.kbp")}).exitCode, 0);
  EXPECT_EQ(Read("data/ARDENT KEYDECK/UserDengColor_0.userd"), "[MODENAME]\n3=Real\n");
  EXPECT_EQ(Read("data/ARDENT KEYDECK/$Profile0"), "real profile file");
  r = Ctl({"--simulate=" + Path("kb.state"), "lighting", "slot"});
  EXPECT_NE(r.out.find("  3 My slot\n"), std::string::npos) << r.out;
}

// restore takes the JSON form of a profile file as kbp build would build it; JSON that
// describes no profile file is refused before the keyboard is touched.
TEST_F(KorvelctlUsage, RestoreTakesTheJsonForm) {
  // In the form the keyboard gives back (G ids in the three on-board slots), so that a backup
  // afterwards is the same file.
  Write("in.json", R"(  {"g_ids_in_slots": [0, 1, 2],
      "records": [{"slot": 0, "key": "A", "type": "KF_KEY", "value": "B"}]})");
  const std::string state = "--simulate=" + Path("kb.state");
  auto r = Ctl({state, "restore", Path("in.json")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, Path("in.json") + ": 3 profiles and 0 macros written to the keyboard\n");
  ASSERT_EQ(Ctl({state, "backup", Path("back.kbp")}).exitCode, 0);
  ASSERT_EQ(Ctl({"kbp", "build", Path("in.json"), Path("built.kbp")}).exitCode, 0);
  EXPECT_EQ(Read("back.kbp"), Read("built.kbp"));

  r = Ctl({state, "restore", "-"}, Path("in.json"));
  EXPECT_EQ(r.exitCode, 0) << r.err;

  Write("bad.json", R"({"records": [{"slot": 7}]})");
  const std::string before = Read("kb.state");
  r = Ctl({state, "restore", Path("bad.json")});
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_EQ(r.err.rfind("korvelctl: " + Path("bad.json") + ": records[0]", 0), 0u) << r.err;
  EXPECT_EQ(Read("kb.state"), before);
}

}  // namespace
}  // namespace korvel
