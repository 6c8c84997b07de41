/*
 * Checks desktop detection against made-up sessions, each copied into one shared map that a
 * getenv-like function reads, and checks the tidying of an application list.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "focus/focus_watcher.h"

namespace korvel {
namespace {

std::map<std::string, std::string> env;
// A variable set to nothing yields "", an absent one null; the pointer lasts until env is next
// assigned.
const char* Lookup(const char* name) {
  const auto it = env.find(name);
  return it == env.end() ? nullptr : it->second.c_str();
}

TEST(Desktop, TheSessionsEnvironmentPicksTheWatcher) {
  struct Case {
    std::map<std::string, std::string> vars;
    DesktopKind kind;
  };
  const Case cases[] = {
      {{}, DesktopKind::kNone},
      {{{"DISPLAY", ":0"}}, DesktopKind::kX11},
      {{{"DISPLAY", ":0"}, {"XDG_CURRENT_DESKTOP", "KDE"}}, DesktopKind::kX11},  // Plasma on X11
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":1"}, {"XDG_CURRENT_DESKTOP", "sway"}},
       DesktopKind::kWlroots},
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "KDE"}}, DesktopKind::kKde},
      {{{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}},
       DesktopKind::kGnome},
      {{{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":0"}}, DesktopKind::kX11},
  };
  for (const Case& c : cases) {
    env = c.vars;
    EXPECT_EQ(DetectDesktop(&Lookup).kind, c.kind) << testing::PrintToString(c.vars);
  }
}

TEST(Desktop, OpenApplicationsAreListedOnceWithoutCase) {
  // The first spelling met is kept, so "steam" beats "STEAM"; the empty name goes, and sorting
  // ignores case, else "Firefox" would precede "code".
  EXPECT_EQ(DistinctApplications({"steam", "", "Firefox", "STEAM", "code", "firefox"}),
            (std::vector<std::string>{"code", "Firefox", "steam"}));
}

}  // namespace
}  // namespace korvel
