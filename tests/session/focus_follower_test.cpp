#include "session/focus_follower.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using std::chrono::milliseconds;

// A host whose timer, keyboard and switches the test drives: time moves only when the test
// says, and the timer "fires" when time passes its deadline.
struct FakeHost : FocusFollower::Host {
  std::chrono::steady_clock::time_point now{};
  std::optional<std::chrono::steady_clock::time_point> deadline;
  bool present = true;
  bool canSwitch = true;
  int active = 0;
  std::vector<int> switches;

  void ArmTimer(milliseconds delay) override { deadline = now + delay; }
  bool KeyboardPresent() const override { return present; }
  int ActiveProfile() const override { return active; }
  bool CanSwitch() const override { return canSwitch; }
  void Switch(int profile) override {
    switches.push_back(profile);
    active = profile;  // the switch flow went through
  }
};

struct Following : testing::Test {
  Following() : follower(host, [this] { return host.now; }) {
    AppRules rules;
    rules.enabled = true;
    rules.defaultProfile = 1;
    rules.rules = {{"game", 2}, {"editor", 3}};
    follower.SetRules(rules);
    follower.SetOwn(4242, {"korvel"});
  }
  // Moves time on, running the timer whenever its deadline is passed.
  void Pass(milliseconds step) {
    const auto until = host.now + step;
    while (host.deadline && *host.deadline <= until) {
      host.now = *host.deadline;
      host.deadline.reset();
      follower.OnTimer();
    }
    host.now = until;
  }
  void Front(const std::string& app, milliseconds stay, long pid = 1) {
    follower.OnFront({app, pid});
    Pass(stay);
  }

  FakeHost host;
  FocusFollower follower;
};

TEST_F(Following, AltTabThroughFiveWindowsSwitchesOnceForTheLast) {
  for (const char* app : {"a", "game", "b", "c", "editor"})
    Front(app, milliseconds(60));
  EXPECT_TRUE(host.switches.empty());  // nothing has stayed 200 ms yet
  Pass(milliseconds(200));
  EXPECT_EQ(host.switches, std::vector<int>{2});
}

TEST_F(Following, OneSwitchPerChangeThatChangesTheProfile) {
  Front("game", milliseconds(250));
  Front("other", milliseconds(250));    // default: profile 1 (0)
  Front("another", milliseconds(250));  // default again: already right
  Front("ANOTHER", milliseconds(250));  // the same application, another spelling
  EXPECT_EQ(host.switches, (std::vector<int>{1, 0}));

  // A profile chosen by hand stays while the same application stays in front, even when it
  // goes away and comes back within the settling time.
  host.active = 2;
  Front("x", milliseconds(50));
  Front("another", milliseconds(250));
  EXPECT_EQ(host.switches, (std::vector<int>{1, 0}));
}

TEST_F(Following, NoDefaultLeavesOtherApplicationsAlone) {
  AppRules rules = follower.rules();
  rules.defaultProfile = 0;
  follower.SetRules(rules);
  Front("game", milliseconds(250));
  Front("", milliseconds(250));                        // a window without a class
  Front(std::string(100000, 'z'), milliseconds(250));  // a huge class name
  Front("unknown", milliseconds(250));
  EXPECT_EQ(host.switches, std::vector<int>{1});
}

TEST_F(Following, OwnWindowsDoNotCount) {
  Front("game", milliseconds(250));
  Front("korvel-window", milliseconds(250), 4242);  // our pid
  Front("Korvel", milliseconds(250), 0);            // our name, no pid
  Front("game", milliseconds(250));
  EXPECT_EQ(host.switches, std::vector<int>{1});
}

TEST_F(Following, UnpluggedTargetsWaitForTheNextAttach) {
  host.present = false;
  Front("game", milliseconds(250));
  Front("editor", milliseconds(250));
  EXPECT_TRUE(host.switches.empty());
  EXPECT_EQ(follower.waiting(), 2);
  host.active = -1;       // a fresh keyboard: not known yet
  follower.OnAttached();  // before the count says so
  EXPECT_EQ(host.switches, std::vector<int>{2});
}

TEST_F(Following, WaitsWhileTheHostCannotSwitchAndTheNewestTargetWins) {
  host.canSwitch = false;
  Front("game", milliseconds(250));
  Front("editor", milliseconds(250));
  EXPECT_TRUE(host.switches.empty());
  follower.Resume();  // still not allowed
  EXPECT_TRUE(host.switches.empty());
  host.canSwitch = true;
  follower.Resume();
  follower.Resume();  // once only
  EXPECT_EQ(host.switches, std::vector<int>{2});
}

TEST_F(Following, NothingWhenTheKnownProfileIsAlreadyRight) {
  host.active = 1;
  Front("game", milliseconds(250));
  EXPECT_TRUE(host.switches.empty());
}

TEST_F(Following, OneTimerAtATime) {
  int armed = 0;
  struct CountingHost : FakeHost {
    int* armed;
    void ArmTimer(milliseconds delay) override {
      ++*armed;
      FakeHost::ArmTimer(delay);
    }
  } counting;
  counting.armed = &armed;
  FocusFollower f(counting, [&] { return counting.now; });
  AppRules rules;
  rules.enabled = true;
  rules.rules = {{"game", 2}};
  f.SetRules(rules);
  for (int i = 0; i < 5; ++i)
    f.OnFront({i % 2 ? "game" : "x", 1});
  EXPECT_EQ(armed, 1);  // a focus storm arms one timer, no more
}

}  // namespace
}  // namespace korvel
