// Built without xcb: there is no X11 watcher.
#include "focus/focus_watcher.h"

namespace korvel {
std::unique_ptr<FocusWatcher> MakeX11Watcher() {
  return nullptr;
}
}  // namespace korvel
