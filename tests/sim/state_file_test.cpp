// One state file, two programs: the file is locked flow by flow, each flow sees what the
// other saved, a waiting flow says so, another program's save is heard, a file that goes
// bad while a program runs is left alone, and a reset takes its turn like a flow.
#include "sim/state_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "device/runtime.h"
#include "platform/prompter.h"

namespace korvel::sim {
namespace {

using namespace std::chrono_literals;

class ChangeSink : public NullWindowSink {
 public:
  void OnKeyboardChangedElsewhere() override { ++changed; }
  std::atomic<int> changed{0};
};

// Waits for an event of another thread, within a bound that only a fault reaches.
template <typename F>
bool Eventually(F done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// One program on the virtual keyboard of a state file.
struct Program {
  explicit Program(const std::filesystem::path& path) {
    std::string error;
    EXPECT_TRUE(file.Open(path, keyboard, &error, [this](const std::string& line) {
      std::lock_guard lock(mutex);
      lines.push_back(line);
    })) << error;
    state.initDone = 1;
    runtime.link().SetFlowNotice([this](const std::string& line) {
      std::lock_guard lock(mutex);
      lines.push_back(line);
      if (onWaiting) onWaiting();
    });
    EXPECT_TRUE(runtime.Start());
  }
  static RuntimeOptions Options() {
    RuntimeOptions o;
    o.presence = false;
    o.timing.endDelay = 0ms;
    return o;
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex);
    return lines;
  }
  int Rate(int profile) {
    LightingData data{};
    const DeviceLink::FlowHold flow = runtime.link().HoldFlow();
    EXPECT_EQ(runtime.commands().ReadLighting(static_cast<uint16_t>(profile * 42), 42, data),
              kSuccess);
    return data[kReportRateByte];
  }
  KeyboardCommands& commands() { return runtime.commands(); }

  VirtualKeyboard keyboard;
  StateFile file;  // after the keyboard: it unhooks itself from it
  AppState state;
  ChangeSink sink;
  SilentPrompter prompter;
  DeviceRuntime runtime{keyboard, state, sink, prompter, Options()};
  std::mutex mutex;
  std::vector<std::string> lines;
  std::function<void()> onWaiting;
};

class StateFileTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("korvel-state-file-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = dir_ / "kb.state";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Contents() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::filesystem::path dir_;
  std::filesystem::path path_;
};

TEST_F(StateFileTest, TwoProgramsShareOneKeyboardFlowByFlow) {
  Program window(path_);   // the first creates the file
  Program command(path_);  // a program that starts later is not kept waiting by the first
  ASSERT_TRUE(window.file.Watch());
  ASSERT_TRUE(command.file.Watch());

  ASSERT_EQ(window.commands().SetReportRate(0, 1), kSuccess);
  // The other program hears of the save, and its next flow reads the keyboard as it is now.
  ASSERT_TRUE(Eventually([&] { return command.sink.changed.load() == 1; }));
  EXPECT_EQ(command.Rate(0), 1);
  ASSERT_TRUE(command.runtime.dispatcher().TakeChangeNotice());
  // A flow that reads only saves nothing, so nobody hears of it.
  ASSERT_EQ(command.commands().SwitchActiveProfile(2), kSuccess);
  ASSERT_TRUE(Eventually([&] { return window.sink.changed.load() == 1; }));
  // The window's watch has seen its own save first: it did not count as another's.
  EXPECT_EQ(window.sink.changed.load(), 1);
  EXPECT_EQ(command.sink.changed.load(), 1);
  window.state.activeProfile = -1;
  EXPECT_EQ(window.commands().QueryActiveProfile(), 2);
  EXPECT_EQ(window.Rate(0), 1);
  // And a third program started now finds both changes in the file.
  Program third(path_);
  EXPECT_EQ(third.keyboard.Status()[kStatusActiveProfile], 2);
  EXPECT_EQ(third.keyboard.Lighting()[kReportRateByte], 1);
}

TEST_F(StateFileTest, AFlowWaitsForAnotherProgramsFlowAndSaysSo) {
  Program window(path_);
  Program command(path_);
  DeviceLink::FlowHold restore = window.runtime.link().HoldFlow();
  ASSERT_EQ(window.commands().SetReportRate(1, 2), kSuccess);
  // The other program waits; after a moment it says so, and here the first one ends then.
  command.onWaiting = [&] { restore.Release(); };
  ASSERT_EQ(command.commands().SetReportRate(1, 0), kSuccess);
  EXPECT_EQ(command.Lines(),
            (std::vector<std::string>{"waiting for the virtual keyboard's state file " +
                                      path_.string() + ", which another program is using"}));
  // It went second: it saw the first one's write and its own came last.
  EXPECT_EQ(command.keyboard.Lighting()[42 + kReportRateByte], 0);
  window.state.activeProfile = -1;
  EXPECT_EQ(window.Rate(1), 0);
}

TEST_F(StateFileTest, AFileThatGoesBadIsLeftAloneAndAGoneOneIsMadeAgain) {
  Program window(path_);
  std::ofstream(path_, std::ios::trunc) << "written by something else\n";
  // The keyboard keeps its memories and works on; the file stays as it is, said once.
  ASSERT_EQ(window.commands().SetReportRate(0, 2), kSuccess);
  ASSERT_EQ(window.commands().SetReportRate(0, 1), kSuccess);
  EXPECT_EQ(Contents(), "written by something else\n");
  EXPECT_EQ(window.keyboard.Lighting()[kReportRateByte], 1);
  ASSERT_EQ(window.Lines().size(), 1u);
  EXPECT_NE(window.Lines()[0].find("not a virtual keyboard state file"), std::string::npos);
  EXPECT_NE(window.Lines()[0].find("leaves the file as it is"), std::string::npos);

  // A state file again (another program's): loaded at the next flow, saved from then on.
  VirtualKeyboard other;
  StatusRecord status = other.Status();
  status[kStatusActiveProfile] = 1;
  other.SetStatus(status);
  std::string error;
  ASSERT_TRUE(other.SaveState(path_, &error)) << error;
  ASSERT_EQ(window.commands().SetReportRate(2, 0), kSuccess);
  VirtualKeyboard reloaded;
  ASSERT_TRUE(reloaded.LoadState(path_, &error)) << error;
  EXPECT_EQ(reloaded.Status()[kStatusActiveProfile], 1);
  EXPECT_EQ(reloaded.Lighting()[84 + kReportRateByte], 0);

  // Removed: the next flow writes it again, and the end of the run has nothing left to say.
  std::filesystem::remove(path_);
  ASSERT_EQ(window.commands().SetReportRate(2, 1), kSuccess);
  ASSERT_TRUE(reloaded.LoadState(path_, &error)) << error;
  EXPECT_EQ(reloaded.Lighting()[84 + kReportRateByte], 1);
  EXPECT_TRUE(window.file.Sync(&error)) << error;
}

TEST_F(StateFileTest, AResetTakesItsTurnAndTheRunningProgramTakesTheFreshKeyboard) {
  Program window(path_);
  ASSERT_TRUE(window.file.Watch());
  const int factoryRate = window.keyboard.Lighting()[kReportRateByte];
  ASSERT_EQ(window.commands().SetReportRate(0, factoryRate == 2 ? 1 : 2), kSuccess);

  // The reset waits for the window's flow, and says so, as any other program's flow would.
  DeviceLink::FlowHold held = window.runtime.link().HoldFlow();
  std::promise<void> waited;
  StateFile reset;
  std::string error;
  auto done = std::async(std::launch::async, [&] {
    const VirtualKeyboard fresh;
    return reset.Reset(path_, fresh, &error, [&](const std::string& line) {
      EXPECT_EQ(line, "waiting for the virtual keyboard's state file " + path_.string() +
                          ", which another program is using");
      waited.set_value();
    });
  });
  const bool saidSo = waited.get_future().wait_for(10s) == std::future_status::ready;
  held.Release();
  EXPECT_TRUE(saidSo);
  ASSERT_TRUE(done.get()) << error;
  reset.Release();

  // The window hears of it and its next flow reads the factory-new keyboard.
  ASSERT_TRUE(Eventually([&] { return window.sink.changed.load() == 1; }));
  EXPECT_EQ(window.Rate(0), factoryRate);
  EXPECT_TRUE(window.Lines().empty());
}

}  // namespace
}  // namespace korvel::sim
