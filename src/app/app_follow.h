// AppFollow: the window program's side of "profiles follow the application in front".
//
// It reads the rules ([Korvel_Ambrel\APPS], session/app_rules.h), finds the desktop it runs on
// (focus/focus_watcher.h), runs the one watcher that desktop offers while there is something
// to follow, and feeds its reports to the decision logic (session/focus_follower.h), whose
// switches it hands to the window (`Hooks::switchTo`: a keyboard flow, as a profile button's).
//
// Costs. With the switch off or no rule set, no watcher runs and nothing here wakes the
// program. With rules set, the watcher's descriptor is watched by the event loop (a socket
// notifier) and the one settling timer is armed only after a focus change.
//
// The settings file is edited by hand too: the rules are read again whenever the window
// opens (`Reload`), when the profile manager stores them, and, while following, at each
// settled focus change when the file changed since the last read.
//
// The desktop and whether it can be followed there (`status`) is what the profile manager
// shows: "X11", "sway (wlroots)", "KDE Plasma (Wayland)" can be followed; GNOME on Wayland
// cannot (no public way), nor a compositor without the protocol, nor a session without a
// display. When the desktop goes away (the compositor ends, KWin restarts) the watcher stops
// and says so; the next window open tries again.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "focus/focus_watcher.h"
#include "platform/settings_store.h"
#include "session/focus_follower.h"

namespace korvel {

enum class FollowState {
  kOff,        // the switch is off or nothing is set: no watcher runs
  kFollowing,  // a watcher runs
  kCannot,     // this desktop offers no way (or the watcher could not start)
  kLost,       // the watcher ran and the desktop went away
};

class AppFollow : public QObject, private FocusFollower::Host, private FocusWatcher::Listener {
  Q_OBJECT

 public:
  struct Hooks {
    std::function<bool()> keyboardPresent;
    std::function<int()> activeProfile;  // 0..2, -1 unknown
    std::function<bool()> canSwitch;
    std::function<void(int profile)> switchTo;  // queue the switch (0..2)
  };
  using WatcherFactory = std::function<std::unique_ptr<FocusWatcher>(const Desktop&)>;

  AppFollow(SettingsStore& settings, Hooks hooks, QObject* parent = nullptr);
  ~AppFollow() override;

  // Tests: the desktop and its watchers instead of the session's.
  void SetDesktop(Desktop desktop, WatcherFactory factory);
  // The program's own windows are never a change (session/focus_follower.h).
  void SetOwn(long pid, std::vector<std::string> names) { follower_.SetOwn(pid, std::move(names)); }

  // Reads the rules again (only when the file changed since the last read, unless `force`)
  // and starts or stops the watcher to match.
  void Reload(bool force = false);
  // A keyboard was attached; the window may switch again.
  void OnAttached() { follower_.OnAttached(); }
  void Resume() { follower_.Resume(); }

  const AppRules& rules() const { return follower_.rules(); }
  // Lines of the section that were refused at the last read ("name=value: why").
  const std::vector<std::string>& refused() const { return refused_; }
  const Desktop& desktop() const { return desktop_; }
  FollowState state() const { return state_; }
  // Why it cannot follow, or the desktop's watcher's last word (English, for stderr).
  const std::string& why() const { return why_; }
  // Whether this desktop has a way to follow at all (what the window tells before the
  // switch is turned on).
  bool DesktopCanFollow() const;
  // The applications with a window open now: from the running watcher, or from one started
  // for the question and stopped again.
  std::vector<std::string> OpenApplications();
  FocusFollower& follower() { return follower_; }

 signals:
  // The state or the rules changed (the profile manager's panel shows both).
  void changed();

 private:
  // FocusFollower::Host
  void ArmTimer(std::chrono::milliseconds delay) override;
  bool KeyboardPresent() const override { return hooks_.keyboardPresent(); }
  int ActiveProfile() const override { return hooks_.activeProfile(); }
  bool CanSwitch() const override { return hooks_.canSwitch(); }
  void Switch(int profile) override { hooks_.switchTo(profile); }
  // FocusWatcher::Listener
  void OnFront(const FrontWindow& window) override;
  void OnLost(const std::string& why) override;

  std::unique_ptr<FocusWatcher> MakeWatcher() const;
  void StartWatcher();
  void StopWatcher();
  void OnSettled();
  bool FileChanged();

  SettingsStore& settings_;
  Hooks hooks_;
  Desktop desktop_;
  WatcherFactory factory_;
  FocusFollower follower_;
  std::unique_ptr<FocusWatcher> watcher_;
  QSocketNotifier* notifier_ = nullptr;
  QTimer settle_;
  FollowState state_ = FollowState::kOff;
  std::string why_;
  std::vector<std::string> refused_;
  // What the settings file was at the last read (changes are noticed by these).
  std::filesystem::file_time_type stamp_{};
  std::uintmax_t size_ = 0;
  bool read_ = false;
};

// "X11", "sway (Wayland, wlroots)", "KDE Plasma (Wayland)", "GNOME (Wayland)", "no desktop":
// the desktop as the window names it (the same in every language: these are names).
std::string DesktopName(const Desktop& desktop);

}  // namespace korvel
