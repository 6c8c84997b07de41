// What to do when another application comes to the front: the decision part of following
// the focus, without any desktop or timer of its own.
//
// A focus watcher (focus/focus_watcher.h) reports every change of the front window; the
// follower lets the focus settle, then asks for at most one profile switch:
//
//   - Settling: a change takes effect once the same application has stayed in front for
//     kSettleTime (about 200 ms), so alt-tab through five windows switches once, for the
//     window it ends on. The host arms one timer for it (`ArmTimer`); nothing runs between
//     focus changes.
//   - One switch per change of the front application: a settled front application that is
//     the same as the one settled before does nothing (another window of it, or a round trip
//     through others inside the settling time), so a profile the user chose by hand stays
//     until another application comes to the front.
//   - Its target is the application's rule, else the default; "leave as it is" does nothing.
//   - Nothing is asked for when the keyboard's known active profile already is the target
//     (the host's switch flow checks the keyboard once more when the cache does not know).
//   - No keyboard: nothing is sent; the target waits, and the next attach (`OnAttached`)
//     switches to the target of the application then in front.
//   - The host may not switch now (`CanSwitch` false: a key-setting dialog is open, key
//     changes are not applied yet: a switch would leave them behind for the wrong profile):
//     the target waits until the host says it may (`Resume`). A newer settled change
//     replaces a waiting target.
//   - The program's own windows (the host names their pid and application names) never
//     count as a change: opening the window from the tray while a game is in front keeps the
//     game's profile.
//
// The host runs the switch as a keyboard flow, queued behind any flow that runs (never
// inside one). Everything here runs on one thread (the window's); the clock is injected so
// tests drive time.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "session/app_rules.h"

namespace korvel {

inline constexpr std::chrono::milliseconds kSettleTime{200};

// A window that came to the front, as a watcher reports it.
struct FrontWindow {
  std::string app;  // WM_CLASS class, app_id or resource class; "" when the window has none
  long pid = 0;     // its process, 0 when the desktop does not say
};

class FocusFollower {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  class Host {
   public:
    virtual ~Host() = default;
    // Call OnTimer after `delay` (one timer: arming again replaces the earlier one).
    virtual void ArmTimer(std::chrono::milliseconds delay) = 0;
    virtual bool KeyboardPresent() const = 0;
    // The keyboard's active profile as known (0..2), -1 when not known.
    virtual int ActiveProfile() const = 0;
    virtual bool CanSwitch() const = 0;
    // Queue the switch to `profile` (0..2).
    virtual void Switch(int profile) = 0;
  };

  FocusFollower(Host& host, Clock clock);

  void SetRules(AppRules rules);
  const AppRules& rules() const { return rules_; }
  // The program's own process and application names: their windows are passed over.
  void SetOwn(long pid, std::vector<std::string> names);

  // The watcher's report.
  void OnFront(const FrontWindow& window);
  // The armed timer ran out.
  void OnTimer();
  // A keyboard was attached (whatever KeyboardPresent says yet): the application in front
  // gets its profile.
  void OnAttached();
  // The host may switch again.
  void Resume();

  // The application in front as last settled (empty before the first).
  const std::optional<std::string>& settled() const { return settled_; }
  // The profile (0..2) waiting for the keyboard or for the host, -1 for none.
  int waiting() const { return waiting_; }

 private:
  bool Own(const FrontWindow& window) const;
  // `attached`: called for an attach, which the keyboard count may not show yet.
  void Decide(int target, bool attached = false);

  Host& host_;
  Clock clock_;
  AppRules rules_;
  long ownPid_ = 0;
  std::vector<std::string> ownNames_;
  std::optional<std::string> candidate_;  // front now, not settled yet
  std::chrono::steady_clock::time_point candidateSince_{};
  bool timerArmed_ = false;
  std::optional<std::string> settled_;
  int waiting_ = -1;
};

}  // namespace korvel
