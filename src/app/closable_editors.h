// The editor windows that the keyboard's removal and the exit close: the About box, the
// key-setting dialog, the profile manager. Qt-free, so the rules are tested with stand-ins.
//
// Each editor offers "close if open, may refuse": it closes through its cancel operation when
// it is open and says whether it is closed now. One that cannot close at this moment (it is in
// the middle of something it may not drop) answers false.
//
//   CloseAll    the exit asked for by the user (tray Exit, the Close button, "/Kill"): closes
//               the editors in the order they were added and stops at the first that stays
//               open; the exit then stops too and the program keeps running.
//   CloseEvery  the keyboard's removal, and an exit that cannot be refused (SIGTERM, SIGINT,
//               SIGHUP, the end of the desktop session): asks every editor, whatever one of
//               them answers.
#pragma once

#include <functional>
#include <vector>

namespace korvel {

class ClosableEditor {
 public:
  virtual ~ClosableEditor() = default;
  // Closes the editor as its Cancel does when it is open; false when it stays open.
  virtual bool CloseIfOpen() = 0;
};

class ClosableEditors {
 public:
  // `editor` must outlive this list (or be removed from the program first).
  void Add(ClosableEditor& editor) {
    closers_.push_back([&editor] { return editor.CloseIfOpen(); });
  }
  // An editor whose own operation closes it (a dialog with a void "close if open" is wrapped
  // as `[&] { d.CloseIfOpen(); return true; }`).
  void Add(std::function<bool()> closeIfOpen) { closers_.push_back(std::move(closeIfOpen)); }

  bool CloseAll() {
    for (const auto& close : closers_)
      if (!close()) return false;
    return true;
  }
  bool CloseEvery() {
    bool all = true;
    for (const auto& close : closers_)
      all = close() && all;
    return all;
  }
  std::size_t size() const { return closers_.size(); }

 private:
  std::vector<std::function<bool()>> closers_;
};

}  // namespace korvel
