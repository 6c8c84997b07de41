// korvel, the window program, run as a user or a script runs it (without a display).
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "support/run_process.h"
#include "support/temp_home.h"

namespace korvel {
namespace {

using test::RunProcess;

class KorvelProgram : public test::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    // Qt wants its runtime folder private.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
  }
  // No display: DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM empty.
  test::ProcessResult Korvel(std::vector<std::string> args, std::string scale = "") {
    return RunProcess(KORVEL, args,
                      HomeEnv({"XDG_RUNTIME_DIR=" + dir_.string(), "DISPLAY=", "WAYLAND_DISPLAY=",
                               "QT_QPA_PLATFORM=", "QT_SCALE_FACTOR=" + scale}));
  }
  // Width and height from a PNG's header.
  static std::pair<int, int> PngSize(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char h[24] = {};
    in.read(reinterpret_cast<char*>(h), sizeof h);
    if (!in || h[1] != 'P' || h[2] != 'N' || h[3] != 'G') return {-1, -1};
    auto be = [&](int at) {
      return (h[at] << 24) | (h[at + 1] << 16) | (h[at + 2] << 8) | h[at + 3];
    };
    return {be(16), be(20)};
  }
};

TEST_F(KorvelProgram, ScreenshotRendersTheLoadedWindowWithoutADisplay) {
  const auto r = Korvel({"--simulate", "--screenshot", Path("shot.png")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(PngSize(Path("shot.png")), std::make_pair(1024, 540));
  // Qt's notes about what its offscreen platform cannot do (raise, masks) are not shown.
  EXPECT_EQ(r.err.find("This plugin does not support"), std::string::npos) << r.err;
  // The virtual keyboard's user data is its own; the real keyboard's folder is not made.
  EXPECT_TRUE(std::filesystem::exists(VirtualData() / "UserDengColor_0.userd"));
  EXPECT_FALSE(std::filesystem::exists(RealData()));
  // On a scaled screen the picture holds the whole window in the screen's pixels.
  const auto scaled = Korvel({"--simulate", "--screenshot", Path("scaled.png")}, "1.5");
  ASSERT_EQ(scaled.exitCode, 0) << scaled.err;
  EXPECT_EQ(PngSize(Path("scaled.png")), std::make_pair(1536, 810));
  // A picture that cannot be written is an error with the reason; a folder in the way of the
  // name stays as it was.
  std::filesystem::create_directory(Path("taken.png"));
  const auto blocked = Korvel({"--simulate", "--screenshot", Path("taken.png")});
  EXPECT_EQ(blocked.exitCode, 1);
  EXPECT_NE(blocked.err.find("taken.png"), std::string::npos) << blocked.err;
  EXPECT_TRUE(std::filesystem::is_directory(Path("taken.png")));
  const auto nowhere = Korvel({"--simulate", "--screenshot", Path("no/such/folder.png")});
  EXPECT_EQ(nowhere.exitCode, 1);
  EXPECT_NE(nowhere.err.find("folder.png"), std::string::npos) << nowhere.err;
}

TEST_F(KorvelProgram, SimulateWithAStateFileSavesItAtExit) {
  const std::string state = Path("keyboard.state");
  auto r = Korvel({"--simulate=" + state, "--screenshot=" + Path("a.png")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_TRUE(std::filesystem::exists(state));
  // The next run loads it (a damaged one is refused with a message).
  r = Korvel({"--simulate=" + state, "--screenshot=" + Path("b.png")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::ofstream(state) << "not a state file\n";
  r = Korvel({"--simulate=" + state, "--screenshot=" + Path("c.png")});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("state file"), std::string::npos) << r.err;
}

TEST_F(KorvelProgram, WithoutADisplayItSaysSo) {
  const auto r = Korvel({"--simulate"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--screenshot"), std::string::npos) << r.err;
}

TEST_F(KorvelProgram, UsageErrorsAndHelp) {
  EXPECT_EQ(Korvel({"--help"}).exitCode, 0);
  EXPECT_NE(Korvel({"--help"}).out.find("--simulate"), std::string::npos);
  EXPECT_EQ(Korvel({"--screenshot"}).exitCode, 2);
  EXPECT_EQ(Korvel({"--sim-event", "jump"}).exitCode, 2);
  // With no Korvel running a simulation event needs a virtual keyboard of this start's own.
  const auto sim = Korvel({"--sim-event", "bank"});
  EXPECT_EQ(sim.exitCode, 2);
  EXPECT_NE(sim.err.find("--simulate"), std::string::npos) << sim.err;
  // Unknown options are ignored, with a word about them.
  const auto r = Korvel({"--bogus", "--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.err.find("--bogus"), std::string::npos) << r.err;
}

// A skin that cannot dress its window ends the start with one line naming the file and the
// cause, before anything is shown or written.
TEST_F(KorvelProgram, ADamagedSkinEndsWithOneMessage) {
  const std::filesystem::path shipped = KORVEL_DATA_DIR;
  auto cut = [](const std::filesystem::path& file, std::uintmax_t keep) {
    std::filesystem::resize_file(file, keep);
  };
  const struct {
    const char* what;
    std::function<void(const std::filesystem::path& skins)> damage;
    const char* file;
    const char* cause;
  } cases[] = {
      {"no data folder", [](const std::filesystem::path& s) { std::filesystem::remove_all(s); },
       "Main.ini", "no such file"},
      {"Main.ini cut short", [&](const std::filesystem::path& s) { cut(s / "Main.ini", 3000); },
       "Main.ini", "the file may be cut short"},
      {"the mask cut short",
       [&](const std::filesystem::path& s) {
         cut(s / "main_mask.bmp", std::filesystem::file_size(s / "main_mask.bmp") / 3);
       },
       "main_mask.bmp", "cut short"},
      {"the key dialog's picture cut short",
       [&](const std::filesystem::path& s) { cut(s / "Composite_back.jpg", 2000); },
       "Composite_back.jpg", "cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path data = dir_ / "data";
    std::filesystem::remove_all(data);
    std::filesystem::copy(shipped, data, std::filesystem::copy_options::recursive);
    c.damage(data / "Skins");
    const auto r =
        RunProcess(KORVEL, {"--simulate", "--screenshot", Path("x.png")},
                   HomeEnv({"XDG_RUNTIME_DIR=" + dir_.string(), "DISPLAY=", "WAYLAND_DISPLAY=",
                            "QT_QPA_PLATFORM=", "KORVEL_DATA_DIR=" + data.string()}));
    EXPECT_EQ(r.exitCode, 1);
    // One line of ours (a sanitizer build may add its own report after it).
    std::size_t ours = 0;
    for (std::size_t at = 0; (at = r.err.find("korvel:", at)) != std::string::npos; ++at)
      ++ours;
    EXPECT_EQ(ours, 1u) << r.err;
    EXPECT_EQ(r.err.rfind("korvel: cannot show the ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find((data / "Skins" / c.file).string()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(Path("x.png")));
  }
}

// With no runtime folder, another user's korvel-<uid> planted in the shared temp folder (open
// to all, with a socket in it) no longer switches the one-instance guard off: a second start
// hands over to the first, and /Kill ends it.
TEST_F(KorvelProgram, AFolderPlantedByAnotherUserLeavesTheGuardOn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant the folder as another user";
  // A temp folder of this test's own (short: a socket's path must fit an address).
  const std::filesystem::path temp = "/tmp/korvel-plant-" + std::to_string(::getpid());
  std::filesystem::remove_all(temp);
  std::filesystem::create_directory(temp);
  ::chmod(temp.c_str(), 01777);
  struct Remove {
    std::filesystem::path folder;
    ~Remove() { std::filesystem::remove_all(folder); }
  } remove{temp};
  const std::string planted = (temp / ("korvel-" + std::to_string(::getuid()))).string();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
    ::umask(0);
    if (::mkdir(planted.c_str(), 0777) != 0) ::_exit(1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::snprintf(address.sun_path, sizeof address.sun_path, "%s/QM47T25R-%u", planted.c_str(),
                      static_cast<unsigned>(::getuid())) >=
        static_cast<int>(sizeof address.sun_path))
      ::_exit(2);
    ::_exit(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    ::listen(fd, 1) == 0
                ? 0
                : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "could not plant the folder";

  const std::vector<std::string> env = HomeEnv(
      {"HOME=" + Path("home"), "XDG_STATE_HOME=", "XDG_RUNTIME_DIR=", "TMPDIR=" + temp.string(),
       "DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=offscreen"});
  auto first =
      std::async(std::launch::async, [&] { return RunProcess(KORVEL, {"--simulate"}, env); });
  const std::filesystem::path socket =
      dir_ / "home/.local/state/korvel" / ("QM47T25R-" + std::to_string(::getuid()));
  for (int i = 0; i < 2000 && !std::filesystem::is_socket(socket); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::is_socket(socket));
  const auto second = RunProcess(KORVEL, {"--simulate"}, env);
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.err.find("without the one-instance check"), std::string::npos) << second.err;
  const auto kill = RunProcess(KORVEL, {"/Kill"}, env);
  EXPECT_EQ(kill.exitCode, 0) << kill.err;
  ASSERT_EQ(first.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const auto ended = first.get();
  EXPECT_EQ(ended.exitCode, 0) << ended.err;
  EXPECT_EQ(ended.err.find("without the one-instance check"), std::string::npos) << ended.err;
}

// The lighting answers (command 5) for profile 1 in a trace, from line `from` on: the line of
// the first that says `mode` (the record's first byte), or -1.
int LightingAnswer(const std::string& trace, int from, const std::string& mode) {
  std::ifstream in(trace);
  int n = 0;
  for (std::string line; std::getline(in, line); ++n) {
    // "< 04 CS CS 05 LEN 00 00 00 MODE ...": the answer, its command, address 0, the data.
    if (n >= from && line.size() > 28 && line.compare(0, 5, "< 04 ") == 0 &&
        line.compare(11, 3, "05 ") == 0 && line.compare(17, 9, "00 00 00 ") == 0 &&
        line.compare(26, 2, mode) == 0)
      return n;
  }
  return -1;
}

int LineCount(const std::string& file) {
  std::ifstream in(file);
  int n = 0;
  for (std::string line; std::getline(in, line);)
    ++n;
  return n;
}

// A plain --simulate of the window is the keyboard korvelctl --simulate keeps: a change made
// with korvelctl while the window runs is read by the window at once (it hears the state file
// change), and so is a reset.
TEST_F(KorvelProgram, PlainSimulateIsTheKeyboardKorvelctlKeeps) {
  const std::vector<std::string> env =
      HomeEnv({"XDG_RUNTIME_DIR=" + dir_.string(),
               "DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=offscreen"});
  const std::string trace = Path("trace.txt");
  auto window = std::async(std::launch::async, [&] {
    return RunProcess(KORVEL, {"--simulate", "--trace=" + trace}, env);
  });
  struct EndIt {
    const std::vector<std::string>& env;
    ~EndIt() { (void)RunProcess(KORVEL, {"/Kill"}, env); }
  } endIt{env};
  const auto until = [](auto done) {
    for (int i = 0; i < 2000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  // The window has read the fresh keyboard (wave) and gone quiet.
  ASSERT_TRUE(until([&] { return LightingAnswer(trace, 0, "01") >= 0; }));
  int lines = -1;
  ASSERT_TRUE(until([&] {
    const int now = LineCount(trace);
    if (now == lines) return true;
    lines = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return false;
  }));
  EXPECT_TRUE(
      std::filesystem::is_regular_file(dir_ / "state/ARDENT KEYDECK/virtual-keyboard.state"));

  auto r = RunProcess(KORVELCTL, {"--simulate", "lighting", "set", "mode=breathing"}, env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  int at = -1;
  EXPECT_TRUE(until([&] { return (at = LightingAnswer(trace, lines, "05")) >= 0; }))
      << "the window did not read the keyboard korvelctl changed";
  r = RunProcess(KORVELCTL, {"sim", "reset"}, env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(until([&] { return LightingAnswer(trace, at + 1, "01") >= 0; }))
      << "the window did not read the keyboard reset";
}

}  // namespace
}  // namespace korvel
