// Built without wayland-client: there is no wlroots watcher.
#include "focus/focus_watcher.h"

namespace korvel {
std::unique_ptr<FocusWatcher> MakeWlrootsWatcher() {
  return nullptr;
}
}  // namespace korvel
