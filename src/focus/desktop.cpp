#include <algorithm>
#include <string_view>

#include "focus/focus_watcher.h"

namespace korvel {

namespace {

bool Has(const char* value) {
  return value != nullptr && *value != '\0';
}

// XDG_CURRENT_DESKTOP is a colon-separated list ("ubuntu:GNOME", "KDE").
bool Names(std::string_view list, std::string_view want) {
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    if (SameApp(list.substr(0, colon), want)) return true;
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return false;
}

}  // namespace

Desktop DetectDesktop(const char* (*getenv)(const char*)) {
  Desktop desktop;
  const char* current = getenv("XDG_CURRENT_DESKTOP");
  desktop.name = Has(current) ? current : "";
  const char* session = getenv("XDG_SESSION_TYPE");
  const bool wayland =
      Has(getenv("WAYLAND_DISPLAY")) || (Has(session) && std::string_view(session) == "wayland");
  if (wayland) {
    if (Names(desktop.name, "KDE")) {
      desktop.kind = DesktopKind::kKde;
    } else if (Names(desktop.name, "GNOME")) {
      desktop.kind = DesktopKind::kGnome;
    } else {
      desktop.kind = DesktopKind::kWlroots;
    }
  } else if (Has(getenv("DISPLAY"))) {
    desktop.kind = DesktopKind::kX11;
  }
  return desktop;
}

std::vector<std::string> DistinctApplications(std::vector<std::string> names) {
  std::erase_if(names, [](const std::string& n) { return n.empty(); });
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  std::sort(names.begin(), names.end(),
            [&](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
  names.erase(std::unique(names.begin(), names.end(),
                          [](const std::string& a, const std::string& b) { return SameApp(a, b); }),
              names.end());
  return names;
}

}  // namespace korvel
