// Watching which application is in front, on the desktops that tell: one small interface and
// the desktop detection that picks a watcher at run time.
//
//   X11                 _NET_ACTIVE_WINDOW on the root window, through property-change events
//                       (xcb); the application is the WM_CLASS class of that window
//   wlroots compositors the foreign-toplevel protocol (zwlr_foreign_toplevel_manager_v1): the
//   (sway, Hyprland,    window in the activated state and its app_id
//   labwc, river …)
//   KDE Plasma, Wayland a KWin script that reports the active window's resource class over D-Bus
//                       (app/kwin_focus_watcher.h: it needs the Qt event loop's D-Bus)
//   GNOME, Wayland      nothing: GNOME Shell offers applications no public way to learn the
//                       focused window
//
// A watcher is started only while there is something to follow; it wakes the program only
// when the desktop sends something (a focus or window change), never on a timer. The X11 and
// wlroots watchers hand the caller one descriptor to wait on (`fd`) and read what came when
// it is readable (`Dispatch`); they hold their own connection to the display server, apart
// from the toolkit's (so they work whatever platform the window runs on: offscreen, XWayland).
//
// Reports (`Listener`): `OnFront` for every change of the window in front (the first one at
// Start: what is in front then); `OnLost` once when the desktop went away or stopped
// reporting; the watcher does nothing after it. Names are reported as the desktop gives them,
// cut to kMaxReportedName bytes (a longer name is no application anyone made a rule for);
// X11 class names, in Latin-1, arrive as UTF-8.
//
// Standard library only (the KWin watcher implements the same interface with QtDBus).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "session/focus_follower.h"

namespace korvel {

inline constexpr std::size_t kMaxReportedName = 4096;

class FocusWatcher {
 public:
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void OnFront(const FrontWindow& window) = 0;
    virtual void OnLost(const std::string& why) = 0;
  };

  virtual ~FocusWatcher() = default;
  // Connects and reports what is in front. False, with the reason, when it cannot follow.
  virtual bool Start(Listener& listener, std::string* why) = 0;
  virtual void Stop() = 0;
  // The descriptor to watch for reading while started; -1 when the watcher is driven by the
  // event loop itself.
  virtual int fd() const { return -1; }
  // Reads and handles what arrived on `fd`.
  virtual void Dispatch() {}
  // The applications with a window open now, as far as the watcher knows them (sorted, each
  // once, without case).
  virtual std::vector<std::string> OpenApplications() const = 0;
};

enum class DesktopKind {
  kNone,     // no display at all
  kX11,      // an X11 session
  kWlroots,  // a Wayland compositor other than the two below (tried with the protocol)
  kKde,      // KDE Plasma on Wayland
  kGnome,    // GNOME on Wayland
};

struct Desktop {
  DesktopKind kind = DesktopKind::kNone;
  std::string name;  // what XDG_CURRENT_DESKTOP says ("sway", "KDE", "GNOME"), or ""
};

// From the session's environment: WAYLAND_DISPLAY (or XDG_SESSION_TYPE=wayland) makes it a
// Wayland session, then XDG_CURRENT_DESKTOP names KDE or GNOME; else DISPLAY an X11 one.
// `getenv` is the environment lookup (tests pass their own).
Desktop DetectDesktop(const char* (*getenv)(const char*));

// The watcher for X11 or a wlroots compositor; null for the others (or when the program was
// built without it).
std::unique_ptr<FocusWatcher> MakeX11Watcher();
std::unique_ptr<FocusWatcher> MakeWlrootsWatcher();

// Sorts and keeps each name once (compared without case), leaving out empty ones.
std::vector<std::string> DistinctApplications(std::vector<std::string> names);

}  // namespace korvel
