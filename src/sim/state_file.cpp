/*
 * Ties a virtual keyboard to a locked state file: Open locks the file, creating it if needed, and
 * loads the keyboard, and Save writes the memories back to the same path. The lock stays held
 * after a successful Open until Release, and every failure in Open gives it up.
 */
#include "sim/state_file.h"

#include <span>
#include <vector>

#include "sim/virtual_keyboard.h"

namespace korvel::sim {

namespace {

// A view only: `text` must outlive the returned span.
std::span<const uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

bool StateFile::Open(const std::filesystem::path& path, VirtualKeyboard& keyboard,
                     std::string* error, const std::function<void()>& waiting) {
  path_ = path;
  auto fail = [&](const std::string& why) {
    lock_.Unlock();
    if (error != nullptr) *error = why;
    return false;
  };
  FileResult locked = lock_.Lock(path, /*wait=*/false);
  if (locked.missing()) {
    // A fresh keyboard, written whole before anyone can lock it.
    const std::string fresh = keyboard.SerializeState();
    if (const FileResult created = CreateFileOnce(path, AsBytes(fresh)); !created) {
      return fail(WriteFailureText(path, created));
    }
    // Another run may lock the new file first; that shows up as busy and is handled by the wait
    // below.
    locked = lock_.Lock(path, /*wait=*/false);
  }
  if (locked.error == FileError::kBusy) {
    if (waiting) waiting();
    locked = lock_.Lock(path, /*wait=*/true);
  }
  if (!locked) return fail(ReadFailureText(path, locked));
  std::vector<uint8_t> bytes;
  if (const FileResult read = lock_.Read(bytes, kMaxStateFileSize); !read) {
    return fail(ReadFailureText(path, read));
  }
  std::string why;
  // ParseState changes the keyboard only when the whole file is accepted, so a rejected file
  // leaves it as it was.
  if (!keyboard.ParseState(bytes, &why)) return fail(path.string() + ": " + why);
  return true;
}

bool StateFile::Save(const VirtualKeyboard& keyboard, std::string* error) {
  const std::string text = keyboard.SerializeState();
  const FileResult written = WriteFileSafely(path_, AsBytes(text));
  if (!written && error != nullptr) *error = WriteFailureText(path_, written);
  return static_cast<bool>(written);
}

}  // namespace korvel::sim
