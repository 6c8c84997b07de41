// The state file of the virtual keyboard (--simulate=STATE): its memories, shared by every
// program that runs on it, the way a real keyboard is shared.
//
// `Open` loads the keyboard from the file as a program starts. A missing file is created at
// once with a fresh keyboard's memories (in one step, so two programs that start together
// agree on one file); a file that is not a complete state file is rejected and left as it is.
//
// From then on the file is locked per flow, not per program: each flow on the keyboard
// (DeviceService::LockFlow: a group with what is read around it, or a whole korvelctl
// command) locks the file (flock) for as long as it runs. At the flow's start the memories are
// loaded again when another program has saved the file since; at its end they are saved when
// they changed (the safe writer: the old file stays whole on any failure). So the window,
// which runs for hours, and korvelctl commands take turns on one virtual keyboard exactly as
// they do on a real one, and a flow that waits for another program says so after a moment:
// "waiting for the virtual keyboard's state file STATE, which another program is using".
// (Holding the file for a whole run, the window would keep every command waiting for ever.)
//
// `Watch` (the window) hears when another program saved the file, through inotify on the
// file's folder (nothing runs while nobody writes there), and tells the keyboard's change
// listener, as a real keyboard's answers to another program tell the window.
//
// Later damage. Should the file stop being a state file while a program runs (something else
// was written there) or become unreadable, the keyboard keeps its memories, says so once and
// leaves the file as it is until it is a state file again; a file that went away is written
// again by the next flow.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/file_io.h"
#include "sim/virtual_keyboard.h"

namespace korvel::sim {

class StateFile final : public FlowHooks {
 public:
  // A line for the user: waiting for another program, a file that went bad.
  using Notice = std::function<void(const std::string& line)>;

  StateFile() = default;
  ~StateFile() override;
  StateFile(const StateFile&) = delete;
  StateFile& operator=(const StateFile&) = delete;

  // Loads `keyboard` from `path` (see above), waiting (and saying so through `notice`) while
  // another program's flow holds the file, and makes the keyboard's flows lock the file. False
  // with `error` set when the file cannot be made, locked or read or is not a state file.
  bool Open(const std::filesystem::path& path, VirtualKeyboard& keyboard, std::string* error,
            Notice notice = {});

  // FlowHooks: lock and load / save and unlock (see above).
  bool BeginFlow(const DeviceService::FlowWait& wait) override;
  void EndFlow() override;

  // One more flow at the end of a run, for anything changed outside one; false with `error`
  // when it or an earlier save of the run failed (the last such failure: a failed save is
  // said there, once, not at every flow).
  bool Sync(std::string* error);

  // Starts hearing of other programs' saves (see above). False where that is not possible
  // (no inotify): the window then sees another program's change at its next flow.
  bool Watch();

  // The way back to a factory-new virtual keyboard: takes `path`'s lock as a flow does
  // (waiting, and saying so through `notice`, while another program's flow holds it; making
  // the file when missing) and writes `fresh`'s memories into it, whatever it held (a damaged
  // state file too). The lock is kept until Release, for what goes with the reset.
  bool Reset(const std::filesystem::path& path, const VirtualKeyboard& fresh, std::string* error,
             Notice notice = {});
  // Ends the lock Reset kept.
  void Release() { lock_.Unlock(); }

  const std::filesystem::path& path() const { return path_; }

 private:
  std::string WaitingLine() const;
  // Locks path_ as a flow does, making it with `fresh` when missing. False with `error` set.
  bool LockMaking(const std::string& fresh, std::string* error);
  void Say(const std::string& line);
  // Loads the locked file unless it is what the keyboard already holds. mutex_ held.
  void CatchUp();
  // Saves the keyboard when it changed. mutex_ held.
  void SaveIfChanged();
  void OnFolderEvent();
  void StopWatch();

  std::filesystem::path path_;
  VirtualKeyboard* keyboard_ = nullptr;
  Notice notice_;
  LockedFile lock_;  // held from a flow's start to its end

  std::mutex mutex_;  // what follows, between the flows and the watch thread
  // The file as this program last loaded or saved it: its stamp (unknown after a save that
  // could not be checked) and its text.
  std::optional<FileStamp> stamp_;
  std::string text_;
  bool damaged_ = false;  // the file is not a state file (or cannot be read) now: not saved
  std::string saveError_;
  std::string lastSaid_;           // a problem said once is not said again for every flow
  std::optional<FileStamp> told_;  // the last change of another program told by the watch

  std::thread watch_;
  int inotifyFd_ = -1;
  int wakeFd_ = -1;
};

}  // namespace korvel::sim
