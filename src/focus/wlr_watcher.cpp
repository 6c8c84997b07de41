// The wlroots watcher: a compositor that offers the foreign-toplevel protocol
// (zwlr_foreign_toplevel_manager_v1) announces every window with its app_id and its states;
// the one in the "activated" state is in front.
//
// Decisions:
// - Its own Wayland connection, apart from the toolkit's, so it works whether the window runs
//   on Wayland, XWayland or offscreen.
// - A window's changes count once its "done" event says they are complete. The front window
//   is reported when another window became activated, or when the front window's app_id
//   changed; a window losing the activated state with none gaining it (all minimised, the
//   focus on a panel) changes nothing.
// - The manager's "finished" event or a broken connection is the compositor going away:
//   reported once, then the watcher is inert.
#include <poll.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstring>
#include <list>

#include "focus/focus_watcher.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace korvel {

namespace {

constexpr uint32_t kManagerVersion = 3;

class WlrootsWatcher final : public FocusWatcher {
 public:
  ~WlrootsWatcher() override { Stop(); }

  bool Start(Listener& listener, std::string* why) override {
    Stop();
    finished_ = false;
    display_ = wl_display_connect(nullptr);
    if (display_ == nullptr) {
      *why = "cannot connect to the Wayland compositor";
      return false;
    }
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistryListener, this);
    // The globals, then the windows the manager announces at once.
    if (wl_display_roundtrip(display_) < 0 || manager_ == nullptr) {
      *why = manager_ == nullptr ? "this compositor does not tell applications which window is in "
                                   "front (no foreign-toplevel protocol)"
                                 : "the Wayland compositor went away";
      Stop();
      return false;
    }
    if (wl_display_roundtrip(display_) < 0) {
      *why = "the Wayland compositor went away";
      Stop();
      return false;
    }
    listener_ = &listener;
    if (const Window* front = Front()) Report(*front);
    return true;
  }

  void Stop() override {
    for (Window& w : windows_)
      zwlr_foreign_toplevel_handle_v1_destroy(w.handle);
    windows_.clear();
    if (manager_ != nullptr) zwlr_foreign_toplevel_manager_v1_destroy(manager_);
    manager_ = nullptr;
    if (registry_ != nullptr) wl_registry_destroy(registry_);
    registry_ = nullptr;
    if (display_ != nullptr) wl_display_disconnect(display_);
    display_ = nullptr;
    listener_ = nullptr;
    reported_ = nullptr;
  }

  int fd() const override { return display_ ? wl_display_get_fd(display_) : -1; }

  void Dispatch() override {
    if (display_ == nullptr) return;
    bool broken = false;
    if (wl_display_prepare_read(display_) == 0) {
      // Read only what is there: the caller's notifier said the descriptor is readable.
      pollfd p{wl_display_get_fd(display_), POLLIN, 0};
      if (::poll(&p, 1, 0) > 0) {
        broken = wl_display_read_events(display_) < 0;
      } else {
        wl_display_cancel_read(display_);
      }
    }
    if (!broken) broken = wl_display_dispatch_pending(display_) < 0;
    if (!broken) broken = wl_display_flush(display_) < 0 && errno != EAGAIN;
    if (broken || finished_)
      Lost(finished_ ? "the compositor stopped reporting its windows"
                     : "the Wayland compositor went away");
  }

  std::vector<std::string> OpenApplications() const override {
    std::vector<std::string> names;
    for (const Window& w : windows_)
      names.push_back(w.appId);
    return DistinctApplications(std::move(names));
  }

 private:
  struct Window {
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    std::string appId, pendingAppId;
    bool activated = false, pendingActivated = false;
  };

  void Lost(const char* why) {
    Listener* listener = listener_;
    Stop();
    if (listener) listener->OnLost(why);
  }

  const Window* Front() const {
    for (const Window& w : windows_)
      if (w.activated) return &w;
    return nullptr;
  }

  void Report(const Window& w) {
    reported_ = &w;
    if (listener_) listener_->OnFront({w.appId, 0});
  }

  Window* Find(zwlr_foreign_toplevel_handle_v1* handle) {
    for (Window& w : windows_)
      if (w.handle == handle) return &w;
    return nullptr;
  }

  // --- protocol callbacks ---
  static void Global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                     uint32_t version) {
    auto* self = static_cast<WlrootsWatcher*>(data);
    if (self->manager_ == nullptr &&
        std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0) {
      self->manager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(
          wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface,
                           version < kManagerVersion ? version : kManagerVersion));
      zwlr_foreign_toplevel_manager_v1_add_listener(self->manager_, &kManagerListener, self);
    }
  }
  static void GlobalRemove(void*, wl_registry*, uint32_t) {}

  static void Toplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                       zwlr_foreign_toplevel_handle_v1* handle) {
    auto* self = static_cast<WlrootsWatcher*>(data);
    self->windows_.push_back(Window{handle, {}, {}, false, false});
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kHandleListener, self);
  }
  static void Finished(void* data, zwlr_foreign_toplevel_manager_v1* manager) {
    auto* self = static_cast<WlrootsWatcher*>(data);
    zwlr_foreign_toplevel_manager_v1_destroy(manager);
    self->manager_ = nullptr;
    self->finished_ = true;
  }

  static void Title(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}
  static void AppId(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* appId) {
    if (Window* w = static_cast<WlrootsWatcher*>(data)->Find(handle))
      w->pendingAppId = std::string(appId, strnlen(appId, kMaxReportedName));
  }
  static void OutputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
  static void OutputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
  static void State(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states) {
    Window* w = static_cast<WlrootsWatcher*>(data)->Find(handle);
    if (w == nullptr) return;
    w->pendingActivated = false;
    const auto* entry = static_cast<const uint32_t*>(states->data);
    for (std::size_t i = 0; i < states->size / sizeof(uint32_t); ++i)
      if (entry[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) w->pendingActivated = true;
  }
  static void Done(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    auto* self = static_cast<WlrootsWatcher*>(data);
    Window* w = self->Find(handle);
    if (w == nullptr) return;
    const bool becameActive = w->pendingActivated && !w->activated;
    const bool renamed = w->appId != w->pendingAppId;
    w->appId = w->pendingAppId;
    w->activated = w->pendingActivated;
    if (self->listener_ == nullptr) return;  // Start reports the front window itself
    if (becameActive || (w->activated && renamed && self->reported_ == w)) self->Report(*w);
  }
  static void Closed(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    auto* self = static_cast<WlrootsWatcher*>(data);
    for (auto it = self->windows_.begin(); it != self->windows_.end(); ++it) {
      if (it->handle == handle) {
        if (self->reported_ == &*it) self->reported_ = nullptr;
        self->windows_.erase(it);
        break;
      }
    }
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
  }
  static void Parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

  static constexpr wl_registry_listener kRegistryListener = {Global, GlobalRemove};
  static constexpr zwlr_foreign_toplevel_manager_v1_listener kManagerListener = {Toplevel,
                                                                                 Finished};
  static constexpr zwlr_foreign_toplevel_handle_v1_listener kHandleListener = {
      Title, AppId, OutputEnter, OutputLeave, State, Done, Closed, Parent};

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;
  std::list<Window> windows_;  // stable addresses: `reported_` points into it
  const Window* reported_ = nullptr;
  bool finished_ = false;
  Listener* listener_ = nullptr;
};

}  // namespace

std::unique_ptr<FocusWatcher> MakeWlrootsWatcher() {
  return std::make_unique<WlrootsWatcher>();
}

}  // namespace korvel
