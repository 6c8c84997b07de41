// The state file of the virtual keyboard, held for a whole run (--simulate=STATE).
//
// A run locks the file (flock) from the moment it loads the keyboard until it has saved it,
// so two commands on one state file run one after the other and each sees what the other
// wrote. A missing file is created at once with a fresh keyboard's memories (in one step, so
// two runs that start together agree on one file), which is also what gets locked. A file that
// is not a complete state file is rejected and left as it is.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/file_io.h"

namespace korvel::sim {

class VirtualKeyboard;

class StateFile {
 public:
  // Locks `path` and loads `keyboard` from it (see above). `waiting` is called once, before
  // blocking, when another program holds the file. False with `error` set when the file
  // cannot be locked or read or is not a state file; nothing is held then.
  bool Open(const std::filesystem::path& path, VirtualKeyboard& keyboard, std::string* error,
            const std::function<void()>& waiting = {});
  // Writes the keyboard's memories back (the safe writer: the old file stays whole on any
  // failure), keeping the lock.
  bool Save(const VirtualKeyboard& keyboard, std::string* error);
  // Lets the next run in.
  void Release() { lock_.Unlock(); }

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  LockedFile lock_;
};

}  // namespace korvel::sim
