#include "session/focus_follower.h"

#include <algorithm>

namespace korvel {

FocusFollower::FocusFollower(Host& host, Clock clock) : host_(host), clock_(std::move(clock)) {}

void FocusFollower::SetRules(AppRules rules) {
  rules_ = std::move(rules);
  // A waiting target belonged to the old rules.
  waiting_ = -1;
}

void FocusFollower::SetOwn(long pid, std::vector<std::string> names) {
  ownPid_ = pid;
  ownNames_ = std::move(names);
}

bool FocusFollower::Own(const FrontWindow& window) const {
  if (ownPid_ != 0 && window.pid == ownPid_) return true;
  return std::any_of(ownNames_.begin(), ownNames_.end(),
                     [&](const std::string& name) { return SameApp(name, window.app); });
}

void FocusFollower::OnFront(const FrontWindow& window) {
  if (Own(window)) {
    // Our own window in front settles nothing: what was in front before keeps counting.
    candidate_.reset();
    return;
  }
  // Longer names than a rule can hold are all "an application without a rule".
  std::string app = window.app.size() > kMaxAppName ? std::string() : window.app;
  if (candidate_ && SameApp(*candidate_, app)) return;
  candidate_ = std::move(app);
  candidateSince_ = clock_();
  if (!timerArmed_) {
    timerArmed_ = true;
    host_.ArmTimer(kSettleTime);
  }
}

void FocusFollower::OnTimer() {
  timerArmed_ = false;
  if (!candidate_) return;
  const auto stayed = clock_() - candidateSince_;
  if (stayed < kSettleTime) {
    // The front changed again while the timer ran: wait for the rest of its time.
    timerArmed_ = true;
    host_.ArmTimer(std::chrono::ceil<std::chrono::milliseconds>(kSettleTime - stayed));
    return;
  }
  std::string app = std::move(*candidate_);
  candidate_.reset();
  if (settled_ && SameApp(*settled_, app)) return;
  settled_ = std::move(app);
  Decide(rules_.TargetFor(*settled_));
}

void FocusFollower::Decide(int target, bool attached) {
  waiting_ = -1;
  if (target < 0) return;
  if (!(attached || host_.KeyboardPresent()) || !host_.CanSwitch()) {
    waiting_ = target;
    return;
  }
  if (host_.ActiveProfile() == target) return;
  host_.Switch(target);
}

void FocusFollower::OnAttached() {
  if (settled_) Decide(rules_.TargetFor(*settled_), true);
}

void FocusFollower::Resume() {
  if (waiting_ >= 0) Decide(waiting_);
}

}  // namespace korvel
