/*
 * Keeps a focus watcher running exactly as long as the rules give it something to follow, and
 * passes its reports on to follower_. Reload reads the rules and starts or stops the watcher.
 * After that the socket notifier drives Dispatch, a reported window goes through OnFront to
 * follower_, and a delay asked for through ArmTimer ends in OnSettled, which rereads a changed
 * file before follower_ decides. state_ and why_ record the outcome for the window, and all of it
 * depends on a running Qt event loop.
 */
#include "app/app_follow.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "app/kwin_focus_watcher.h"

namespace korvel {

namespace {
const char* Env(const char* name) {
  return std::getenv(name);
}
}  // namespace

std::string DesktopName(const Desktop& desktop) {
  // "sway (Wayland)"; a desktop that gives no name is just its display system.
  const auto named = [&](const char* system) {
    return desktop.name.empty() ? std::string(system) : desktop.name + " (" + system + ")";
  };
  switch (desktop.kind) {
    case DesktopKind::kNone:
      return "no desktop";
    case DesktopKind::kX11:
      return named("X11");
    case DesktopKind::kWlroots:
      return named("Wayland");
    case DesktopKind::kKde:
      return "KDE Plasma (Wayland)";
    case DesktopKind::kGnome:
      return "GNOME (Wayland)";
  }
  return {};
}

// follower_ receives *this as its host before watcher_ and settle_ are constructed, so it must not
// call back during its own construction. No watcher runs until Reload is called.
AppFollow::AppFollow(SettingsStore& settings, Hooks hooks, QObject* parent)
    : QObject(parent),
      settings_(settings),
      hooks_(std::move(hooks)),
      desktop_(DetectDesktop(&Env)),
      follower_(*this, [] { return std::chrono::steady_clock::now(); }) {
  settle_.setSingleShot(true);
  connect(&settle_, &QTimer::timeout, this, &AppFollow::OnSettled);
}

AppFollow::~AppFollow() {
  // Never inside the watcher's own Dispatch here, so it goes at once: a deletion queued on this
  // object, as StopWatcher queues it, would be dropped with the object.
  if (watcher_) {
    watcher_->Stop();
    watcher_.reset();
  }
  StopWatcher();
}

// Only stops the old watcher and stores the new choice; a new watcher is started by Reload.
void AppFollow::SetDesktop(Desktop desktop, WatcherFactory factory) {
  StopWatcher();
  desktop_ = std::move(desktop);
  factory_ = std::move(factory);
}

// These kinds must match the ones for which MakeWatcher has a built-in watcher. A factory set by
// SetDesktop does not change this answer.
bool AppFollow::DesktopCanFollow() const {
  switch (desktop_.kind) {
    case DesktopKind::kX11:
    case DesktopKind::kWlroots:
    case DesktopKind::kKde:
      return true;
    case DesktopKind::kNone:
    case DesktopKind::kGnome:
      return false;
  }
  return false;
}

// A factory takes precedence for every desktop kind. A null result means there is no way to
// follow, which StartWatcher turns into kCannot.
std::unique_ptr<FocusWatcher> AppFollow::MakeWatcher() const {
  if (factory_) return factory_(desktop_);
  switch (desktop_.kind) {
    case DesktopKind::kX11:
      return MakeX11Watcher();
    case DesktopKind::kWlroots:
      return MakeWlrootsWatcher();
    case DesktopKind::kKde:
      return MakeKWinWatcher();
    case DesktopKind::kNone:
    case DesktopKind::kGnome:
      return nullptr;
  }
  return nullptr;
}

bool AppFollow::FileChanged() {
  std::error_code ec;
  const auto stamp = std::filesystem::last_write_time(settings_.path(), ec);
  const std::uintmax_t size = ec ? 0 : std::filesystem::file_size(settings_.path(), ec);
  // Size is compared as well as time, so an edit that leaves the timestamp equal is still noticed
  // if the length differs.
  const bool changed = !read_ || stamp != stamp_ || size != size_;
  stamp_ = ec ? std::filesystem::file_time_type{} : stamp;
  size_ = ec ? 0 : size;
  return changed;
}

void AppFollow::Reload(bool force) {
  // kCannot and kLost do not count as settled, so a later Reload tries the watcher again even when
  // the file is unchanged.
  const bool settled = state_ == FollowState::kOff || state_ == FollowState::kFollowing;
  // FileChanged stands first so that it runs even under force: it records the stamp before the
  // rules are loaded, and an edit made during loading still shows as a change next time.
  if (!FileChanged() && !force && read_ && settled) return;
  read_ = true;
  const AppRulesRead read = LoadAppRules(settings_);
  refused_.clear();
  for (const RefusedAppLine& line : read.refused) {
    refused_.push_back(line.name + "=" + line.value + ": " + line.why);
    std::fprintf(stderr, "korvel: settings.ini [Korvel_Ambrel\\APPS]: %s=%s refused: %s\n",
                 line.name.c_str(), line.value.c_str(), line.why.c_str());
  }
  if (!(read.rules == follower_.rules())) follower_.SetRules(read.rules);
  // A watcher that already runs is kept when the rules change but stay active; only follower_ gets
  // the new rules.
  if (!read.rules.active()) {
    StopWatcher();
    state_ = FollowState::kOff;
    why_.clear();
  } else if (!watcher_) {
    StartWatcher();
  }
  emit changed();
}

void AppFollow::StartWatcher() {
  watcher_ = MakeWatcher();
  if (!watcher_) {
    state_ = FollowState::kCannot;
    why_ = desktop_.kind == DesktopKind::kGnome
               ? "GNOME offers applications no public way to learn which window is in front"
               : "this desktop offers no way to learn which window is in front";
    return;
  }
  std::string why;
  if (!watcher_->Start(*this, &why)) {
    watcher_.reset();
    state_ = FollowState::kCannot;
    why_ = why;
    std::fprintf(stderr, "korvel: cannot follow the application in front: %s\n", why.c_str());
    return;
  }
  state_ = FollowState::kFollowing;
  why_.clear();
  // The watcher may have gone in its own Start report.
  if (watcher_ && watcher_->fd() >= 0) {
    notifier_ = new QSocketNotifier(watcher_->fd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
      if (watcher_) watcher_->Dispatch();
    });
  }
}

// Can be called with nothing running. The timer stops first, so a focus change still settling is
// dropped. The notifier is disabled at once but deleted later, because this may run inside its own
// activated signal.
void AppFollow::StopWatcher() {
  settle_.stop();
  if (notifier_ != nullptr) {
    notifier_->setEnabled(false);
    notifier_->deleteLater();
    notifier_ = nullptr;
  }
  // release() empties watcher_ immediately, so the other methods see no watcher even though the
  // object lives until the queued deletion runs.
  if (watcher_) {
    watcher_->Stop();
    // A watcher may stop from inside its own Dispatch (the desktop went): it goes once that
    // has returned.
    QMetaObject::invokeMethod(
        this, [w = watcher_.release()] { delete w; }, Qt::QueuedConnection);
  }
}

std::vector<std::string> AppFollow::OpenApplications() {
  if (watcher_) return watcher_->OpenApplications();
  std::unique_ptr<FocusWatcher> once = MakeWatcher();
  if (!once) return {};
  // Discards the reports of the temporary watcher, so asking for the list cannot reach follower_
  // or change state_.
  struct Quiet : FocusWatcher::Listener {
    void OnFront(const FrontWindow&) override {}
    void OnLost(const std::string&) override {}
  } quiet;
  std::string why;
  if (!once->Start(quiet, &why)) return {};
  std::vector<std::string> names = once->OpenApplications();
  // Stopped explicitly because locals are destroyed in reverse order: quiet goes before the
  // watcher that reports to it.
  once->Stop();
  return names;
}

void AppFollow::ArmTimer(std::chrono::milliseconds delay) {
  // Starting a running timer restarts it, so several calls in quick succession give one timeout,
  // counted from the last call.
  settle_.start(delay);
}

void AppFollow::OnFront(const FrontWindow& window) {
  follower_.OnFront(window);
}

void AppFollow::OnSettled() {
  // A hand edit of the rules takes effect here; one that turned following off stops it.
  Reload(false);
  if (!watcher_) return;
  follower_.OnTimer();
}

void AppFollow::OnLost(const std::string& why) {
  std::fprintf(stderr, "korvel: stopped following the application in front: %s\n", why.c_str());
  // The watcher's deletion is only queued here, so why can still be copied below even if the
  // string belongs to the watcher.
  StopWatcher();
  state_ = FollowState::kLost;
  why_ = why;
  emit changed();
}

}  // namespace korvel
