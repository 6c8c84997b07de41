// korvelctl lighting against the virtual keyboard: the reports it writes, the user colour files
// it keeps, and its answers to bad input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ini_file.h"
#include "support/run_process.h"
#include "support/temp_home.h"

namespace korvel {
namespace {

using test::RunProcess;

// Checks the lighting commands from two sides: the reports sent to the virtual keyboard and the
// colour files kept for each profile. Traced runs a command on the state file named in state_ and
// returns what was sent, OfCommand narrows that to one command byte, and Zeros pads an expected
// report to its full length. Read compares a profile's colour file with the shipped template.
// Commands within a test build on the state and files left by the earlier ones, so their order
// matters.
std::string Zeros(int count) {
  std::string s;
  for (int i = 0; i < count; ++i)
    s += " 00";
  return s;
}

class KorvelctlLighting : public test::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    state_ = "--simulate=" + (dir_ / "kb.state").string();
  }

  test::ProcessResult Ctl(std::vector<std::string> args) {
    return RunProcess(KORVELCTL, args, HomeEnv({"LANGUAGE=en_US"}));
  }
  // korvelctl with the shared keyboard state and a fresh trace; returns the written reports.
  std::vector<std::string> Traced(std::vector<std::string> args) {
    const auto trace = dir_ / "trace.txt";
    std::filesystem::remove(trace);
    args.insert(args.begin(), {state_, "--trace=" + trace.string()});
    const auto r = Ctl(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> written;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("> ", 0) == 0) written.push_back(line);
    }
    return written;
  }
  // The written reports of one command (the command byte in hex, e.g. "06").
  static std::vector<std::string> OfCommand(const std::vector<std::string>& lines,
                                            const std::string& command) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
      if (line.substr(11, 2) == command) out.push_back(line);
    }
    return out;
  }
  // The virtual keyboard's user colour files (the real keyboard's are never touched).
  std::filesystem::path UserFile(int p) const {
    return VirtualData() / ("UserDengColor_" + std::to_string(p) + ".userd");
  }
  static std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static std::filesystem::path Template() {
    return std::filesystem::path(KORVELCTL).parent_path().parent_path() / "share" / "korvel" /
           "Skins" / "UserDengColor_3.userd";
  }

  std::string state_;
};

TEST_F(KorvelctlLighting, ShowSeedsTheUserFilesOnTheFirstRun) {
  const auto r = Ctl({state_, "lighting", "show", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The JSON keeps the profile index; the number the window shows stands beside it.
  EXPECT_NE(r.out.find("\"profile\": 0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"profile_number\": 1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"slot_name\": \"Aurora\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"mode_name\": \"Wave\""), std::string::npos) << r.out;
  for (int p = 0; p < 3; ++p)
    EXPECT_EQ(Read(UserFile(p)), Read(Template())) << p;
  EXPECT_FALSE(std::filesystem::exists(RealData()));
}

TEST_F(KorvelctlLighting, SetWritesWhatThePanelWrites) {
  // Mode 4 writes byte 0 only; mode 5 bytes 0 and 4 (multicolour is on).
  auto lines = OfCommand(Traced({"lighting", "set", "--profile", "1", "mode=4"}), "06");
  EXPECT_EQ(lines, (std::vector<std::string>{"> 04 0B 00 06 01 00 00 00 04" + Zeros(55)}));
  lines = OfCommand(Traced({"lighting", "set", "--profile", "1", "mode=5"}), "06");
  EXPECT_EQ(lines, (std::vector<std::string>{"> 04 0C 00 06 01 00 00 00 05" + Zeros(55),
                                             "> 04 0C 00 06 01 04 00 00 01" + Zeros(55)}));
  // In profile 2 (at 42): the colour switches multicolour off in one write of bytes 4..7.
  lines = OfCommand(Traced({"lighting", "set", "--profile", "2", "color=#102030"}), "06");
  EXPECT_EQ(lines, (std::vector<std::string>{"> 04 98 00 06 04 2E 00 00 00 10 20 30" + Zeros(52)}));
  auto r = Ctl({state_, "lighting", "show", "--profile", "2"});
  EXPECT_NE(r.out.find("profile: 2\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("color: 102030\nmulticolor: off\n"), std::string::npos) << r.out;

  // A level the keyboard holds already is not written again, and the line says so.
  ASSERT_NE(r.out.find("brightness: 4\nspeed: 2\n"), std::string::npos) << r.out;
  const std::string trace = Path("same.txt");
  r = Ctl(
      {state_, "--trace=" + trace, "lighting", "set", "--profile", "2", "brightness=4", "speed=1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "profile 2: brightness 4 (already so, nothing written), speed 1\n");
  std::vector<std::string> written;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("> ", 0) == 0) written.push_back(line);
  // Speed alone: one byte at 42 + 2 (the checksum aside).
  const auto lines06 = OfCommand(written, "06");
  ASSERT_EQ(lines06.size(), 1u);
  EXPECT_EQ(lines06[0].substr(11), "06 01 2C 00 00 01" + Zeros(55));
}

TEST_F(KorvelctlLighting, DefaultsWrite35BytesAndRestoreTheTemplate) {
  ASSERT_EQ(Ctl({state_, "lighting", "slot", "--profile", "3", "1", "--name", "Mine"}).exitCode, 0);
  EXPECT_NE(Read(UserFile(2)), Read(Template()));
  const auto written = Traced({"lighting", "defaults", "--profile", "3"});
  const auto lines = OfCommand(written, "06");
  // Mode 1 (bytes 0 and 4 of block 2 at 84), then the 35 bytes of defaults.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "> 04 5C 00 06 01 54 00 00 01" + Zeros(55));
  EXPECT_EQ(lines[2], "> 04 82 02 06 23 54 00 00 01 04 02 00 FF 00 FF 00" + Zeros(48));
  EXPECT_EQ(OfCommand(written, "11").size(), 8u);  // the template's slot went out
  EXPECT_EQ(Read(UserFile(2)), Read(Template()));
}

TEST_F(KorvelctlLighting, KeyColoursAreSentAndStored) {
  const auto written = Traced({"lighting", "key", "Esc=112233", "G1=base", "Num 7=0000FF"});
  const auto lines = OfCommand(written, "11");
  ASSERT_EQ(lines.size(), 3u);
  // Reports follow the order of the arguments. Esc is key 0, so its three colour bytes go to
  // offset 0; the same colour stands in the file as 17,34,51.
  EXPECT_EQ(lines[0], "> 04 7A 00 11 03 00 00 00 11 22 33" + Zeros(53));
  // Slot 0 of the template has the base colour 0,40,60; the G keys sit at 125 (3 x 125 = 375).
  EXPECT_EQ(lines[1], "> 04 F0 00 11 03 77 01 00 00 28 3C" + Zeros(53));
  const std::string file = Read(UserFile(0));
  const IniDocument doc =
      IniDocument::Parse(std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size()));
  EXPECT_EQ(doc.encoding(), IniEncoding::kUtf16Le);  // as the template ships
  EXPECT_EQ(doc.GetString("Mode0", "0", ""), "17,34,51,0");
  // The fourth number tells the two kinds apart: 1 for a key set to base, 0 for a key given its
  // own colour. The base colour itself is written out as well.
  EXPECT_EQ(doc.GetString("Mode0", "125", ""), "0,40,60,1");
  EXPECT_EQ(doc.GetString("Mode0", "59", ""), "0,0,255,0");
}

TEST_F(KorvelctlLighting, SlotsAreListedSelectedAndRenamed) {
  ASSERT_EQ(Ctl({state_, "lighting", "slot", "9"}).exitCode, 0);
  ASSERT_EQ(Ctl({state_, "lighting", "slot", "2", "--name", "Deep Sea"}).exitCode, 0);
  const auto r = Ctl({state_, "lighting", "slot"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("  2 Deep Sea\n"), std::string::npos) << r.out;
  // The mark stays on 9 although slot 2 was named after it: --name renames a slot without
  // selecting it.
  EXPECT_NE(r.out.find("* 9 Pure White\n"), std::string::npos) << r.out;
  // The list prints one slot per line, so a name with a line break is refused as bad usage.
  const auto bad = Ctl({state_, "lighting", "slot", "2", "--name", "two\nlines"});
  EXPECT_EQ(bad.exitCode, 2);
}

TEST_F(KorvelctlLighting, BadValuesNameTheItem) {
  struct Case {
    std::vector<std::string> args;
    std::string named;
  };
  const Case cases[] = {
      {{"lighting", "set", "brightness=5"}, "brightness=5"},
      {{"lighting", "set", "speed=-1"}, "speed=-1"},
      {{"lighting", "set", "mode=21"}, "mode=21"},
      {{"lighting", "set", "direction=north"}, "direction=north"},
      {{"lighting", "set", "color=12345G"}, "color=12345G"},
      {{"lighting", "set", "multicolor=yes"}, "multicolor=yes"},
      {{"lighting", "set", "choice=purple"}, "choice=purple"},
      {{"lighting", "set", "glow=1"}, "glow"},
      {{"lighting", "set", "brightness"}, "brightness"},
      {{"lighting", "key", "Nope=FFFFFF"}, "Nope"},
      {{"lighting", "key", "Q=red"}, "Q=red"},
      {{"lighting", "slot", "10"}, "10"},
      {{"lighting", "preview", "0"}, "0"},
      {{"lighting", "preview", "4", "--color", "ggg"}, "ggg"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // The table leaves out --simulate. Without it a command that needs a keyboard could end with 3
    // instead of the 2 expected here.
    args.insert(args.begin(), "--simulate");
    const auto r = Ctl(args);
    EXPECT_EQ(r.exitCode, 2) << testing::PrintToString(args);
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
  }
  EXPECT_EQ(Ctl({"lighting", "show"}).exitCode, 3);  // no keyboard without --simulate
}

TEST_F(KorvelctlLighting, PreviewPrintsFramesWithoutAKeyboard) {
  auto r = Ctl({"lighting", "preview", "6"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::istringstream lines(r.out);
  std::vector<std::string> frame;
  for (std::string line; std::getline(lines, line);)
    frame.push_back(line);
  // One frame is a tick line and six rows, so row 2 is frame[3].
  ASSERT_EQ(frame.size(), 7u);
  EXPECT_EQ(frame[0], "tick 1");
  // Row 2 holds O (column 10), the innermost ring: hue 131 is a full blue.
  EXPECT_EQ(frame[3].substr(3 * 10, 2), "B9") << frame[3];

  r = Ctl({"lighting", "preview", "6", "--hex"});
  std::istringstream hex(r.out);
  std::vector<std::string> rows;
  for (std::string line; std::getline(hex, line);)
    rows.push_back(line);
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[3].substr(7 * 10, 6), "0700FF") << rows[3];

  const auto a = Ctl({"lighting", "preview", "10", "--ticks", "5", "--seed", "3"});
  const auto b = Ctl({"lighting", "preview", "10", "--ticks", "5", "--seed", "3"});
  const auto c = Ctl({"lighting", "preview", "10", "--ticks", "5", "--seed", "4"});
  // The runs are separate processes, so equal output shows that the seed, not the clock or an
  // earlier run, decides the frames.
  EXPECT_EQ(a.out, b.out);
  EXPECT_NE(a.out, c.out);
}

}  // namespace
}  // namespace korvel
